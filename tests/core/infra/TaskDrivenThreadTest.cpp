// The task-driven worker thread: start-up, batches in posting order, posts from the worker itself,
// exceptions, stopping while a task runs, and posting from many threads at once.
#include "InfraTestSupport.h"

#include "infra/MessageThreadTaskBox.h"
#include "infra/TaskDrivenThread.h"
#include "infra/ThreadTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

using infra::IAsyncTaskBox;
using infra::test::FunctionTask;
using infra::test::LogCapture;
using infra::test::Recorder;

namespace
{
constexpr auto kPost = IAsyncTaskBox::kBlockUnlessTimeCritical;

// Counts the two thread hooks and lets a test choose whether the start hook succeeds. It adds no
// task handling, so what the tests observe comes from the base class.
class Worker final : public infra::TaskDrivenThread
{
public:
    explicit Worker (bool startOk = true) : infra::TaskDrivenThread ("Worker"), m_startOk (startOk)
    {
    }
    // The stop has to happen here and not be left to a base destructor: the running thread calls
    // the overridden hooks and touches the counters below, which are gone once this destructor has
    // finished. Being final, the class has no derived part that could be destroyed earlier.
    ~Worker() override { stopTaskThread (10000, "virtual Worker::~Worker()"); }

    // Atomic because the hooks run on the worker thread while the tests read the counts from their
    // own thread.
    std::atomic<int> started{0}, aboutToEnd{0};

protected:
    bool onThreadStarted() override
    {
        ++started;
        // A false result ends the thread before it takes a task, and onThreadAboutToEnd is then
        // not called.
        return m_startOk;
    }
    void onThreadAboutToEnd() override { ++aboutToEnd; }

private:
    bool m_startOk;
};

// Posts a task that signals the event once it ran; returns the event's wait result.
bool drain (IAsyncTaskBox& box, int timeoutMs = 5000)
{
    // Shared ownership, captured by value below: if the wait times out and this function returns,
    // a late task still has a live event to signal.
    auto done = std::make_shared<juce::WaitableEvent>();
    // A poster's tasks run in posting order, so once this one signals, whatever the calling thread
    // posted earlier has run or thrown. The signal comes from inside the task, so deletion of that
    // batch may still be going on when drain returns.
    box.postTask (new FunctionTask ([done] { done->signal(); }), kPost);
    return done->wait (timeoutMs);
}
} // namespace

TEST (TaskDrivenThread, TaskPostedBeforeStartRunsAsSoonAsTheThreadRuns)
{
    Worker worker; // the idle wait stays at 300 s: only the new-task flag can wake it in time
    juce::WaitableEvent ran;
    std::atomic<bool> onWorker{false};
    worker.postTask (new FunctionTask (
                         [&]
                         {
                             // Set before the signal, so the result is in place when the test's
                             // wait returns. The comparison shows that the task ran on the worker
                             // and not inside postTask on the test thread.
                             onWorker = (juce::Thread::getCurrentThread() == &worker);
                             ran.signal();
                         }),
                     kPost);
    // Nothing can take the task before the thread starts, so the count is exact here.
    EXPECT_EQ (worker.getNumPendingTasks(), 1);

    ASSERT_TRUE (worker.startThread (0));
    EXPECT_TRUE (ran.wait (5000));
    EXPECT_TRUE (onWorker.load());
}

