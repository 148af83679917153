// The sign-in in the shell: the stored credential at start, the login form against the loopback
// fixture as the identity and announcement services, the window manager's close, App Close,
// logout, and closing the window while a request runs.
#include "SignInFixture.h"
#include "widgets/TransientOwner.h"
#include "x/XScreen.h"

using signintest::findAlert;
using signintest::findDialog;
using signintest::SignIn;

TEST_F (SignIn, AStoredCredentialSignsInAtStartWithoutTheNetwork)
{
    auto config = infra::AppConfig::get();
    config.announcementEndpoint = "http://127.0.0.1:" + juce::String (HttpFixture::closedPort());
    infra::AppConfig::setForTesting (config);
    store.write ("uid-s", "stored@example.invalid");
    const auto before = store.credentialFile().loadFileAsString();

    auto& w = makeWindow();
    auto* user = MainContentComponent::getUserInfoInstance();
    EXPECT_TRUE (user->isLoggedIn());
    EXPECT_EQ (user->getUid(), "uid-s");
    EXPECT_EQ (user->getEmail(), "stored@example.invalid");
    EXPECT_EQ (w.getMainContent()->m_loginWindow, nullptr);
    EXPECT_TRUE (w.getMainContent()->getLogoutButton()->isVisible());
    EXPECT_EQ (w.getMainContent()->getUserLabel()->getText(), "stored@example.invalid");
    EXPECT_EQ (w.getMainContent()->getUserLabel()->getTooltip(), "stored@example.invalid");
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({219}));
    EXPECT_EQ (store.credentialFile().loadFileAsString(), before); // written again, same bytes

    // The announcement service is down: nothing is shown, nothing is reported.
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return !w.getMainContent()->isFetchingInformation(); }, 20000));
    pumpMessagesFor (100);
    EXPECT_EQ (findDialog ("Information"), nullptr);
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (SignIn, ADamagedCredentialOpensTheFormAndStaysAsItWas)
{
    store.write ("uid-s", "stored@example.invalid");
    const auto damaged = store.credentialFile().loadFileAsString() + "\n";
    ASSERT_TRUE (
        store.credentialFile().replaceWithData (damaged.toRawUTF8(), damaged.getNumBytesAsUTF8()));

    auto& w = makeWindow();
    auto* dialog = w.getMainContent()->m_loginWindow.getComponent();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Login Form");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_FALSE (MainContentComponent::getUserInfoInstance()->isLoggedIn());
    EXPECT_FALSE (w.getMainContent()->getLogoutButton()->isVisible());
    EXPECT_TRUE (queuedEventIds().isEmpty());
    EXPECT_EQ (store.credentialFile().loadFileAsString(), damaged);
}

TEST_F (SignIn, TheFormSignsInAgainstTheServiceAndShowsWhatIsNew)
{
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"uid-typed"})"));
    serveAnnouncements ("2030-01-01T00:00:00");

    auto& w = makeWindow();
    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    form->getEmailEditor().setText ("typed@example.invalid");
    form->getPasswordEditor().setText ("secret pw");
    form->getLoginButton().triggerClick();

    auto* user = MainContentComponent::getUserInfoInstance();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return user->isLoggedIn(); }, 20000));
    EXPECT_EQ (user->getUid(), "uid-typed");
    EXPECT_EQ (user->getEmail(), "typed@example.invalid");
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({219}));
    juce::String uid, email;
    EXPECT_TRUE (store.read (uid, email));
    EXPECT_EQ (uid, "uid-typed");

    ASSERT_TRUE (pumpMessagesUntil ([&] { return findDialog ("Information") != nullptr; }, 20000));
    EXPECT_EQ (server.requests()[0].queryParameter ("password"), "secret pw");
    EXPECT_EQ (server.requestCount(), 5u); // the login, then the four documents
}

