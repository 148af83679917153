// Tasks and task boxes: running at once on the box's own thread, queuing from other threads,
// serial numbers, ownership of tasks that are not taken or that throw, and the box listener.
#include "InfraTestSupport.h"

#include "infra/AsyncTaskWithArgs.h"
#include "infra/MessageThreadTaskBox.h"
#include "infra/SerialNumbered.h"
#include "infra/TaskDrivenThread.h"
#include "infra/TimeCriticalThreadList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using infra::IAsyncTaskBox;
using infra::test::FunctionTask;
using infra::test::LogCapture;

namespace
{
// Checks on which thread a posted task runs, in what order, and who deletes it. FunctionTask
// reports runs and deletions through counters owned by the test, which therefore have to outlive
// the task. postFromOtherThread plays the foreign poster and joins it, so results can be read from
// plain variables afterwards. Tasks queued for the message thread wait until the test pumps
// messages, while a TaskDrivenThread has to be started and works by itself, so those tests wait
// for an event.
constexpr const char* kPostTaskLinePrefix =
    "uint32 infra::IAsyncTaskBox::postTask(IAsyncTask *, BlockingPermission) - ";

// A box that keeps what it is given (or refuses it), for the ownership and listener rules.
class KeepingBox final : public IAsyncTaskBox
{
public:
    juce::Thread::ThreadID getThreadIdToProcess() const override { return m_threadId; }

    // Owns the tasks it takes and deletes them with the box. It does not run them, so the tests
    // see only what posting does.
    juce::OwnedArray<infra::IAsyncTask> kept;
    bool refuse = false;
    // Null matches no running thread, so a post to this box never counts as coming from its own
    // thread.
    juce::Thread::ThreadID m_threadId = nullptr;

protected:
    juce::uint32 postTaskInternal (infra::IAsyncTask* task, BlockingPermission) override
    {
        // Zero means not taken: the pointer was not stored, and the task still belongs to whoever
        // called.
        if (refuse)
            return 0;
        kept.add (task);
        return task->getSerialNumber();
    }
};

class CountingListener final : public IAsyncTaskBox::Listener
{
public:
    void onTaskPosted() override { ++posted; }
    // Makes a living object look dead to the box, so the liveness test can be tried without
    // touching freed memory.
    void breakTag() { overwriteExistenceTagForTesting (0xDEADBEEF); }
    // Puts the expected tag back; the tests do this before a broken listener is destroyed.
    void mendTag() { overwriteExistenceTagForTesting (kExistenceTag); }
    int posted = 0;
};

// Blocks the caller until f has ended. The join makes writes by f visible afterwards, but f must
// not wait for the calling thread to do anything, or both would hang.
void postFromOtherThread (const std::function<void()>& f)
{
    std::thread t (f);
    t.join();
}
} // namespace

//==============================================================================
TEST (SerialNumbered, FirstObjectOfATagGetsOneAndEachNextOneMore)
{
    // Numbers are counted per tag, so this tag has to differ from those of other classes for the
    // first object to get 1.
    struct Fresh : infra::SerialNumbered<0x74657374>
    {
    };
    Fresh a, b, c;
    EXPECT_EQ (a.getSerialNumber(), 1u);
    EXPECT_EQ (b.getSerialNumber(), 2u);
    EXPECT_EQ (c.getSerialNumber(), 3u);
}

TEST (SerialNumbered, ConsecutiveTasksDifferByOne)
{
    FunctionTask first ({});
    FunctionTask second ({});
    // Only the difference is fixed, because tasks made by other tests in the same process have
    // already moved the counter.
    EXPECT_EQ (second.getSerialNumber(), first.getSerialNumber() + 1);
    EXPECT_EQ (infra::kTaskSerialTag, 1952543595);
}

//==============================================================================
TEST (TaskBox, NullTaskGivesAllOnesAndOneAssertionLine)
{
    LogCapture log;
    infra::MessageThreadTaskBox messageBox;
    // Never started: the null check comes before the task would need a thread to run on.
    infra::TaskDrivenThread worker ("NullPoster");

    for (IAsyncTaskBox* box : std::initializer_list<IAsyncTaskBox*>{&messageBox, &worker})
    {
        log.clear();
        // A null task answers 0xFFFFFFFF, whereas a refused one answers 0, so a test for zero
        // alone does not catch a null pointer.
        EXPECT_EQ (box->postTask (static_cast<infra::IAsyncTask*> (nullptr),
                                  IAsyncTaskBox::kBlockUnlessTimeCritical),
                   0xFFFFFFFFu);
        EXPECT_EQ (log.lines().size(), 1u);
        EXPECT_EQ (log.count (juce::String (kPostTaskLinePrefix) + "p_task"), 1);
    }
    // The file gets the line with \r\n at its end, while the captured line above has no line
    // ending.
    EXPECT_TRUE (log.logFile().loadFileAsString().contains (juce::String (kPostTaskLinePrefix) +
                                                            "p_task\r\n"));
}

