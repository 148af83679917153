#include "infra/MessageThreadTaskBox.h"

#include <juce_events/juce_events.h>

namespace infra
{
namespace
{
// A message that owns its task: delivered, it runs and deletes the task; dropped or destroyed
// undelivered, it deletes the task unrun.
class TaskMessage final : public juce::MessageManager::MessageBase
{
public:
    explicit TaskMessage (IAsyncTask* task) : m_task (task) {}

    void messageCallback() override
    {
        IAsyncTask::runAndDelete (std::move (m_task), MessageThreadTaskBox::kThreadName);
    }

    // Gives the task back (used when the post failed, so that the caller's rule applies).
    IAsyncTask* releaseTask() noexcept { return m_task.release(); }

private:
    std::unique_ptr<IAsyncTask> m_task;
};
} // namespace

juce::Thread::ThreadID MessageThreadTaskBox::getThreadIdToProcess() const
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        return mm->getCurrentMessageThread();
    return nullptr;
}

juce::uint32 MessageThreadTaskBox::postTaskInternal (IAsyncTask* task, BlockingPermission)
{
    const auto serial = task->getSerialNumber();
    juce::MessageManager::MessageBase::Ptr message (new TaskMessage (task));

    if (!message->post())
    {
        // The framework refused it (no message manager, or quit already posted): not taken.
        static_cast<TaskMessage*> (message.get())->releaseTask();
        return 0;
    }

    return serial; // the message (and with it the task) now belongs to the framework's queue
}
} // namespace infra
