// The queue of one worker thread: tasks posted from other threads wait in the pending list until
// the worker takes the whole list at once, in posting order, and runs it as its batch.
//
// Posting threads append under the queue lock (a spin lock held for one append or one exchange of
// the two lists); only the worker touches the running list. The worker pointer and thread id are
// recorded by the worker's run loop (TaskDrivenThread) and read by posters atomically. Reference
// counted; destroying the box deletes every task still in either list without running it.
#pragma once

#include "infra/IAsyncTaskBox.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace infra
{
class AsyncTaskBox : public IAsyncTaskBox, public IAsyncTaskBox::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AsyncTaskBox>;

    AsyncTaskBox();
    ~AsyncTaskBox() override;

    //==============================================================================
    juce::Thread::ThreadID getThreadIdToProcess() const override { return m_workerThreadId.load(); }
    bool canAvoidBlocking() const override { return true; }

    // Notifies the worker (if recorded) that a task was queued.
    void onTaskPosted() override;

    //==============================================================================
    // Worker side. Records (or, with null, forgets) the worker thread that drains this box.
    void recordWorker (juce::Thread* worker, juce::Thread::ThreadID threadId);

    // Worker thread only: deletes the previous batch, then moves every pending task into the
    // running list. Returns false when nothing was pending.
    bool takePendingAsBatch();

    // Worker thread only: the current batch, in posting order.
    juce::OwnedArray<IAsyncTask>& refRunningList() noexcept { return m_running; }

    // Worker thread only: deletes the tasks of the current batch.
    void deleteBatch() { m_running.clear (true); }

    // Number of tasks waiting (any thread; takes the lock).
    int getNumPending() const;

protected:
    juce::uint32 postTaskInternal (IAsyncTask* task, BlockingPermission permission) override;

private:
    std::atomic<juce::Thread*> m_pWorker{nullptr};
    std::atomic<juce::Thread::ThreadID> m_workerThreadId{nullptr};
    juce::OwnedArray<IAsyncTask> m_pending;
    juce::OwnedArray<IAsyncTask> m_running;
    mutable juce::SpinLock m_queueLock;

    JUCE_DECLARE_NON_COPYABLE (AsyncTaskBox)
};
} // namespace infra
