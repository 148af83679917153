#include "app/MainContentComponent.h"

#include "widgets/MessageThreadRepost.h"

#include "app/MainWindow.h"
#include "widgets/AppAlertWindow.h"
#include "widgets/TabBar.h"
#include "widgets/TransientOwner.h"
#include "infra/AppConfig.h"
#include "infra/AsyncTaskWithArgs.h"
#include "infra/MachineId.h"
#include "online/InformationComponent.h"
#include "online/LoginComponent.h"
#include "online/LoginWindow.h"
#include "online/service/AnnouncementService.h"
#include "online/service/BackgroundRequest.h"
#include "online/service/NoticeSetting.h"
#include "online/service/StoredCredential.h"
#include "protocol/SequenceCommand.h"
#include "screens/ChordsetView.h"
#include "screens/PatternView.h"
#include "screens/ProjectView.h"
#include "screens/SettingView.h"
#include "usagelog/LogSender.h"
#include "usagelog/UserInfo.h"

#include <algorithm>
#include <tuple>

juce::String MainContentComponent::session_id;
bool MainContentComponent::_connected_log_flg = false;

namespace
{

juce::String communicationError (int result)
{
    // Pads to four places: result 7 reads "Communication Error (0007)".
    return "Communication Error (" + juce::String::formatted ("%04d", result) + ")";
}

void recordConnectionEvent (eLogId id)
{
    LogSender::getInstance()->ManagerEntryLog (id, LogSender::kOwnLogVersion, 0, 0, {}, {});
}
} // namespace

//==============================================================================
FlashingMessage& MainContentComponent::getMainStatusMessage()
{
    // Never freed: screens and timers may still set it while the window goes.
    static auto* status = new FlashingMessage();
    return *status;
}

UserInfo* MainContentComponent::getUserInfoInstance()
{
    static UserInfo* const record = []
    {
        auto* info = new UserInfo();
        // Runs once, inside the static's initialisation, so the log sender knows the record before
        // any caller receives it.
        LogSender::setUserInfo (info);
        return info;
    }();
    return record;
}

//==============================================================================
MainContentComponent::MainContentComponent (MainWindow* owner, HidSequenceManager* engine)
    : ViewDispatcher ("MainContentComponent"), m_pOwner (owner),
      m_pEngine (engine != nullptr ? engine : HidSequenceManager::getInstance())
{
    m_self = this;
    setWantsKeyboardFocus (true);

    session_id = LogSender::makeSessionId();
    LogSender::setSessionId (session_id);
    getUserInfoInstance();

    m_pLogoutButton = std::make_unique<juce::TextButton> ("button_logout");
    m_pLogoutButton->setButtonText ("Logout");
    m_pLogoutButton->addListener (this);
    m_pLogoutButton->setWantsKeyboardFocus (false);
    m_pLogoutButton->setMouseClickGrabsKeyboardFocus (false);
    addChildComponent (m_pLogoutButton.get());

    m_pUserLabel = std::make_unique<juce::Label> ("label_userInfo", juce::String());
    addChildComponent (m_pUserLabel.get());

    m_pTooltips = std::make_unique<HoverTooltips> (*this, kTooltipDelayMs);

    setBar (std::make_unique<TabBar> (1, this));

    buildScreens();

    m_pLed = std::make_unique<Led>();
    addAndMakeVisible (m_pLed.get());

    getMainStatusMessage().addActionListener (this);
    m_pEngine->addListener (this);

    setSize (kWidth, kHeight);

    createMachineIdFile();
}

MainContentComponent::~MainContentComponent()
{
    // First of all: no engine call may reach this object once it starts going. removeListener
    // returns only when no call to it is running on the engine's thread.
    HidSequenceManager::removeListenerFromAllEngines (this);
    getMainStatusMessage().removeActionListener (this);

    // Running fetches are cancelled and their answers dropped.
    m_pInformationFetch.reset();
    m_droppedFetches.clear();
    m_pLed.reset();
    m_launchOptions.content.reset();
    m_pTooltips.reset();
    m_pUserLabel.reset();
    if (m_pLogoutButton != nullptr)
        m_pLogoutButton->removeListener (this);
    m_pLogoutButton.reset();
    m_pLogoutConfirmWindow.reset();
}

