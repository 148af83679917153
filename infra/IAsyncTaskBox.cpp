#include "infra/IAsyncTaskBox.h"

#include "infra/ZnqLog.h"

namespace infra
{
namespace
{
constexpr const char* kPostTaskSignature =
    "uint32 infra::IAsyncTaskBox::postTask(IAsyncTask *, BlockingPermission)";
constexpr const char* kSetListenerSignature = "void infra::IAsyncTaskBox::setListener(Listener *)";
} // namespace

bool IAsyncTaskBox::isOnProcessingThread() const
{
    const auto id = getThreadIdToProcess();
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

juce::uint32 IAsyncTaskBox::tryPostTask (IAsyncTask* task, BlockingPermission permission)
{
    if (task == nullptr)
    {
        ZnqLog::assertion (kPostTaskSignature, "p_task");
        return kNullTaskResult;
    }

    if (isOnProcessingThread())
    {
        // Runs ahead of everything still queued for this thread; the task goes even if it throws.
        std::unique_ptr<IAsyncTask> owned (task);
        const auto serial = owned->getSerialNumber();
        owned->execute();
        return serial;
    }

    const auto serial = postTaskInternal (task, permission);
    if (serial == 0)
        return 0;

    // The task may already have run on the other thread: it is not touched any more.
    if (auto* listener = m_pListener.load())
    {
        if (ZNQ_EXISTS (listener))
        {
            listener->onTaskPosted();
        }
        else
        {
            ZnqLog::assertion (kPostTaskSignature, "ZNQ_EXISTS (pListener)");
            m_pListener.compare_exchange_strong (listener, nullptr);
        }
    }

    return serial;
}

juce::uint32 IAsyncTaskBox::postTask (IAsyncTask* task, BlockingPermission permission)
{
    const auto serial = tryPostTask (task, permission);
    if (serial == 0)
        delete task; // neither run nor kept: the box owns it, so nothing leaks
    return serial;
}

juce::uint32 IAsyncTaskBox::postTask (std::unique_ptr<IAsyncTask> task,
                                      BlockingPermission permission)
{
    return postTask (task.release(), permission);
}

void IAsyncTaskBox::setListener (Listener* listener)
{
    if (!ZNQ_EXISTS (listener))
    {
        ZnqLog::assertion (kSetListenerSignature, "ZNQ_EXISTS (p_listener)");
        return;
    }

    m_pListener.store (listener);
}
} // namespace infra
