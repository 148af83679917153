// Thread helpers, and the one place that maps the application's thread priorities (the framework's
// old scale of 0 to 10, 5 being normal) onto juce::Thread::Priority.
//
// The mapping never yields Priority::background: on Linux that is SCHED_IDLE, under which a thread
// only runs on an idle machine, which the transport and protocol threads (priority 0) cannot
// afford. Any thread.
#pragma once

#include <juce_core/juce_core.h>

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
    // owner and waited for until it ends. Never kills it: a killed thread aborts the process.
    static void stopThreadAndWait (juce::Thread& thread, int timeoutMs, const char* owner);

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