void MainContentComponent::buildScreens()
{
    // The screens, in tab order; the first is the default view and becomes active at once.
    ItemView::Services services;
    services.engine = m_pEngine;
    services.setStatusMessage = [] (const juce::String& text)
    { getMainStatusMessage().setMessage (text); };
    addView (new ProjectView (services), "PROJECT", true);
    addView (new ChordsetView (services), "CHORDSET", false);
    addView (new PatternView (*m_pEngine, [] (const juce::String& text)
                              { getMainStatusMessage().setMessage (text); }),
             "PATTERN", false);
    addView (new SettingView ([] (const juce::String& text)
                              { getMainStatusMessage().setMessage (text); }),
             "ABOUT", false);
}

void MainContentComponent::createMachineIdFile()
{
    infra::MachineId::readOrCreate();
}

//==============================================================================
void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    g.setFont (10.0f);

    if (m_pLed != nullptr)
    {
        const auto area = getConnectionTextArea();
        const bool connected = isConnectedAndSignedIn();

        // The light shows what the text shows: a state that changed without a word to this
        // component (the engine's flag before its connection call arrives) is brought to both.
        if (m_pLed->getState() != connected)
        {
            m_pLed->setState (connected);
            m_pLed->repaint();
            repaint (area);
        }

        // The event is recorded by the paint that draws the new text, not by one that paints
        // another part of the window (the light alone) and leaves the old text on the screen.
        const bool drawsText = g.clipRegionIntersects (area);
        if (connected)
        {
            g.setColour (juce::Colour (0xffffffff));
            g.drawText ("Connected", area, juce::Justification::centredLeft, true);
            if (drawsText && !_connected_log_flg)
            {
                _connected_log_flg = true;
                recordConnectionEvent (kLogConnect);
            }
        }
        else
        {
            g.setColour (juce::Colour (kGreyTextColour));
            g.drawText ("Not Connected", area, juce::Justification::centredLeft, true);
            if (drawsText && _connected_log_flg)
            {
                _connected_log_flg = false;
                recordConnectionEvent (kLogDisconnect);
            }
        }
    }

    auto& status = getMainStatusMessage();
    g.setColour (juce::Colours::white);
    g.drawText (status.isMessageVisible() ? status.getMessage() : juce::String(),
                juce::Rectangle<int> (getWidth() - 500, getHeight() - 20, 490, 20),
                juce::Justification::centredRight, true);

    if (m_pUserLabel != nullptr)
        m_pUserLabel->setColour (juce::Label::textColourId, juce::Colour (kGreyTextColour));
}

void MainContentComponent::resized()
{
    ViewDispatcher::resized();

    // Positions count from the right edge: at width 835 the label starts at 535, the logout button
    // at 645 and the light at 730.
    const int w = getWidth();
    if (m_pLed != nullptr)
        m_pLed->setBounds (w - 105, 21, 10, 10);
    if (m_pLogoutButton != nullptr)
        m_pLogoutButton->setBounds (w - 190, 10, 80, 24);
    if (m_pUserLabel != nullptr)
        m_pUserLabel->setBounds (w - 300, 10, 80, 24);
}

void MainContentComponent::timerCallback()
{
    // Replaces the dispatcher's cycle ticks: the timer keeps its 500 ms period. A version request
    // that failed is repeated (the engine spaces the retries), so the log import is not lost for
    // the whole connection.
    m_pEngine->requestVersionIfUnknown();

    if (m_pEngine->m_isConnected.load() &&
        m_pEngine->m_deviceVersion.load() >= kMinLogFirmwareVersion &&
        getUserInfoInstance()->isLoggedIn())
        m_pEngine->requestImportLog();
}

void MainContentComponent::actionListenerCallback (const juce::String&)
{
    // The message text is ignored, since paint() reads the current text and flag from the status
    // line itself.
    repaint();
}

void MainContentComponent::buttonClicked (juce::Button* button)
{
    if (button == m_pLogoutButton.get())
        onLogOutButton();
}

//==============================================================================
void MainContentComponent::signInWithStoredCredential (MainContentComponent& content)
{
    auto* user = getUserInfoInstance();
    (void)online::StoredCredential().read (*user);
    const auto uid = user->getUid();
    const auto email = user->getEmail();
    if (uid.isNotEmpty() && email.isNotEmpty())
        content.onLoginProcedure (uid, email);
    else
        content.showLoginForm();
}

void MainContentComponent::showLoginForm()
{
    auto* form = LoginWindow::createLoginForm (m_launchOptions, getUserInfoInstance());
    m_loginWindow = form;
    form->enterModalState (true,
                           juce::ModalCallbackFunction::create (
                               [self = m_self] (int result)
                               {
                                   if (self != nullptr)
                                       self->loginFormClosed (result);
                               }),
                           true);

    if (online::NoticeSetting().shouldShowNotice())
        LoginWindow::ShowLoginInformation();
}