TEST (TaskDrivenThread, TaskPostedFromTheWorkerRunsAtOnceInsideThePostingTask)
{
    Worker worker;
    ASSERT_TRUE (worker.startThread (0));
    Recorder order;
    juce::WaitableEvent done;
    // Plain integers suffice: the worker writes them before it signals done, and the test reads
    // them after the wait.
    juce::uint32 innerSerial = 0, innerExpected = 0;

    worker.postTask (new FunctionTask (
                         [&]
                         {
                             order.add (1);
                             auto* inner = new FunctionTask ([&] { order.add (2); });
                             // Read before the post, because the box owns the task from then on
                             // and may have deleted it by the time postTask returns.
                             innerExpected = inner->getSerialNumber();
                             innerSerial = worker.postTask (inner, kPost);
                             // Had the inner task been queued instead of run in place, the
                             // recorded order would be 1, 3, 2.
                             order.add (3);
                             done.signal();
                         }),
                     kPost);
    ASSERT_TRUE (done.wait (5000));
    EXPECT_EQ (order.values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ (innerSerial, innerExpected);
}

TEST (TaskDrivenThread, TasksOfEachPosterRunInThatPostersOrder)
{
    Worker worker;
    ASSERT_TRUE (worker.startThread (0));
    // Tasks of different posters may interleave freely; the order is checked within one poster's
    // tasks.
    Recorder order;
    constexpr int kPosters = 4, kEach = 300;

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back (
            [&, p]
            {
                // One number carries both poster and index: poster 2 with index 17 records 20017,
                // which splits into 20017 / 10000 = 2 and 20017 % 10000 = 17. This works as long
                // as kEach stays at or below 10000.
                for (int i = 0; i < kEach; ++i)
                    worker.postTask (
                        new FunctionTask ([&order, p, i] { order.add (p * 10000 + i); }), kPost);
            });
    for (auto& t : posters)
        t.join();

    // Posted after the joins, so the drain task stands behind all 4 * 300 = 1200 tasks and its
    // signal means they have run.
    ASSERT_TRUE (drain (worker));
    const auto values = order.values();
    ASSERT_EQ (values.size(), (size_t)(kPosters * kEach));
    std::map<int, int> next;
    for (auto v : values)
    {
        const int poster = v / 10000, index = v % 10000;
        // A poster's first lookup creates the entry with 0, which is the index expected first. A
        // lost, repeated or swapped task shows up as a mismatch.
        EXPECT_EQ (index, next[poster]) << "poster " << poster;
        next[poster] = index + 1;
    }
}

TEST (TaskDrivenThread, ThrowingTaskIsReportedAndTheRestOfItsBatchStillRuns)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        // The last part of the line is the name given to the thread, so renaming Worker changes
        // these texts.
        const char* expectedLine;
    };
    // One case for each kind of handler: a std::exception reports its what() text, a thrown C
    // string reports itself, and other types have no text to show.
    const std::vector<Case> cases{
        {"std::exception", [] { throw std::runtime_error ("disk on fire"); },
         "Exception : disk on fire : Worker"},
        {"const char*", [] { throw "bad frame"; }, "Exception : bad frame : Worker"},
        {"anything else", [] { throw 42; }, "Unknown exception : Worker"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LogCapture log;
        Recorder order;
        // Declared outside the inner scope, like the log and the recorder, so it outlives the
        // worker whose tasks count into it.
        std::atomic<int> deletions{0};
        {
            Worker worker;
            // All three are queued before the start, so they form one batch.
            worker.postTask (new FunctionTask ([&] { order.add (1); }, &deletions), kPost);
            worker.postTask (new FunctionTask (c.thrower, &deletions), kPost);
            worker.postTask (new FunctionTask ([&] { order.add (3); }, &deletions), kPost);
            ASSERT_TRUE (worker.startThread (0));
            ASSERT_TRUE (drain (worker));
            // The 2 is missing because the second task threw; the 3 shows that the batch went on
            // after it.
            EXPECT_EQ (order.values(), (std::vector<int>{1, 3}));

            // A later batch shows that the exception ended neither the loop nor the thread.
            worker.postTask (new FunctionTask ([&] { order.add (4); }, &deletions), kPost);
            ASSERT_TRUE (drain (worker));
            EXPECT_EQ (order.size(), 3u);
            EXPECT_TRUE (worker.isThreadRunning());
        }
        EXPECT_EQ (log.count (c.expectedLine), 1);
        // Tasks 1, 3, 4 and the thrower make four; the two drain tasks carry no counter. The check
        // waits for the worker's scope to end because drain can return before its batch is
        // deleted.
        EXPECT_EQ (deletions.load(), 4); // nothing leaked, the thrower included
        // Exception reports go to the debug output only, not to log.txt.
        EXPECT_FALSE (log.logFile().existsAsFile());
    }
}