TEST (TaskBox, MessageThreadPostRunsAtOnceOnTheMessageThreadAndLaterFromElsewhere)
{
    infra::MessageThreadTaskBox box;

    struct Case
    {
        const char* poster;
        bool fromOtherThread;
    };
    for (const auto& c : {Case{"message thread", false}, Case{"other thread", true}})
    {
        SCOPED_TRACE (c.poster);
        std::atomic<int> runs{0}, deletions{0};
        std::atomic<bool> ranOnMessageThread{false};
        // Takes the number of runs at the moment postTask returned: 1 if the task ran inside the
        // call, 0 if it was queued. The 0 does not depend on timing, since the message thread sits
        // in the join while the other thread posts. The -1 stands for not returned yet.
        std::atomic<int> runsWhenReturned{-1};
        juce::uint32 serial = 0;
        auto* task = new FunctionTask (
            [&]
            {
                ++runs;
                ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            },
            &deletions);
        // Read before posting, because postTask may run and delete the task before it returns,
        // leaving the pointer dangling.
        const auto expectedSerial = task->getSerialNumber();

        auto post = [&]
        {
            serial = box.postTask (task, IAsyncTaskBox::kBlockUnlessTimeCritical);
            runsWhenReturned = runs.load();
        };
        if (c.fromOtherThread)
            postFromOtherThread (post);
        else
            post();

        EXPECT_EQ (serial, expectedSerial);
        EXPECT_EQ (runsWhenReturned.load(), c.fromOtherThread ? 0 : 1);
        // Waits for the deletion, not the run: only then has the task stopped using the locals it
        // captured by reference.
        ASSERT_TRUE (
            morlaine::test::pumpMessagesUntil ([&] { return deletions.load() == 1; }, 5000));
        EXPECT_EQ (runs.load(), 1);
        EXPECT_TRUE (ranOnMessageThread.load());
    }
}

TEST (TaskBox, MessageThreadTasksFromOtherThreadsRunInPostingOrder)
{
    infra::MessageThreadTaskBox box;
    infra::test::Recorder order;
    postFromOtherThread (
        [&]
        {
            // The loop variable is captured by value, as the tasks run after the loop has ended;
            // order is captured by reference and outlives them.
            for (int i = 0; i < 100; ++i)
                box.postTask (new FunctionTask ([&order, i] { order.add (i); }),
                              IAsyncTaskBox::kBlockUnlessTimeCritical);
        });
    // Posted from here after the other thread's hundred: runs after them.
    postFromOtherThread (
        [&]
        {
            box.postTask (new FunctionTask ([&order] { order.add (1000); }),
                          IAsyncTaskBox::kBlockUnlessTimeCritical);
        });

    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return order.size() == 101; }, 5000));
    const auto values = order.values();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (values[(size_t)i], i);
    EXPECT_EQ (values.back(), 1000);
}

TEST (TaskBox, TaskThatIsNotTakenIsDeletedByPostTaskAndKeptByTryPostTask)
{
    KeepingBox box;
    box.refuse = true;
    std::atomic<int> runs{0}, deletions{0};

    // Starts at 1, so a 0 below must come from the call.
    juce::uint32 result = 1;
    postFromOtherThread (
        [&]
        {
            // postTask takes the task over in any case, so a refused one is deleted without having
            // run. tryPostTask below takes it over only on success, which is why that pointer is
            // kept and deleted by hand.
            result = box.postTask (new FunctionTask ([&] { ++runs; }, &deletions),
                                   IAsyncTaskBox::kNeverBlock);
        });
    EXPECT_EQ (result, 0u);
    EXPECT_EQ (deletions.load(), 1);

    auto* kept = new FunctionTask ([&] { ++runs; }, &deletions);
    postFromOtherThread ([&] { result = box.tryPostTask (kept, IAsyncTaskBox::kNeverBlock); });
    EXPECT_EQ (result, 0u);
    EXPECT_EQ (deletions.load(), 1); // still the caller's
    delete kept;
    EXPECT_EQ (runs.load(), 0);
}

