// MainWindow: the one window of the application, fixed in size, whose content is the
// MainContentComponent (835 by 410).
//
// The window is only built by an instance that holds the single-instance lock (the application
// object takes the lock before anything else), so building it may change files: the content's
// stores, the machine id, the usage-log folder. The constructor builds the content, makes
// AppLookAndFeel the default look-and-feel, shows the window, starts the usage-log writer and
// uploader and ends where the stored sign-in runs.
//
// Owns the content (as the window's content component) and the usage-log writer, which owns the
// uploader. The close button hides the window, stops what records usage lines (the device-log
// check and the engine), then the writer and the uploader (the writer first writes out every
// queued line) and asks the application to quit; the
// single-instance lock stays held until the process has finished its shut-down. The close begins
// the bounded shut-down (ShutdownWatchdog), which may let the writer write out and end the
// process when a thread does not stop.
//
// Threads: message thread only, except setAppName (any thread; moved to the message thread).
#pragma once

#include "app/EngineShutdown.h"
#include "app/ITitleBar.h"
#include "app/MainContentComponent.h"
#include "infra/MessageThreadTaskBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SaveLogThread;

class MainWindow : public juce::DocumentWindow, public ITitleBar
{
public:
    // What a window needs from its surroundings; the application uses the defaults, tests
    // replace them.
    struct Options
    {
        bool startUsageLogs = true;
        HidSequenceManager* engine = nullptr;    // nullptr: the application's engine
        std::function<void()> requestQuit;       // empty: the application's systemRequestedQuit()
        EngineShutdown::Limits engineStopLimits; // the close's stop of the engine's threads
    };

    // The step that ends the constructor: signs the stored user in, or opens the login form.
    using SignInStep = std::function<void (MainContentComponent&)>;

    explicit MainWindow (const juce::String& name);
    MainWindow (const juce::String& name, Options options);
    ~MainWindow() override;

    //==============================================================================
    void closeButtonPressed() override;
    // Shown, activated again, or given the focus itself by the platform's focus event: the
    // keyboard focus goes on to the content, so that the tab keys work without a click into the
    // window first.
    void activeWindowStatusChanged() override;
    void focusGained (FocusChangeType cause) override;
    void setAppName (const juce::String& suffix) override;

    MainContentComponent* getMainContent() const noexcept { return m_pContent; }
    SaveLogThread* getLogWriter() const noexcept { return m_pSaveLogThread.get(); }
    const juce::String& getBaseTitle() const noexcept { return m_baseTitle; }

    // Replaces the stored sign-in step (empty: nobody is signed in at start). Set before the
    // window is built.
    static void setStoredSignInStep (SignInStep step);
    static bool hasStoredSignInStep() { return static_cast<bool> (s_storedSignInStep); }

private:
    void startUsageLogs();
    void stopUsageLogs();
    void requestQuit();
    void giveContentTheFocus();

    juce::String m_baseTitle;
    MainContentComponent* m_pContent = nullptr; // owned by the window as its content
    infra::MessageThreadTaskBox m_taskBox;
    std::unique_ptr<SaveLogThread> m_pSaveLogThread;
    Options m_options;
    juce::Component::SafePointer<MainWindow> m_self;

    static SignInStep s_storedSignInStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