TEST_F (SignIn, NothingNewShowsNoPage)
{
    const auto stored = online::AnnouncementService::defaultLastUpdateFile();
    ASSERT_TRUE (stored.replaceWithText ("2030-01-01T00:00:00"));
    serveAnnouncements ("2024-01-01T00:00:00");
    store.write ("uid-s", "stored@example.invalid");
    auto& w = makeWindow();
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return !w.getMainContent()->isFetchingInformation(); }, 20000));
    EXPECT_EQ (server.requestCount(), 4u);
    pumpMessagesFor (100);
    EXPECT_EQ (findDialog ("Information"), nullptr);
}

TEST_F (SignIn, TheWindowManagersCloseOpensTheFormAgainButClosingTheWindowDoesNot)
{
    auto& w = makeWindow();
    juce::Component::SafePointer<juce::DialogWindow> first (w.getMainContent()->m_loginWindow);
    ASSERT_NE (first, nullptr);

    first->userTriedToCloseWindow(); // what a window manager's close (Alt+F4) does
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            auto* now = w.getMainContent()->m_loginWindow.getComponent();
            return first == nullptr && now != nullptr && now->isCurrentlyModal();
        },
        5000));
    EXPECT_FALSE (MainContentComponent::getUserInfoInstance()->isLoggedIn());
    EXPECT_EQ (quitRequests, 0);

    // The application's own close hides the form and opens nothing.
    w.closeButtonPressed();
    pumpMessagesFor (200);
    EXPECT_EQ (findDialog ("Login Form"), nullptr);
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (SignIn, AppCloseClosesTheApplication)
{
    auto& w = makeWindow();
    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    form->getCloseButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return quitRequests == 1; }, 5000));
    EXPECT_FALSE (w.isVisible());
}

TEST_F (SignIn, TheNoticeComesWithTheFormUntilItIsTurnedOff)
{
    online::NoticeSetting().file().deleteFile();
    auto& w = makeWindow();
    auto* form = w.getMainContent()->m_loginWindow.getComponent();
    ASSERT_NE (form, nullptr);
    auto* notice = findAlert ("Information");
    ASSERT_NE (notice, nullptr);
    // A window manager keeps the notice above the form and the form above the main window.
    EXPECT_EQ (TransientOwner::transientForOf (*form), TransientOwner::nativeWindowOf (w));
    EXPECT_EQ (TransientOwner::transientForOf (*notice), TransientOwner::nativeWindowOf (*form));
}

TEST_F (SignIn, LogoutAsksThenSignsOutKeepsTheAccountIdAndOpensTheForm)
{
    auto config = infra::AppConfig::get();
    config.announcementEndpoint = "http://127.0.0.1:" + juce::String (HttpFixture::closedPort());
    infra::AppConfig::setForTesting (config);
    store.write ("uid-s", "stored@example.invalid");
    auto& w = makeWindow();
    auto* content = w.getMainContent();
    ASSERT_TRUE (MainContentComponent::getUserInfoInstance()->isLoggedIn());
    ASSERT_TRUE (content->goToView (juce::Identifier ("SettingView")));

    for (int answer : {0, 1})
    {
        SCOPED_TRACE (answer);
        content->getLogoutButton()->triggerClick();
        juce::AlertWindow* confirm = nullptr;
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return (confirm = findAlert ("Are you sure you want to log out?")) != nullptr; },
            5000));
        EXPECT_EQ (confirm->getNumButtons(), 2);
        EXPECT_EQ (TransientOwner::transientForOf (*confirm), TransientOwner::nativeWindowOf (w));
        confirm->exitModalState (answer);
        pumpMessagesFor (100);
    }

    auto* user = MainContentComponent::getUserInfoInstance();
    EXPECT_FALSE (user->isLoggedIn());
    EXPECT_EQ (user->getEmail(), "");
    EXPECT_EQ (user->getUid(), "uid-s"); // events after a logout still carry it
    EXPECT_FALSE (store.credentialFile().exists());
    EXPECT_TRUE (store.folder().isDirectory());
    EXPECT_FALSE (content->getLogoutButton()->isVisible());
    EXPECT_FALSE (content->getUserLabel()->isVisible());
    EXPECT_EQ (content->getActiveViewID().toString(), "ProjectView");
    EXPECT_NE (content->m_loginWindow, nullptr);

    // Nobody signed in: the button does nothing.
    content->onLogOutButton();
    pumpMessagesFor (50);
    EXPECT_EQ (findAlert ("Are you sure you want to log out?"), nullptr);
}