TEST (TaskBox, ThrowingTaskRunAtOnceIsDeletedAndTheExceptionReachesThePoster)
{
    infra::MessageThreadTaskBox box;
    std::atomic<int> deletions{0};
    // The test itself is on the message thread, so the task runs inside postTask and the exception
    // passes out through that call. The task must be gone by then, without any messages being
    // pumped.
    EXPECT_THROW (
        box.postTask (new FunctionTask ([] { throw std::runtime_error ("boom"); }, &deletions),
                      IAsyncTaskBox::kBlockUnlessTimeCritical),
        std::runtime_error);
    EXPECT_EQ (deletions.load(), 1);
}

TEST (TaskBox, ThrowingTaskOnTheMessageThreadIsReportedDeletedAndTheLoopGoesOn)
{
    LogCapture log;
    infra::MessageThreadTaskBox box;
    std::atomic<int> deletions{0}, laterRuns{0};
    // A queued task has no poster left to throw to, so its exception is caught on the message
    // thread and logged. Both tasks share the deletion counter, so 2 means the throwing one was
    // freed too.
    postFromOtherThread (
        [&]
        {
            box.postTask (new FunctionTask ([] { throw std::runtime_error ("boom"); }, &deletions),
                          IAsyncTaskBox::kBlockUnlessTimeCritical);
            box.postTask (new FunctionTask ([&] { ++laterRuns; }, &deletions),
                          IAsyncTaskBox::kBlockUnlessTimeCritical);
        });
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return deletions.load() == 2; }, 5000));
    EXPECT_EQ (laterRuns.load(), 1);
    EXPECT_EQ (log.count ("Exception : boom : message thread"), 1);
}

TEST (TaskBox, ListenerIsToldOfQueuedTasksAndDroppedWhenItsTagIsBroken)
{
    LogCapture log;
    KeepingBox box;
    CountingListener listener;
    box.setListener (&listener);

    juce::uint32 serial = 0;
    postFromOtherThread (
        [&] {
            serial = box.postTask (new FunctionTask ({}), IAsyncTaskBox::kBlockUnlessTimeCritical);
        });
    EXPECT_NE (serial, 0u);
    EXPECT_EQ (listener.posted, 1);

    // From here the listener fails the liveness test. The next post must still keep its task, but
    // it leaves the count at 1, logs one line and sets the box's listener to null.
    listener.breakTag();
    postFromOtherThread (
        [&] {
            serial = box.postTask (new FunctionTask ({}), IAsyncTaskBox::kBlockUnlessTimeCritical);
        });
    EXPECT_NE (serial, 0u);
    EXPECT_EQ (box.kept.size(), 2); // the task stays queued
    EXPECT_EQ (listener.posted, 1);
    EXPECT_EQ (log.count (juce::String (kPostTaskLinePrefix) + "ZNQ_EXISTS (pListener)"), 1);
    EXPECT_EQ (box.getListener(), nullptr);
    listener.mendTag();
}

TEST (TaskBox, SetListenerRefusesAListenerThatFailsTheLivenessTest)
{
    LogCapture log;
    KeepingBox box;
    CountingListener good, broken;
    broken.breakTag();

    box.setListener (&good);
    box.setListener (&broken);
    // Null fails the same test as the broken listener, hence two lines. It also means that
    // setListener(nullptr) does not remove a listener: the good one stays.
    box.setListener (nullptr);
    EXPECT_EQ (box.getListener(), &good);
    EXPECT_EQ (
        log.count ("void infra::IAsyncTaskBox::setListener(Listener *) - ZNQ_EXISTS (p_listener)"),
        2);
    broken.mendTag();
}

//==============================================================================
namespace
{
class Calculator final : public infra::TaskDrivenThread
{
public:
    Calculator() : infra::TaskDrivenThread ("Calculator") {}
    // The thread is stopped here and not left to the base class, because total, lastName and done
    // are destroyed before the base destructor runs, and a running task could still use them.
    ~Calculator() override { stopTaskThread (10000, "virtual Calculator::~Calculator()"); }

