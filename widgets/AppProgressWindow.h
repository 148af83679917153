// The modal progress window that follows one transfer of the protocol engine.
//
// A juce::ThreadWithProgressWindow whose thread ("ThreadWithProgressWindow", priority 5) copies the
// engine's progress value into the bar once a second until it sees the engine's finished flag set,
// then clears the flag, shows the busy bar for 500 ms more and ends; the framework's 100 ms timer
// then closes the window and calls threadComplete, which deletes the object. The caller creates
// it with new, calls launchThread() and forgets it.
//
// The progress value and the finished flag are the engine's atomics, read (and the flag cleared)
// on the window's thread while the engine writes them on its own threads; the window keeps
// references, so the engine must outlive every open window (closeAllOpenWindows() at shut-down).
// The bar itself is updated on the message thread only.
//
// With a "Cancel" button, pressing it stops the thread at once and calls the cancel callback on
// the message thread (the screens pass one that asks the engine to cancel its transfer); without
// one the user cannot close the window. The two wait lengths can be shortened for tests.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

// The progress window thread's two waits: between two looks at the progress, and after the
// finished flag was seen.
struct AppProgressWindowTiming
{
    int followIntervalMs = 1000;
    int closeDelayMs = 500;
};

class AppProgressWindow : public juce::ThreadWithProgressWindow
{
public:
    using Timing = AppProgressWindowTiming;

    static constexpr int kThreadPriority = 5;
    static constexpr int kCancelStopTimeoutMs = 100000;
    static constexpr int kBarRefreshMs = 100;

    using CancelCallback = std::function<void()>;

    // hasProgressBar: every caller passes true. onCancel runs on the message thread after Cancel.
    AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                       bool hasCancelButton, std::atomic<double>& progress,
                       std::atomic<bool>& finished, CancelCallback onCancel = {},
                       Timing timing = {});
    AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                       bool hasCancelButton, std::atomic<float>& progress,
                       std::atomic<bool>& finished, CancelCallback onCancel = {},
                       Timing timing = {});
    ~AppProgressWindow() override;

    // Starts the thread with priority 5 and shows the window modally (asynchronous modal state).
    void launchThread();

    //==============================================================================
    // The number of progress windows that exist now.
    static int getNumOpenWindows() noexcept;
    // At shut-down, before the engine goes: stops every open window's thread, closes and deletes
    // the windows. The cancel callbacks are not called.
    static void closeAllOpenWindows();

    // The progress the bar shows now (-1 for the busy bar); for tests.
    double getShownProgress() const noexcept { return m_barProgress.load(); }
    bool hasCancelButton() const noexcept { return m_hasCancelButton; }

    //==============================================================================
    void run() override;
    void threadComplete (bool userPressedCancel) override;

private:
    AppProgressWindow (juce::String title, juce::String message, bool hasProgressBar,
                       bool hasCancelButton, std::function<double()> readProgress,
                       std::atomic<bool>& finished, CancelCallback onCancel, Timing timing);

    class BarUpdater;

    juce::String m_message;
    std::function<double()> m_readProgress;
    std::atomic<bool>& m_finished;
    CancelCallback m_onCancel;
    Timing m_timing;
    bool m_hasCancelButton;
    std::atomic<double> m_barProgress{-1.0};
    std::unique_ptr<BarUpdater> m_barUpdater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppProgressWindow)
};
