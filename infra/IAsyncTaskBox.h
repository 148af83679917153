// The target of task posts: a task posted from the box's own thread runs at once; from any other
// thread it is queued for the box's thread.
//
// postTask may be called from any thread. Ownership: the box takes every task handed to postTask.
// A queued task is deleted by whoever runs it; a task that is not taken (result 0) is deleted by
// postTask, so the result is honest and nothing leaks. tryPostTask is the same post for the rare
// caller that wants a task that was not taken back (result 0: the caller still owns it).
// Failures are reported by the result and by assertion lines through ZnqLog; nothing throws on
// its own account (an exception from a task run at once passes to the caller, the task deleted).
#pragma once

#include "infra/ExistenceConfirmable.h"
#include "infra/IAsyncTask.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace infra
{
class IAsyncTaskBox : public juce::ReferenceCountedObject
{
public:
    // How a post may wait for a queue's lock.
    enum BlockingPermission
    {
        kBlockUnlessTimeCritical =
            0,            // wait, unless the posting thread is time-critical; then only try
        kAlwaysBlock = 1, // always wait for the lock
        kNeverBlock = 2   // only try; when the lock is busy the task is not taken
    };

    // Told after a task was queued (not after one ran at once).
    class Listener : public ExistenceConfirmable
    {
    public:
        virtual ~Listener() = default;
        virtual void onTaskPosted() {}
    };

    // Result of postTask for a null task.
    static constexpr juce::uint32 kNullTaskResult = 0xFFFFFFFFu;

    IAsyncTaskBox() = default;
    ~IAsyncTaskBox() override = default;

    //==============================================================================
    // The thread that runs this box's tasks (null while there is none).
    virtual juce::Thread::ThreadID getThreadIdToProcess() const = 0;

    virtual bool canAvoidBlocking() const { return true; }

    //==============================================================================
    // Posts a task: runs it at once on the box's own thread, otherwise queues it. Returns the
    // task's serial number, 0 when it was not taken (then it has been deleted), 0xFFFFFFFF for
    // null.
    juce::uint32 postTask (IAsyncTask* task, BlockingPermission permission);
    juce::uint32 postTask (std::unique_ptr<IAsyncTask> task, BlockingPermission permission);

    // As postTask, but a task that was not taken (result 0) stays with the caller.
    juce::uint32 tryPostTask (IAsyncTask* task, BlockingPermission permission);

    // Sets the box listener when it passes ZNQ_EXISTS; otherwise reports and leaves it unchanged.
    void setListener (Listener* listener);
    Listener* getListener() const noexcept { return m_pListener.load(); }
    void clearListener() noexcept { m_pListener.store (nullptr); }

    // True when the calling thread is the one that runs this box's tasks.
    bool isOnProcessingThread() const;

protected:
    // Queues the task for the box's thread and returns its serial number, or 0 when it was not
    // taken (the task then still belongs to the caller). Must not touch the task after queuing it.
    virtual juce::uint32 postTaskInternal (IAsyncTask* task, BlockingPermission permission) = 0;

    friend class NonBlockTaskBox;

private:
    std::atomic<Listener*> m_pListener{nullptr};

    JUCE_DECLARE_NON_COPYABLE (IAsyncTaskBox)
};

using IAsyncTaskBoxPtr = juce::ReferenceCountedObjectPtr<IAsyncTaskBox>;
} // namespace infra
