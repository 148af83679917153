// MainContentComponent: the whole content of the main window, 835 by 410.
//
// A view dispatcher holding the tab bar and the four screens, plus the shell's own pieces around
// them: the connection text ("Connected" / "Not Connected") and light, the status line at the
// bottom, the logout button and the signed-in user's label. It listens to the protocol engine for
// the connection state, transport errors and the chordset time-out, and every 500 ms decides
// whether to read the instrument's log (connected, firmware 0x1300 or later, signed in).
//
// Owns its children (light, buttons, label, tooltip window, tab bar, screens). The status line
// (getMainStatusMessage) and the signed-in user record (getUserInfoInstance) are process-wide and
// outlive it.
//
// Threads: everything runs on the message thread. The engine calls the four listener operations
// on its own thread; each is then re-posted to this component's message-thread task box. A posted
// call holds only a weak reference, so one that arrives after the component has gone does
// nothing. The destructor unregisters from the engine before anything else goes.
#pragma once

#include "app/FlashingMessage.h"
#include "app/Led.h"
#include "widgets/HoverTooltips.h"
#include "widgets/QueuedXEvents.h"
#include "widgets/ViewDispatcher.h"
#include "hid/HidDeviceManager.h"
#include "infra/MessageThreadTaskBox.h"
#include "protocol/HidSequenceManager.h"
#include "protocol/HidSequenceManagerListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MainWindow;
class UserInfo;

namespace online
{
class BackgroundRequest;
}

class MainContentComponent : public ViewDispatcher,
                             public juce::ActionListener,
                             public HidSequenceManagerListener,
                             public juce::Button::Listener
{
public:
    static constexpr int kWidth = 835;
    static constexpr int kHeight = 410;
    static constexpr int kLogImportPeriodMs = 500;
    static constexpr juce::uint16 kMinLogFirmwareVersion = 0x1300;
    static constexpr juce::uint32 kBackgroundColour = 0xff191919;
    static constexpr juce::uint32 kGreyTextColour = 0xff969696;
    static constexpr int kTooltipDelayMs = 700;

    // engine: the protocol engine to listen to and ask (nullptr: the application's engine).
    explicit MainContentComponent (MainWindow* owner, HidSequenceManager* engine = nullptr);
    ~MainContentComponent() override;

    //==============================================================================
    // The run's session id: 32 lower-case hexadecimal digits, made when the component is built.
    static juce::String session_id;

    // The one status line of the process (created on first use, never freed).
    static FlashingMessage& getMainStatusMessage();

    // The signed-in user record (created on first use, never freed; the usage logs read it too).
    static UserInfo* getUserInfoInstance();

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button* button) override;

    // HidSequenceManagerListener
    void connectionChanged() override;
    void sendErrorOccurred (unsigned char command, HidDeviceManager::eResult result) override;
    void receiveErrorOccurred (unsigned char command, HidDeviceManager::eResult result) override;
    void getVersionInfoResponsed (int result) override;

    //==============================================================================
    // Shows a transport failure of a command as the table of the application's errors says: on
    // the status line for the information polls, in a warning box for user actions, not at all
    // for the chordset information poll, the firmware version and the device log.
    void showErrorMessage (unsigned char command, HidDeviceManager::eResult result);

    // Sets the light on when the instrument is connected and a user is signed in, off otherwise,
    // and repaints it and the text beside it, "Connected" or "Not Connected" (connection changes,
    // sign-in and logout). The two always show the same state; events 201 and 202 are recorded
    // by the paint that draws the changed text.
    void updateConnectionLight();
    bool isConnectedAndSignedIn() const;
    // Where the connection text is drawn, in this component.
    juce::Rectangle<int> getConnectionTextArea() const;

    // Stops the 500 ms device-log check for good. The window's close calls it before the usage-log
    // writer stops, so that no device-log line is recorded after the writer has gone.
    void stopDeviceLogCheck() { stopDispatcherTimer(); }

    //==============================================================================
    // Sign-in. showLoginForm opens the modal "Login Form" (and the account notice on top unless
    // it was turned off); a close of the form other than Login or "App Close" (the window
    // manager's) opens it again while the window is shown. onLoginProcedure completes a sign-in
    // whose account id and e-mail are already in the user record: flag, logout button, user
    // label, stored credential, event 219, light and text, then the Information page when
    // something is new (fetched on a worker; every sign-in fetches for itself, and a logout or
    // the next sign-in throws the earlier fetch's answer away). onLogOutButton asks "Are you sure
    // you want to log out?" and, on OK, signs out, deletes the stored credential and opens the
    // form again.
    void showLoginForm();
    void onLoginProcedure (juce::String uid, juce::String email);
    void onLogOutButton();

    // The stored sign-in step that ends the main window's constructor: a stored credential that
    // verifies signs the user in, otherwise the login form opens.
    static void signInWithStoredCredential (MainContentComponent& content);

    // Whether an announcement fetch that followed a sign-in is still running (also one that a
    // logout or a later sign-in dropped, until it has ended).
    bool isFetchingInformation() const noexcept;

    //==============================================================================
    MainWindow* getMainWindow() const noexcept { return m_pOwner; }
    HidSequenceManager& getEngine() const noexcept { return *m_pEngine; }
    Led* getLed() const noexcept { return m_pLed.get(); }
    juce::TextButton* getLogoutButton() const noexcept { return m_pLogoutButton.get(); }
    juce::Label* getUserLabel() const noexcept { return m_pUserLabel.get(); }
    juce::DialogWindow::LaunchOptions& getLaunchOptions() noexcept { return m_launchOptions; }

    // The login form window (not owned; empty until one exists and after the framework deleted
    // it). The main window hides it when the window closes.
    juce::Component::SafePointer<juce::DialogWindow> m_loginWindow;

    // Whether the last connection event recorded was 201 (connected).
    static bool _connected_log_flg;