TEST (TaskDrivenThread, StopDuringALongTaskLetsItFinishAndStartsNoOther)
{
    std::atomic<int> deletions{0}, secondRuns{0};
    juce::WaitableEvent longStarted;
    std::atomic<bool> sawExit{false};
    auto worker = std::make_unique<Worker>();

    worker->postTask (new FunctionTask (
                          [&]
                          {
                              // Signalled first, so the stop below is sure to arrive while this
                              // task is running.
                              longStarted.signal();
                              // A long task: every wait bounded, the exit flag checked each time.
                              for (int i = 0; i < 500 && !juce::Thread::currentThreadShouldExit();
                                   ++i)
                                  juce::Thread::sleep (10);
                              // True shows that the stop request reached the running task. Without
                              // one, the loop would give up after 500 * 10 ms = 5 s and leave this
                              // false.
                              sawExit = juce::Thread::currentThreadShouldExit();
                          },
                          &deletions),
                      kPost);
    // Queued before the start as well, so the worker must look at the exit flag between two tasks
    // and not just between batches.
    worker->postTask (new FunctionTask ([&] { ++secondRuns; }, &deletions), kPost);
    ASSERT_TRUE (worker->startThread (0));
    ASSERT_TRUE (longStarted.wait (5000));

    EXPECT_TRUE (worker->stopTaskThread (5000, "virtual Worker::~Worker()"));
    EXPECT_TRUE (sawExit.load());
    EXPECT_EQ (secondRuns.load(), 0);
    EXPECT_EQ (worker->aboutToEnd.load(), 1);

    worker.reset();
    EXPECT_EQ (deletions.load(), 2); // the unrun task went with the worker
    EXPECT_EQ (secondRuns.load(), 0);
}

TEST (TaskDrivenThread, StartHookThatFailsEndsTheThreadAndQueuedTasksAreDeletedUnrun)
{
    std::atomic<int> runs{0}, deletions{0};
    auto worker = std::make_unique<Worker> (false);
    worker->postTask (new FunctionTask ([&] { ++runs; }, &deletions), kPost);
    // The start itself succeeds even though the hook will fail, since the hook runs on the new
    // thread.
    ASSERT_TRUE (worker->startThread (0));
    EXPECT_TRUE (worker->waitForThreadToExit (5000));
    EXPECT_EQ (worker->started.load(), 1);
    // The end hook is paired with a successful start hook, so cleanup written there may rely on
    // the start having worked.
    EXPECT_EQ (worker->aboutToEnd.load(), 0);

    worker.reset();
    EXPECT_EQ (runs.load(), 0);
    EXPECT_EQ (deletions.load(), 1);
}

TEST (TaskDrivenThread, WorkerThatNeverStartedDeletesItsQueueUnrun)
{
    std::atomic<int> runs{0}, deletions{0};
    {
        Worker worker;
        // The queue has to grow past its reservation without losing or deleting a task twice; 40
        // deletions at the end confirm both.
        for (int i = 0; i < 40; ++i) // more than the 32 reserved up front
            worker.postTask (new FunctionTask ([&] { ++runs; }, &deletions), kPost);
        EXPECT_EQ (worker.getNumPendingTasks(), 40);
    }
    EXPECT_EQ (runs.load(), 0);
    EXPECT_EQ (deletions.load(), 40);
}

TEST (TaskDrivenThread, IdleWorkerWakesOnlyToCheckForExitAndStillTakesLaterPosts)
{
    Worker worker;
    worker.setIdleWaitMs (5); // many idle time-outs in a short test
    ASSERT_TRUE (worker.startThread (0));
    // Long enough for about ten 5 ms waits to expire with nothing posted.
    juce::Thread::sleep (50);
    EXPECT_TRUE (worker.isThreadRunning());
    EXPECT_EQ (worker.aboutToEnd.load(), 0);
    EXPECT_TRUE (drain (worker));
    EXPECT_TRUE (worker.stopTaskThread (5000, "virtual Worker::~Worker()"));
    // Counted before the worker's destructor asks for the stop a second time.
    EXPECT_EQ (worker.aboutToEnd.load(), 1);
}

TEST (ThreadTools, PrioritiesOfTheZeroToTenScaleMapWithoutTheIdleScheduler)
{
    using P = juce::Thread::Priority;
    struct Case
    {
        int in;
        P out;
    };
    // The bands are up to 3, 4 to 6, 7 to 8, and 9 upwards. Values outside the scale, -3 and 99,
    // fall into the nearest band, and no row yields the background priority.
    for (const auto& c :
         {Case{-3, P::low}, Case{0, P::low}, Case{3, P::low}, Case{4, P::normal},
          Case{5, P::normal}, Case{6, P::normal}, Case{7, P::high}, Case{8, P::high},
          Case{9, P::highest}, Case{10, P::highest}, Case{99, P::highest}})
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (infra::ThreadTools::toPriority (c.in), c.out);
    }
}

