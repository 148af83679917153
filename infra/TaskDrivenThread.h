// A named worker thread that is also a task box: any thread posts tasks to it, and the worker runs
// them one batch at a time in posting order (the whole queue is taken at each wake-up).
//
// The base of every object that owns a thread for its own work. Such an object marshals its public
// operations onto the worker with a per-operation Task (see AsyncTaskWithArgs.h) and starts the
// thread with startThread (0) once it is complete. A subclass stops the thread in its own
// destructor first, with stopTaskThread (10000, "<its destructor's signature>").
//
// Threads: postTask from any thread (a task posted from the worker itself runs at once). The
// worker waits on its event for at most 300 s (bounded, checks its exit flag on every wake-up and
// before every task). A task that throws is reported on the debug output ("Exception : %s : %s" /
// "Unknown exception : %s" with the thread's name) and the next task of the batch runs; a forced
// unwind is never swallowed. Stopping never kills the thread.
#pragma once

#include "infra/AsyncTaskBox.h"
#include "infra/IAsyncTaskBox.h"
#include "infra/NonBlockTaskBox.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace infra
{
class TaskDrivenThread : public IAsyncTaskBox, public juce::Thread
{
public:
    static constexpr int kDefaultStopTimeoutMs = 300000;
    static constexpr int kIdleWaitMs = 300000;

    explicit TaskDrivenThread (const juce::String& threadName);
    ~TaskDrivenThread() override;

    //==============================================================================
    juce::Thread::ThreadID getThreadIdToProcess() const override { return getThreadId(); }
    bool canAvoidBlocking() const override { return true; }

    //==============================================================================
    // Starts the worker at a priority on the framework's 0..10 scale (see ThreadTools).
    using juce::Thread::startThread;
    bool startThread (int frameworkPriority);

    // Asks the worker to end and waits at most timeoutMs; when it has not ended, writes the
    // assertion line "%s - %d" with the given signature and 1, then waits on until it has ended
    // (ThreadTools::waitForOverdueThread: never by force, a cancelled framework thread aborts the
    // process) and returns false.
    bool stopTaskThread (int timeoutMs, const char* destructorSignature);

    //==============================================================================
    // For tests and owners that need other lengths (defaults 300000 ms each).
    void setStopTimeoutMs (int ms) noexcept { m_stopTimeoutMs = ms; }
    void setIdleWaitMs (int ms) noexcept { m_idleWaitMs.store (ms); }

    // Tasks queued and not yet taken by the worker.
    int getNumPendingTasks() const { return m_workerBox->getNumPending(); }

protected:
    juce::uint32 postTaskInternal (IAsyncTask* task, BlockingPermission permission) override;

    // Called first on the new thread; returning false ends the thread at once.
    virtual bool onThreadStarted() { return true; }
    // Called once when the loop sees the exit request.
    virtual void onThreadAboutToEnd() {}

    void run() override;

private:
    void runBatch();

    AsyncTaskBox::Ptr m_workerBox;
    NonBlockTaskBox m_forwardingBox;
    int m_stopTimeoutMs = kDefaultStopTimeoutMs;
    std::atomic<int> m_idleWaitMs{kIdleWaitMs};
    std::atomic<bool> m_newTask{false};

    JUCE_DECLARE_NON_COPYABLE (TaskDrivenThread)
};
} // namespace infra
