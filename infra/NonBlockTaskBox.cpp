/*
 * Passes each post to the inner box, after first sending a time-critical thread's older deferred
 * tasks. Such a thread gets the task's serial even when the task only went into its pool, so its
 * caller sees the post as taken. Once release() has run, every post returns 0.
 */
#include "infra/NonBlockTaskBox.h"

#include "infra/TimeCriticalThreadList.h"

namespace infra
{
NonBlockTaskBox::NonBlockTaskBox (AsyncTaskBox::Ptr inner) : m_inner (std::move (inner)) {}

NonBlockTaskBox::~NonBlockTaskBox() = default;

juce::Thread::ThreadID NonBlockTaskBox::getThreadIdToProcess() const
{
    return m_inner != nullptr ? m_inner->getThreadIdToProcess() : nullptr;
}

void NonBlockTaskBox::release()
{
    m_inner = nullptr;
}

juce::uint32 NonBlockTaskBox::postTaskInternal (IAsyncTask* task, BlockingPermission permission)
{
    if (m_inner == nullptr)
        return 0;

    auto& list = TimeCriticalThreadList::getInstance();
    const bool timeCritical = list.isCurrentThreadTimeCritical();

    if (timeCritical)
    {
        // Earlier deferred posts go first, in order, as long as their locks are free.
        auto& pool = list.refTaskPool();
        while (!pool.isEmpty())
        {
            auto* deferred = pool.getFirst();
            if (deferred->box == nullptr ||
                deferred->box->tryPostTask (deferred->task, kNeverBlock) == 0)
                break;
            // This deletes only the pair; the task itself has just gone to its box.
            pool.remove (0);
        }

        // An older post is still waiting, so the new one queues behind it; trying the inner box
        // now could let it overtake.
        if (!pool.isEmpty())
        {
            const auto serial = task->getSerialNumber();
            pool.add (new TimeCriticalThreadList::Task (task, m_inner.get()));
            return serial;
        }
    }

    const auto serial = m_inner->tryPostTask (task, permission);
    if (!timeCritical || serial != 0)
        return serial;

    const auto deferredSerial = task->getSerialNumber();
    list.refTaskPool().add (new TimeCriticalThreadList::Task (task, m_inner.get()));
    return deferredSerial;
}
} // namespace infra