private:
    void buildScreens();
    void loginFormClosed (int result);
    void logoutConfirmed (int result);
    void createMachineIdFile();

    // On another thread: posts a task that calls the same operation with the same arguments on
    // the message thread (holding only a weak reference to this component) and returns true. On
    // the message thread: returns false, and the caller goes on with its work.
    template <class... Args>
    bool postedToMessageThread (void (MainContentComponent::*operation) (Args...), Args... args);

    infra::MessageThreadTaskBox m_taskBox;
    std::unique_ptr<Led> m_pLed;
    std::unique_ptr<juce::AlertWindow> m_pLogoutConfirmWindow;
    std::unique_ptr<juce::TextButton> m_pLogoutButton;
    std::unique_ptr<juce::Label> m_pUserLabel;
    std::unique_ptr<HoverTooltips> m_pTooltips; // the tooltip window, while the pointer is over us
    // Dispatches X events that Xlib read but nobody would (the Expose events under a window that
    // closed): without it, a closed dialog stays painted over the window.
    QueuedXEvents m_queuedXEvents{*this};
    MainWindow* m_pOwner;
    juce::DialogWindow::LaunchOptions m_launchOptions;

    HidSequenceManager* m_pEngine;
    // The announcement fetch of the current sign-in. A fetch belongs to the sign-in that started
    // it: a logout or the next sign-in cancels it and moves it to the dropped ones, whose answers
    // are thrown away and which are deleted once they have ended (never waited for).
    std::unique_ptr<online::BackgroundRequest> m_pInformationFetch;
    std::vector<std::unique_ptr<online::BackgroundRequest>> m_droppedFetches;
    void dropInformationFetch();
    void deleteEndedFetches();
    // Made on the message thread in the constructor, so that tasks posted from the engine's
    // thread only copy an existing weak reference.
    juce::Component::SafePointer<MainContentComponent> m_self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