TEST_F (SignIn, ClosingTheWindowWhileTheLoginRunsNeitherHangsNorAnswersLater)
{
    server.setReply ("GET", "/accounts.login", HttpReply::hang());
    auto& w = makeWindow();
    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    form->getEmailEditor().setText ("a@example.invalid");
    form->getPasswordEditor().setText ("pw");
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestCount() >= 1; }, 5000));

    const auto started = juce::Time::getMillisecondCounter();
    w.closeButtonPressed();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessagesFor (50);
    window.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    server.releaseHeldConnections();
    pumpMessagesFor (200);
    EXPECT_FALSE (MainContentComponent::getUserInfoInstance()->isLoggedIn());
    EXPECT_TRUE (boxes.boxes().empty());
}

TEST_F (SignIn, WhatEachIdentityReplyLeavesBehind)
{
    struct Case
    {
        const char* what;
        HttpReply reply;
        bool signedIn;
        const char* uid;
        bool credentialSignsInNextTime;
        const char* message;
    };
    const Case cases[] = {
        {"UID text", HttpReply::json (R"({"UID":"abc"})"), true, "abc", true, nullptr},
        {"UID number", HttpReply::json (R"({"UID":42})"), true, "42", true, nullptr},
        {"UID empty", HttpReply::json (R"({"UID":""})"), true, "", false, nullptr},
        {"no UID", HttpReply::json (R"({"errorCode":403042})"), false, "kept", false,
         "Incorrect email or password."},
        {"not JSON", HttpReply::status200 ("oops"), false, "kept", false,
         "Incorrect email or password."},
        {"empty body", HttpReply::status200(), false, "kept", false, "Connection error."},
    };
    auto config = infra::AppConfig::get();
    config.announcementEndpoint = "http://127.0.0.1:" + juce::String (HttpFixture::closedPort());
    infra::AppConfig::setForTesting (config);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        store.remove();
        SaveLogThread::clearQueue();
        boxes.clear();
        auto* user = MainContentComponent::getUserInfoInstance();
        user->logOut();
        user->setUid ("kept");
        server.setReply ("GET", "/accounts.login", c.reply);

        auto& w = makeWindow();
        auto* form = loginForm (w);
        ASSERT_NE (form, nullptr);
        form->getEmailEditor().setText ("a@example.invalid");
        form->getPasswordEditor().setText ("pw");
        form->getLoginButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return user->isLoggedIn() || !boxes.boxes().empty(); }, 20000));

        EXPECT_EQ (user->isLoggedIn(), c.signedIn);
        EXPECT_EQ (user->getUid(), c.uid);
        EXPECT_EQ (queuedEventIds(), c.signedIn ? juce::Array<int> ({219}) : juce::Array<int>());
        EXPECT_EQ (store.credentialFile().exists(), c.signedIn);
        if (c.message != nullptr)
        {
            ASSERT_FALSE (boxes.boxes().empty());
            EXPECT_EQ (boxes.boxes()[0].message, c.message);
        }

        // The next start signs in from the credential only when it holds an account id.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessagesFor (50);
        window.reset();
        user->logOut();
        auto& next = makeWindow();
        EXPECT_EQ (user->isLoggedIn(), c.credentialSignsInNextTime);
        EXPECT_EQ (next.getMainContent()->m_loginWindow != nullptr, !c.credentialSignsInNextTime);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessagesFor (50);
        window.reset();
    }
}