    // A marshalled operation with two parameters.
    void addNamed (int value, const juce::String name)
    {
        // One method serves both sides: on a foreign thread it posts a task that calls it again,
        // and on the worker the ids match and the body runs.
        if (juce::Thread::getCurrentThreadId() != getThreadIdToProcess())
        {
            // The tuple holds values, not references, so the caller's string may change or vanish
            // before the task runs.
            struct Task : infra::AsyncTaskWithArgs<Calculator, std::tuple<int, const juce::String>>
            {
                using AsyncTaskWithArgs::AsyncTaskWithArgs;
                void execute() override { call (&Calculator::addNamed); }
            };
            postTask (new Task (this, value, name), kBlockUnlessTimeCritical);
            return;
        }

        total += value;
        lastName = name;
        ranOnWorker = (juce::Thread::getCurrentThread() == this);
        // Signalled last, so a thread that has waited for it sees the three plain fields fully
        // written.
        done.signal();
    }

    int total = 0;
    juce::String lastName;
    bool ranOnWorker = false;
    juce::WaitableEvent done;
};
} // namespace

TEST (AsyncTaskWithArgs, MarshalledOperationRunsOnTheOwnersThreadWithCopiesOfItsArguments)
{
    Calculator calculator;
    ASSERT_TRUE (calculator.startThread (0));
    {
        juce::String name ("first");
        calculator.addNamed (5, name);
        name = "changed"; // the task holds its own copy
    }
    ASSERT_TRUE (calculator.done.wait (5000));
    EXPECT_EQ (calculator.total, 5);
    EXPECT_EQ (calculator.lastName, "first");
    EXPECT_TRUE (calculator.ranOnWorker);
}

//==============================================================================
TEST (TimeCriticalThreadList, PoolOfAThreadThatIsNotRegisteredIsReported)
{
    LogCapture log;
    auto& list = infra::TimeCriticalThreadList::getInstance();
    EXPECT_FALSE (list.isCurrentThreadTimeCritical());
    // A thread without a registration has no pool of its own; it gets an empty list and one log
    // line instead of a failure.
    EXPECT_TRUE (list.refTaskPool().isEmpty());
    EXPECT_EQ (log.count ("OwnedArray<Task> &infra::TimeCriticalThreadList::refTaskPool() - 1"), 1);
}

TEST (TimeCriticalThreadList, RegisteredThreadPostsToAWorkerWithoutLosingATask)
{
    Calculator calculator;
    ASSERT_TRUE (calculator.startThread (0));
    std::atomic<int> runs{0};
    juce::WaitableEvent allRan;

    postFromOtherThread (
        [&]
        {
            auto& list = infra::TimeCriticalThreadList::getInstance();
            // Registration applies to the calling thread, so it has to happen inside the lambda,
            // and so does the unregistering before the thread ends.
            list.registerCurrentThread();
            EXPECT_TRUE (list.isCurrentThreadTimeCritical());
            for (int i = 0; i < 200; ++i)
                EXPECT_NE (calculator.postTask (new FunctionTask (
                                                    [&]
                                                    {
                                                        // The atomic increment gives each run a different
                                                        // number, so exactly one of them sees 200 and
                                                        // signals.
                                                        if (++runs == 200)
                                                            allRan.signal();
                                                    }),
                                                IAsyncTaskBox::kBlockUnlessTimeCritical),
                           0u);
            list.unregisterCurrentThread(); // hands on anything still deferred
            EXPECT_FALSE (list.isCurrentThreadTimeCritical());
        });

    EXPECT_TRUE (allRan.wait (5000));
    EXPECT_EQ (runs.load(), 200);
}

//==============================================================================
// After quit has been posted the framework refuses every message: the post must say so and the
// task must not leak. Quitting ends this process's message loop, so it runs in a child process.
namespace
{
// Reports through the exit code, because the parent process sees nothing else of the child: 0 only
// if the post answered 0 and the task was deleted once without running. _Exit ends the process
// without running destructors or exit handlers after the message loop has been told to quit.
void postAfterQuitAndExit()
{
    std::atomic<int> runs{0};
    std::atomic<int> deletions{0};
    infra::MessageThreadTaskBox box;
    juce::MessageManager::getInstance()->stopDispatchLoop();
    juce::uint32 result = 1;
    postFromOtherThread (
        [&]
        {
            result = box.postTask (new FunctionTask ([&] { ++runs; }, &deletions),
                                   IAsyncTaskBox::kBlockUnlessTimeCritical);
        });
    std::_Exit ((result == 0 && deletions.load() == 1 && runs.load() == 0) ? 0 : 1);
}
} // namespace

TEST (MessageThreadTaskBoxDeathTest, PostAfterQuitIsRefusedAndTheTaskDeleted)
{
    // In this style the child starts the test program anew and runs just this test, instead of
    // carrying on from a fork of a process that may have other threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (postAfterQuitAndExit(), testing::ExitedWithCode (0), "");
}
