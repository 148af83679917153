// TerminationSignals: SIGTERM, SIGHUP and SIGINT end the application the way its window's close
// button does, on the message thread.
//
// Why: a desktop session's logout and a system shut-down send SIGTERM, a closed terminal SIGHUP.
// Left to their default action they end the process at once: the data folder setting is not
// written and the queued usage lines are lost. The framework's own SIGINT handler quits without the
// close steps (the engine and the usage-log writer are not stopped in order), so SIGINT is taken
// over too.
//
// The handler does only async-signal-safe work: one write of one byte to a pipe (non-blocking; a
// full pipe drops the byte, one pending byte is enough) and the hook given to install, which must
// be async-signal-safe itself. The message thread's event loop watches the pipe's read end
// (juce::LinuxEventLoop); its callback drains the pipe and calls the callback given to install.
// The pipe and the handlers stay for the life of the process, so a signal during the shut-down
// only calls the hook (the application's watchdog) and writes a byte nobody reads.
//
// Message thread only (install, stopListening; the callback comes on the message thread).
// install fails (false, reason on the diagnostic output) when no pipe can be made; the signals then
// keep their earlier handling.
#pragma once

#include <functional>

class TerminationSignals
{
public:
    using SignalSafeHook = void (*)() noexcept;

    // Installs the handlers (once per process; later calls replace the callback and the hook).
    static bool install (std::function<void()> onSignal, SignalSafeHook hook);

    // The callback is no longer called (the dispatch loop is over); the handlers stay.
    static void stopListening();

    TerminationSignals() = delete;
};