void MainContentComponent::loginFormClosed (int result)
{
    auto* user = getUserInfoInstance();
    if (result == LoginComponent::kResultLogin)
    {
        onLoginProcedure (user->getUid(), user->getEmail());
    }
    else if (result == LoginComponent::kResultAppClose)
    {
        if (m_pOwner != nullptr)
            m_pOwner->closeButtonPressed();
    }
    else if (isShowing() && !user->isLoggedIn())
    {
        // Closed by the window manager: nobody may use the window signed out. A hidden window
        // (the application closing) opens nothing.
        juce::MessageManager::callAsync (
            [self = m_self]
            {
                if (self != nullptr && self->isShowing() && !getUserInfoInstance()->isLoggedIn() &&
                    self->m_loginWindow == nullptr)
                    self->showLoginForm();
            });
    }
}

void MainContentComponent::onLoginProcedure (juce::String, juce::String)
{
    auto* user = getUserInfoInstance();
    const auto uid = user->getUid();
    const auto email = user->getEmail();

    user->setLoggedIn (true);
    m_pLogoutButton->setVisible (true);
    m_pUserLabel->setText (email, juce::dontSendNotification);
    m_pUserLabel->setTooltip (email);
    m_pUserLabel->setVisible (true);

    online::StoredCredential().write (uid, email);
    LogSender::getInstance()->ManagerEntryLog (kLogLogin, LogSender::kOwnLogVersion, 0, 0, {}, {});
    updateConnectionLight();

    // The announcements are asked for on a worker; the page shows only when something is new.
    // The fetch belongs to this sign-in: one still running for an earlier sign-in is dropped.
    m_launchOptions.dialogTitle = "Information";
    m_launchOptions.dialogBackgroundColour = juce::Colours::white;
    dropInformationFetch();
    m_pInformationFetch = std::make_unique<online::BackgroundRequest> ("signInInfoFetch");
    auto result = std::make_shared<online::AnnouncementService::FetchResult>();
    (void)m_pInformationFetch->start (
        [result, base = infra::AppConfig::get().announcementEndpoint,
         file = online::AnnouncementService::defaultLastUpdateFile()] (online::HttpClient& client)
        { *result = online::AnnouncementService::fetch (client, base, file); },
        [this, fetch = m_pInformationFetch.get(), result]
        {
            if (fetch != m_pInformationFetch.get())
            {
                // A dropped fetch: its answer is thrown away, the object goes once this
                // completion has returned.
                juce::MessageManager::callAsync (
                    [self = m_self]
                    {
                        if (self != nullptr)
                            self->deleteEndedFetches();
                    });
                return;
            }
            if (!result->ok || !result->hasNew || !getUserInfoInstance()->isLoggedIn())
                return;
            auto page = std::make_unique<InformationComponent>();
            page->setReplies (result->replies);
            page->setTitleAndMessage();
            InformationComponent::showInDialog (std::move (page), m_launchOptions);
        });
}

void MainContentComponent::dropInformationFetch()
{
    deleteEndedFetches();
    if (m_pInformationFetch == nullptr)
        return;

    m_pInformationFetch->cancel();
    if (m_pInformationFetch->isBusy())
        m_droppedFetches.push_back (std::move (m_pInformationFetch));
    m_pInformationFetch.reset();
}

void MainContentComponent::deleteEndedFetches()
{
    auto& dropped = m_droppedFetches;
    dropped.erase (std::remove_if (dropped.begin(), dropped.end(),
                                   [] (const auto& fetch) { return !fetch->isBusy(); }),
                   dropped.end());
}

bool MainContentComponent::isFetchingInformation() const noexcept
{
    if (m_pInformationFetch != nullptr && m_pInformationFetch->isBusy())
        return true;
    return std::any_of (m_droppedFetches.begin(), m_droppedFetches.end(),
                        [] (const auto& fetch) { return fetch->isBusy(); });
}

void MainContentComponent::onLogOutButton()
{
    if (getUserInfoInstance()->getEmail().isEmpty())
        return;

    auto window =
        std::make_unique<juce::AlertWindow> ("Are you sure you want to log out?", juce::String(),
                                             juce::MessageBoxIconType::QuestionIcon);
    TransientOwner::follow (*window);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    m_pLogoutConfirmWindow = std::move (window);
    m_pLogoutConfirmWindow->enterModalState (true,
                                             juce::ModalCallbackFunction::create (
                                                 [self = m_self] (int result)
                                                 {
                                                     if (self != nullptr)
                                                         self->logoutConfirmed (result);
                                                 }),
                                             false);
}

