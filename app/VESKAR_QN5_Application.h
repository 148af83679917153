// VESKAR_QN5_Application: the application object that the framework creates at start.
//
// Start-up (initialise), all on the message thread: create the X server's window-manager names
// (see XServerAtoms) before anything opens a window; take the single-instance lock next, before
// anything can touch a file; without it ask to quit and create nothing (no transport, no engine,
// no stores, no window, no logs). With it: the USB HID transport, the protocol engine as the
// transport's listener, the transport's 1000 ms connection poll, the data folder setting, and
// the main window.
//
// Shut-down (shutdown), after the dispatch loop has ended, in an order in which no late reply or
// queued task reaches a destroyed object: the connection poll and the transport's listener, then
// every open progress window, then the engine's timers, pacer and task thread; then the window
// (its listeners unregister as they go), then the transport with its threads and the device
// layer. The engine object itself, the stores and the data folder setting (which writes its file)
// go with the framework's deleted-at-shutdown objects, and the single-instance lock is released
// after them, as the very last step.
//
// SIGTERM, SIGHUP and SIGINT (a logout, a system shut-down, a closed terminal) run the close
// button's steps on the message thread (see TerminationSignals), so they too write the settings
// and the usage lines and end the process with status 0. The whole shut-down is bounded (see
// ShutdownWatchdog): from the close (or the signal) on, a thread that outlives its stop limit, or
// a shut-down that takes longer than its bound, ends the process after the usage-log writer has
// written out its queue; the single-instance lock goes with the process.
//
// Owns the main window; the lock's holder is deleted last of all deleted-at-shutdown objects and
// ends the watchdog.
// Message thread only.
#pragma once

#include "app/EngineShutdown.h"
#include "app/MainWindow.h"
#include "app/ShutdownWatchdog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SingleInstanceLock;

class VESKAR_QN5_Application : public juce::JUCEApplication
{
public:
    static constexpr const char* kApplicationName = "Morlaine Manager";
    static constexpr const char* kApplicationVersion = "1.4.0";
    static constexpr int kConnectionPollMs = 1000;

    VESKAR_QN5_Application() = default;
    ~VESKAR_QN5_Application() override;

    const juce::String getApplicationName() override { return kApplicationName; }
    const juce::String getApplicationVersion() override { return kApplicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The lock's name: "appLock_" followed by the application name.
    static juce::String lockName (const juce::String& applicationName);

protected:
    // The limits of the shut-down; the application uses the defaults, a test build shortens them
    // before initialise.
    struct ShutdownLimits
    {
        EngineShutdown::Limits engine;
        ShutdownWatchdog::Limits watchdog;
    };
    void setShutdownLimits (const ShutdownLimits& limits) { m_shutdownLimits = limits; }

private:
    // A termination signal, on the message thread: what the close button does (once).
    void closeOnTerminationSignal();

    std::unique_ptr<MainWindow> mainWindow;
    ShutdownLimits m_shutdownLimits;
    bool m_terminationSignalled = false;

    JUCE_DECLARE_NON_COPYABLE (VESKAR_QN5_Application)
};
