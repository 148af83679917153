// Thread helpers, and the one place that maps the application's thread priorities (the framework's
// old scale of 0 to 10, 5 being normal) onto juce::Thread::Priority.
//
// The mapping never yields Priority::background: on Linux that is SCHED_IDLE, under which a thread
// only runs on an idle machine, which the transport and protocol threads (priority 0) cannot
// afford.
//
// Stopping: a thread is asked to end, woken, and waited for up to its limit; it is never killed (a
// killed framework thread aborts the process), and what it uses is never freed while it runs. One
// that outlives its limit is reported and then waited for: the process's overdue-stop handler
// decides what else happens (the application ends the process once its shut-down has begun, see
// app/ShutdownWatchdog). Every stop in progress is listed while it waits, so that a process that
// does not end can say which thread it is waiting for.
//
// Any thread. The handler and the list of stops in progress are guarded by one lock, never held
// while a thread is waited for or while the handler runs.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace infra
{
class ThreadTools
{
public:
    // 0-3 low, 4-6 normal, 7-8 high, 9-10 highest; values outside 0..10 are clamped.
    static juce::Thread::Priority toPriority (int frameworkPriority) noexcept;

    // Starts the thread at the mapped priority.
    static bool startThread (juce::Thread& thread, int frameworkPriority);

    // Stops the thread within the time limit (signal, notify, bounded wait). Unlike
    // juce::Thread::stopThread it never kills the thread: it returns false while the thread still
    // runs, so the caller can report it.
    static bool stopThreadGently (juce::Thread& thread, int timeoutMs);

    // For owners that must not go while their thread runs (destructors): stops it gently within
    // the time limit; a thread still running then is reported with an assertion line naming the
    // owner and then waited for as waitForOverdueThread says. Never kills it: a killed thread
    // aborts the process.
    static void stopThreadAndWait (juce::Thread& thread, int timeoutMs, const char* owner);

    //==============================================================================
    // Told about every thread that outlived its stop limit, on the thread that waits for it, before
    // the wait goes on; it may end the process. Empty: nothing but the log line.
    using OverdueStopHandler =
        std::function<void (const juce::String& threadName, const juce::String& owner)>;
    static void setOverdueStopHandler (OverdueStopHandler handler);

    // For a thread that was asked to end and outlived its limit: writes "<owner>: thread
    // "<name>" did not stop within <limit> ms" to the diagnostic log, tells the overdue-stop
    // handler, then waits for the thread without a limit (listed among the stops in progress).
    static void waitForOverdueThread (juce::Thread& thread, int limitMs, const char* owner);

    // The stops that are being waited for now, oldest first: the thread's name, and the owner in
    // brackets when one was given.
    static juce::StringArray stopsInProgress();

    static juce::Thread::ThreadID currentThreadId() noexcept
    {
        return juce::Thread::getCurrentThreadId();
    }
    static bool isCurrentThread (juce::Thread::ThreadID id) noexcept
    {
        return id != nullptr && id == currentThreadId();
    }

    // The calling thread's juce::Thread name, or "message thread" / "unknown thread".
    static juce::String currentThreadName();
};
} // namespace infra