void MainContentComponent::logoutConfirmed (int result)
{
    if (result == 1)
    {
        auto* user = getUserInfoInstance();
        user->setLoggedIn (false);
        dropInformationFetch(); // the page of the sign-in that ends never opens
        goToDefaultView();
        user->setEmail ({});
        online::StoredCredential().remove();
        m_pLogoutButton->setVisible (false);
        m_pUserLabel->setVisible (false);
        showLoginForm();
        updateConnectionLight(); // off: nobody is signed in
        repaint();
    }

    if (m_pLogoutConfirmWindow != nullptr)
    {
        m_pLogoutConfirmWindow->exitModalState (result);
        m_pLogoutConfirmWindow->setVisible (false);
    }
}

bool MainContentComponent::isConnectedAndSignedIn() const
{
    return m_pEngine->m_isConnected.load() && getUserInfoInstance()->isLoggedIn();
}

juce::Rectangle<int> MainContentComponent::getConnectionTextArea() const
{
    return {getWidth() - 90, 16, 80, 20};
}

void MainContentComponent::updateConnectionLight()
{
    if (m_pLed == nullptr)
        return;
    m_pLed->setState (isConnectedAndSignedIn());
    m_pLed->repaint();
    // The text beside the light is drawn by this component: it changes with the light.
    repaint (getConnectionTextArea());
}

//==============================================================================
template <class... Args>
bool MainContentComponent::postedToMessageThread (void (MainContentComponent::*operation) (Args...),
                                                  Args... args)
{
    return widgets::repostedToMessageThread (m_taskBox, m_self, operation, args...);
}

void MainContentComponent::connectionChanged()
{
    if (postedToMessageThread (&MainContentComponent::connectionChanged))
        return;

    const bool connected = m_pEngine->m_isConnected.load();
    updateConnectionLight();
    if (connected)
        m_pEngine->requestGetVersionInfo();
    repaint();
}

void MainContentComponent::sendErrorOccurred (unsigned char command,
                                              HidDeviceManager::eResult result)
{
    if (postedToMessageThread (&MainContentComponent::sendErrorOccurred, command, result))
        return;

    showErrorMessage (command, result);
}

void MainContentComponent::receiveErrorOccurred (unsigned char command,
                                                 HidDeviceManager::eResult result)
{
    if (postedToMessageThread (&MainContentComponent::receiveErrorOccurred, command, result))
        return;

    showErrorMessage (command, result);
}

void MainContentComponent::getVersionInfoResponsed (int result)
{
    if (postedToMessageThread (&MainContentComponent::getVersionInfoResponsed, result))
        return;

    if (result == HidSequenceManager::kSequenceChordsetTimeout)
        AppAlertWindow::showOkBox (
            {AppAlertWindow::kIconWarning, {}, "Please upgrade the firmware of Morlaine."});
}

//==============================================================================
void MainContentComponent::showErrorMessage (unsigned char command,
                                             HidDeviceManager::eResult result)
{
    const auto text = communicationError ((int)result);
    // Capturing text by reference is enough because the lambda is called only within this method.
    auto box = [&text] (const juce::String& title) {
        AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, title, text});
    };

    // For example, command 0x01 with result 12 opens a box titled "Delete Project" reading
    // "Communication Error (0012)"; command 0x03 shows the same text without a title.
    switch (command)
    {
    case 0x00:
        // The text keeps blinking until another setMessage() replaces or clears it; nothing in
        // this method does so after a later success.
        getMainStatusMessage().setMessage ("Get Project Info | " + text);
        break;
    case 0x01:
        box ("Delete Project");
        break;
    case 0x02:
        box ("Rename Project");
        break;
    case 0x03:
    case 0x04:
    case 0x05:
        box ({});
        break;
    case 0x30:
        getMainStatusMessage().setMessage ("Get Pattern Info | " + text);
        break;
    case 0x31:
    case 0x32:
    case 0x33:
        box ({});
        break;
    // A failed chordset action is shown like a failed project action; before, it showed
    // nothing and its progress window closed as if it had worked.
    case 0x51:
        box ("Delete Chordset");
        break;
    case 0x52:
        box ("Rename Chordset");
        break;
    case 0x53:
    case 0x54:
    case 0x55:
        box ({});
        break;
    case 0x80:
        box ({});
        break;
    // The chordset information poll, the firmware version and the device log stay silent.
    default:
        break;
    }
}
