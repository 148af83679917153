// ShutdownWatchdog: puts a bound on the application's whole shut-down.
//
// Every stop of a thread is bounded, but a thread that outlives its limit must still be waited
// for: freeing what it uses under it would be worse than any hang, and killing it aborts the
// process. Without a bound a stuck thread would leave a process with no window that still holds
// the single-instance lock, so that no new start could run. This watchdog is the way out: once
// the shut-down has begun (the close button, a termination signal, the framework's quit), it
// ends the process when a thread outlives its stop limit (infra::ThreadTools's overdue-stop
// handler) or when the whole shut-down has taken longer than its bound. Before it ends the
// process it writes to the diagnostic log which stops were still waited for and which threads
// were still alive, lets the usage-log writer write out its queue (bounded), and then calls
// _exit: no destructor runs, nothing a running thread uses is freed, and the kernel releases the
// single-instance lock (an fcntl lock) with the process. If even those last steps hang, the
// process ends when their own limit has passed.
//
// Owns one thread ("ShutdownWatch"), started once the lock is taken and idle (blocked, no
// wake-ups) until the shut-down begins; finish() ends it when the shut-down is over. Its state is
// process-wide and never freed, so that a signal handler or a late overdue report never reaches
// a destroyed object.
//
// Threads: start, finish and setLogWriter on the message thread; shutdownBegins on any thread;
// shutdownBeginsFromSignal in a signal handler (it does only async-signal-safe work: an atomic
// store and one write to an eventfd). The log writer's pointer is guarded by one lock, held by
// the watchdog while it lets the writer write out, so the writer is not deleted under it.
#pragma once

#include <juce_core/juce_core.h>

class ShutdownWatchdog
{
public:
    static constexpr int kOverdueExitCode = 3;

    // The application uses the defaults; a test build shortens them.
    struct Limits
    {
        int wholeShutdownMs = 60000; // from the start of the shut-down to the end of the process
        int writeOutMs = 5000;       // the usage-log writer's last write-out
        int finalStepsMs = 10000;    // all the watchdog does before it ends the process
    };

    // Starts the watchdog thread (once per process; a second call only changes nothing).
    static void start (Limits limits);

    // The shut-down is over (the very end of the application): the watchdog thread ends.
    static void finish();

    // The shut-down has begun: the bound counts from the first call.
    static void shutdownBegins();
    static void shutdownBeginsFromSignal() noexcept;

    // The usage-log writer, or nullptr before the owner deletes it.
    static void setLogWriter (juce::Thread* writer);

    ShutdownWatchdog() = delete;
};