//==============================================================================
// Many threads posting at once to a worker and to the message thread: every task runs exactly once,
// in each poster's order. Runs under ThreadSanitizer in CI.
TEST (TaskPostingStress, ManyPostersToAWorkerAndToTheMessageThread)
{
    auto worker = std::make_unique<Worker>();
    ASSERT_TRUE (worker->startThread (0));
    infra::MessageThreadTaskBox messageBox;

    constexpr int kPosters = 6, kEach = 400;
    std::atomic<int> workerRuns{0}, messageRuns{0}, deletions{0};
    // Each slot holds the index its poster's next task must have. Worker and message thread get
    // separate slots because the two queues have no order between them.
    std::vector<std::atomic<int>> nextOnWorker (kPosters), nextOnMessage (kPosters);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> postersDone{0};

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back (
            [&, p]
            {
                for (int i = 0; i < kEach; ++i)
                {
                    worker->postTask (new FunctionTask (
                                          [&, p, i]
                                          {
                                              // With tasks 0 to 3 done the slot holds 4. If task 5
                                              // ran next, exchange would store 6 and return 4,
                                              // which is not 5, so it is counted as out of order.
                                              if (nextOnWorker[(size_t)p].exchange (i + 1) != i)
                                                  ++outOfOrder;
                                              ++workerRuns;
                                          },
                                          &deletions),
                                      kPost);
                    messageBox.postTask (new FunctionTask (
                                             [&, p, i]
                                             {
                                                 if (nextOnMessage[(size_t)p].exchange (i + 1) != i)
                                                     ++outOfOrder;
                                                 ++messageRuns;
                                             },
                                             &deletions),
                                         kPost);
                }
                ++postersDone;
            });

    // The message thread keeps dispatching while the posters run.
    const bool allRan = morlaine::test::pumpMessagesUntil (
        [&]
        {
            // All three conditions are needed: the message tasks run while this thread dispatches,
            // and the worker may lag behind either side.
            return postersDone.load() == kPosters && messageRuns.load() == kPosters * kEach &&
                   workerRuns.load() == kPosters * kEach;
        },
        30000);
    // Joined after the pump, because blocking here first would keep this thread from dispatching
    // message tasks.
    for (auto& t : posters)
        t.join();

    EXPECT_TRUE (allRan);
    EXPECT_EQ (outOfOrder.load(), 0);
    EXPECT_TRUE (worker->stopTaskThread (5000, "virtual Worker::~Worker()"));
    worker.reset(); // the last batch goes with the worker
    // 6 posters * 400 rounds * 2 boxes = 4800 deletions, one for each task.
    EXPECT_EQ (deletions.load(), 2 * kPosters * kEach);
}

TEST (TaskDrivenThread, StopThatTakesLongerThanItsLimitIsReportedAndNeverForced)
{
    LogCapture log;
    juce::WaitableEvent started;
    std::atomic<bool> finished{false};
    Worker worker;
    worker.postTask (new FunctionTask (
                         [&]
                         {
                             started.signal();
                             // Far longer than the 20 ms limit below, so the stop has to overrun.
                             juce::Thread::sleep (150); // ignores the exit flag for a while
                             finished = true;
                         }),
                     kPost);
    ASSERT_TRUE (worker.startThread (0));
    ASSERT_TRUE (started.wait (5000));

    // A forced stop would cancel the thread (and abort the process); the stop waits instead.
    EXPECT_FALSE (worker.stopTaskThread (20, "virtual Worker::~Worker()"));
    // Already true when the stop returns, which proves that it waited for the task beyond its
    // limit.
    EXPECT_TRUE (finished.load());
    EXPECT_FALSE (worker.isThreadRunning());
    // The false result and this line report the same overrun, once. The count is taken before the
    // worker's destructor calls the stop again.
    EXPECT_EQ (log.count ("virtual Worker::~Worker() - 1"), 1);
}