namespace
{
// The first announcement document of each fetch is held until the fixture releases it.
HttpReply heldTopMessages()
{
    auto reply = HttpReply::json (R"({"last_update":"2030-01-01T00:00:00","top_message_info":[]})");
    reply.delayMs = 60000; // answered early by releaseHeldConnections
    return reply;
}

size_t requestsFor (const HttpFixture& server, const char* path)
{
    size_t n = 0;
    for (auto& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

int shownDialogs (const juce::String& title)
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            n += d->getName() == title && d->isVisible() ? 1 : 0;
    return n;
}

// Presses Logout and confirms it.
void logOut (MainContentComponent& content)
{
    content.getLogoutButton()->triggerClick();
    juce::AlertWindow* confirm = nullptr;
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return (confirm = findAlert ("Are you sure you want to log out?")) != nullptr; },
        5000));
    confirm->exitModalState (1);
    ASSERT_TRUE (pumpMessagesUntil (
        [] { return !MainContentComponent::getUserInfoInstance()->isLoggedIn(); }, 5000));
}
} // namespace

TEST_F (SignIn, ALogoutThrowsAwayTheAnswerOfItsSignInsFetch)
{
    serveAnnouncements ("2030-01-01T00:00:00");
    server.setReply ("GET", "/top-messages", heldTopMessages());
    store.write ("uid-s", "stored@example.invalid");
    auto& w = makeWindow();
    auto* content = w.getMainContent();
    ASSERT_TRUE (server.waitForRequests (1, 5000)); // the sign-in's fetch is under way
    ASSERT_TRUE (content->isFetchingInformation());

    logOut (*content);
    ASSERT_NE (findDialog ("Login Form"), nullptr);

    // Whatever the fetch still gets (something new), it gets after its sign-in has ended.
    server.releaseHeldConnections();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !content->isFetchingInformation(); }, 10000));
    EXPECT_EQ (findDialog ("Information"), nullptr);
    EXPECT_NE (findDialog ("Login Form"), nullptr);
}

TEST_F (SignIn, ASignInWhileAnEarlierFetchRunsFetchesForItself)
{
    serveAnnouncements ("2030-01-01T00:00:00");
    server.setReply ("GET", "/top-messages", heldTopMessages());
    store.write ("uid-s", "stored@example.invalid");
    auto& w = makeWindow();
    auto* content = w.getMainContent();
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    logOut (*content);

    // Signed in again through the form while the first fetch is still held: this sign-in's
    // own fetch is answered at once and shows its page.
    serveAnnouncements ("2030-01-01T00:00:00");
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"uid-2"})"));
    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    form->getEmailEditor().setText ("second@example.invalid");
    form->getPasswordEditor().setText ("pw");
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil (
        [] { return MainContentComponent::getUserInfoInstance()->isLoggedIn(); }, 10000));
    ASSERT_TRUE (pumpMessagesUntil ([] { return shownDialogs ("Information") == 1; }, 5000));
    EXPECT_EQ (requestsFor (server, "/top-messages"), 2u);

    // The first fetch's answer, when it comes, opens no second page.
    server.releaseHeldConnections();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !content->isFetchingInformation(); }, 10000));
    EXPECT_EQ (shownDialogs ("Information"), 1);
}

TEST_F (SignIn, TheNoticeStaysAboveTheFormWhenAWindowBehindComesToTheFront)
{
    // On a server without a window manager nothing but the application stacks its windows.
    online::NoticeSetting().file().deleteFile();
    auto& w = makeWindow();
    auto* form = w.getMainContent()->m_loginWindow.getComponent();
    auto* notice = findAlert ("Information");
    ASSERT_NE (form, nullptr);
    ASSERT_NE (notice, nullptr);

    morlaine::test::XScreen screen;
    auto position = [&] (juce::Component& c)
    { return screen.stackingPosition (TransientOwner::nativeWindowOf (c)); };
    auto inOrder = [&]
    { return position (w) < position (*form) && position (*form) < position (*notice); };
    EXPECT_TRUE (pumpMessagesUntil (inOrder, 3000))
        << "main " << position (w) << ", form " << position (*form) << ", notice "
        << position (*notice);

    // What the server's MapNotify or a click makes the framework do with a window behind.
    for (juce::Component* behind : {(juce::Component*)&w, (juce::Component*)form})
    {
        SCOPED_TRACE (behind->getName());
        behind->getPeer()->handleBroughtToFront();
        EXPECT_TRUE (pumpMessagesUntil (inOrder, 3000))
            << "main " << position (w) << ", form " << position (*form) << ", notice "
            << position (*notice);
    }
}
