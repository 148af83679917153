/*
 * Passes tasks from posting threads to one worker by exchanging two owning lists. postTaskInternal
 * appends to the pending list under the spin lock, onTaskPosted then wakes the recorded worker,
 * and takePendingAsBatch swaps the lists so that the batch can run with the lock free.
 */
#include "infra/AsyncTaskBox.h"

#include "infra/TimeCriticalThreadList.h"

namespace infra
{
AsyncTaskBox::AsyncTaskBox()
{
    m_pending.ensureStorageAllocated (32);
    m_running.ensureStorageAllocated (32);
}

AsyncTaskBox::~AsyncTaskBox()
{
    // Deleted outside the lock: a task's destructor may itself post.
    juce::OwnedArray<IAsyncTask> leftOver;
    {
        const juce::SpinLock::ScopedLockType sl (m_queueLock);
        leftOver.swapWith (m_pending);
    }
    leftOver.clear (true);
    m_running.clear (true);
}

void AsyncTaskBox::onTaskPosted()
{
    if (auto* worker = m_pWorker.load())
        worker->notify();
}

void AsyncTaskBox::recordWorker (juce::Thread* worker, juce::Thread::ThreadID threadId)
{
    m_pWorker.store (worker);
    m_workerThreadId.store (threadId);
}

bool AsyncTaskBox::takePendingAsBatch()
{
    // Must come before both the lock and the swap: a task's destructor may post, which would spin
    // forever on a lock this thread already holds, and tasks left here would be swapped back into
    // the pending list and run again.
    m_running.clear (true); // the previous batch, whether it ran or not

    const juce::SpinLock::ScopedLockType sl (m_queueLock);
    if (m_pending.isEmpty())
        return false;

    m_pending.swapWith (m_running); // constant time whatever the number of tasks
    return true;
}

int AsyncTaskBox::getNumPending() const
{
    const juce::SpinLock::ScopedLockType sl (m_queueLock);
    return m_pending.size();
}

juce::uint32 AsyncTaskBox::postTaskInternal (IAsyncTask* task, BlockingPermission permission)
{
    bool mayWait = true;
    switch (permission)
    {
    case kAlwaysBlock:
        mayWait = true;
        break;
    case kNeverBlock:
        mayWait = false;
        break;
    case kBlockUnlessTimeCritical:
    default:
        mayWait = !TimeCriticalThreadList::getInstance().isCurrentThreadTimeCritical();
        break;
    }

    if (mayWait)
        m_queueLock.enter();
    else if (!m_queueLock.tryEnter())
        return 0; // busy: not taken

    // Read before the lock is released, because from then on the worker may take, run and delete
    // the task.
    const auto serial = task->getSerialNumber();
    m_pending.add (task);
    m_queueLock.exit();
    return serial;
}
} // namespace infra