//==============================================================================
TEST (ThreadTools, AThreadThatOutlivesItsStopLimitIsReportedAndWaitedForNeverKilled)
{
    // A worker that does not look at its exit flag while it finishes a long step: killing it
    // would abort the whole program, so the owner reports it and waits for its end.
    class Stubborn : public juce::Thread
    {
    public:
        Stubborn() : juce::Thread ("stubborn") {}
        void run() override
        {
            started = true;
            juce::Thread::sleep (400);
            finished = true;
        }
        std::atomic<bool> started{false}, finished{false};
    } worker;

    infra::test::LogCapture log;
    ASSERT_TRUE (worker.startThread());
    while (!worker.started.load())
        juce::Thread::yield();

    infra::ThreadTools::stopThreadAndWait (worker, 20, "Owner::~Owner()");

    EXPECT_TRUE (worker.finished.load());
    EXPECT_FALSE (worker.isThreadRunning());
    EXPECT_EQ (log.count ("Owner::~Owner() - thread stopped within its time limit"), 1);

    // A thread that stops in time is not reported.
    log.clear();
    class Prompt : public juce::Thread
    {
    public:
        Prompt() : juce::Thread ("prompt") {}
        void run() override
        {
            while (!threadShouldExit())
                wait (-1);
        }
    } prompt;
    ASSERT_TRUE (prompt.startThread());
    infra::ThreadTools::stopThreadAndWait (prompt, 5000, "Owner::~Owner()");
    EXPECT_FALSE (prompt.isThreadRunning());
    EXPECT_TRUE (log.lines().empty());
}

TEST (ThreadTools, AStopPastItsLimitIsListedAndToldToTheOverdueHandlerBeforeTheWaitGoesOn)
{
    // The handler may end the process (the application's shut-down does): it must hear of the
    // stuck thread by name while the stop is still waited for, and find that stop listed.
    struct Heard
    {
        juce::String thread, owner;
        juce::StringArray inProgress;
        int calls = 0;
    };

    // A thread that ignores its exit flag until the handler lets it go (or, when the handler is
    // never told, until this limit has passed, so that the test fails instead of hanging).
    static constexpr int kReleaseLimitMs = 5000;
    class Stuck : public juce::Thread
    {
    public:
        explicit Stuck (juce::WaitableEvent& release) : juce::Thread ("stuck"), m_release (release)
        {
        }
        void run() override
        {
            started.signal();
            m_release.wait (kReleaseLimitMs);
        }
        juce::WaitableEvent started;

    private:
        juce::WaitableEvent& m_release;
    };

    const struct
    {
        const char* name;
        juce::String threadName;
        std::function<void (juce::WaitableEvent& release)> stopStuckThread;
    } cases[] = {
        {"stopThreadAndWait", "stuck",
         [] (juce::WaitableEvent& release)
         {
             Stuck thread (release);
             ASSERT_TRUE (thread.startThread());
             ASSERT_TRUE (thread.started.wait (5000));
             infra::ThreadTools::stopThreadAndWait (thread, 20, "Owner::~Owner()");
             EXPECT_FALSE (thread.isThreadRunning());
         }},
        {"stopTaskThread", "Worker",
         [] (juce::WaitableEvent& release)
         {
             juce::WaitableEvent started;
             Worker worker;
             worker.postTask (new FunctionTask (
                                  [&]
                                  {
                                      started.signal();
                                      release.wait (kReleaseLimitMs);
                                  }),
                              kPost);
             ASSERT_TRUE (worker.startThread (0));
             ASSERT_TRUE (started.wait (5000));
             EXPECT_FALSE (worker.stopTaskThread (20, "Owner::~Owner()"));
             EXPECT_FALSE (worker.isThreadRunning());
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LogCapture log;
        juce::WaitableEvent release;
        Heard heard;
        infra::ThreadTools::setOverdueStopHandler (
            [&] (const juce::String& thread, const juce::String& owner)
            {
                heard.thread = thread;
                heard.owner = owner;
                heard.inProgress = infra::ThreadTools::stopsInProgress();
                ++heard.calls;
                release.signal();
            });

        c.stopStuckThread (release);
        infra::ThreadTools::setOverdueStopHandler ({});

        EXPECT_EQ (heard.calls, 1);
        EXPECT_EQ (heard.thread, c.threadName);
        EXPECT_EQ (heard.owner, "Owner::~Owner()");
        EXPECT_TRUE (heard.inProgress.contains (c.threadName + " (Owner::~Owner())"))
            << heard.inProgress.joinIntoString ("; ");
        EXPECT_EQ (log.count ("Owner::~Owner(): thread \"" + c.threadName +
                              "\" did not stop within 20 ms"),
                   1);
        EXPECT_TRUE (infra::ThreadTools::stopsInProgress().isEmpty());
    }
}
