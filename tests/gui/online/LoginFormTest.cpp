// The login form against the loopback fixture as the identity service, the account notice and
// its setting file.
#include "OnlineGuiSupport.h"
#include "online/LoginComponent.h"
#include "online/LoginWindow.h"
#include "online/service/NoticeSetting.h"
#include "usagelog/UserInfo.h"

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;
using morlaine::test::pumpMessagesUntil;

namespace
{
class LoginForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = LoginWindow::createLoginForm (options, &user);
        window->enterModalState (
            true, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }), true);
        form = dynamic_cast<LoginComponent*> (window->getContentComponent());
        ASSERT_NE (form, nullptr);
    }

    void TearDown() override
    {
        onlinetest::closeAllModals();
        server.releaseHeldConnections();
    }

    void type (const juce::String& email, const juce::String& password)
    {
        form->getEmailEditor().setText (email);
        form->getPasswordEditor().setText (password);
    }

    bool waitForAnswer()
    {
        return pumpMessagesUntil ([&] { return !form->isRequestRunning(); }, 20000);
    }

    HttpFixture server;
    onlinetest::ScopedConfig config{server.baseUrl()};
    AppAlertWindow::ScopedCapture boxes;
    UserInfo user;
    juce::DialogWindow::LaunchOptions options;
    juce::Component::SafePointer<juce::DialogWindow> window;
    LoginComponent* form = nullptr;
    int result = -1;
};
} // namespace

TEST_F (LoginForm, TheWindowAndItsChildrenAreTheFormsOwn)
{
    EXPECT_EQ (window->getName(), "Login Form");
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_FALSE (window->isResizable());
    EXPECT_FALSE (options.escapeKeyTriggersCloseButton);
    EXPECT_EQ (form->getWidth(), 400);
    EXPECT_EQ (form->getHeight(), 250);

    struct Case
    {
        juce::Component* child;
        const char* name;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        {&form->getEmailEditor(), "text_mailAddress", {40, 56, 320, 24}},
        {&form->getPasswordEditor(), "text_password", {40, 104, 320, 24}},
        {&form->getLoginButton(), "button_login", {40, 136, 320, 32}},
        {&form->getRegisterButton(), "button_create", {40, 208, 120, 24}},
        {&form->getCloseButton(), "button_Close", {240, 208, 120, 24}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.child->getName(), c.name);
        EXPECT_EQ (c.child->getBounds(), c.bounds);
    }
    EXPECT_EQ (form->getPasswordEditor().getPasswordCharacter(), (juce::juce_wchar)'*');
    EXPECT_TRUE (form->getLoginButton().isRegisteredForShortcut (
        juce::KeyPress (juce::KeyPress::returnKey)));
    // Return is left to the button's shortcut by both editors.
    EXPECT_FALSE (form->getEmailEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (
        form->getPasswordEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (LoginForm, EmptyFieldsAreRefusedBeforeAnythingIsSent)
{
    struct Case
    {
        const char* email;
        const char* password;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "Please enter your email address."},
        {"", "pw", "Please enter your email address."},
        {"a@example.invalid", "", "Please enter your password."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        boxes.clear();
        type (c.email, c.password);
        form->getLoginButton().triggerClick();
        pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }, 2000);
        ASSERT_EQ (boxes.boxes().size(), 1u);
        EXPECT_EQ (boxes.boxes()[0].title, "Login Error");
        EXPECT_EQ (boxes.boxes()[0].message, c.message);
        EXPECT_EQ (boxes.boxes()[0].iconType, 2);
    }
    EXPECT_EQ (server.requestCount(), 0u);
    EXPECT_EQ (result, -1);
}

TEST_F (LoginForm, ASuccessfulAnswerFillsTheRecordAndEndsTheFormWithOne)
{
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"uid-77"})"));
    type ("  spaced@example.invalid", "pw");
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result != -1; }, 20000));
    EXPECT_EQ (result, LoginComponent::kResultLogin);
    EXPECT_EQ (user.getUid(), "uid-77");
    EXPECT_EQ (user.getEmail(), "  spaced@example.invalid"); // as typed
    EXPECT_FALSE (user.isLoggedIn()); // the sign-in itself completes elsewhere
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window == nullptr; }, 2000));
    EXPECT_TRUE (boxes.boxes().empty());
}

TEST_F (LoginForm, FailuresShowTheirTextAndKeepWhatWasTyped)
{
    struct Case
    {
        const char* what;
        HttpReply reply;
        const char* message;
    };
    const Case cases[] = {
        {"empty", HttpReply::status200(), "Connection error."},
        {"no UID", HttpReply::json (R"({"errorCode":403042})"), "Incorrect email or password."},
        {"not JSON", HttpReply::status200 ("<html>"), "Incorrect email or password."},
    };
    user.setUid ("before");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        boxes.clear();
        server.setReply ("GET", "/accounts.login", c.reply);
        type ("a@example.invalid", "pw");
        form->getLoginButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }, 20000));
        EXPECT_EQ (boxes.boxes()[0].title, "Login Error");
        EXPECT_EQ (boxes.boxes()[0].message, c.message);
        EXPECT_EQ (form->getEmailEditor().getText(), "a@example.invalid");
        EXPECT_EQ (form->getPasswordEditor().getText(), "pw");
        EXPECT_TRUE (form->getLoginButton().isEnabled());
    }
    EXPECT_EQ (user.getUid(), "before");
    EXPECT_EQ (result, -1);

    // The service is gone: no network.
    boxes.clear();
    auto config = infra::AppConfig::get();
    config.loginEndpoint =
        "http://127.0.0.1:" + juce::String (HttpFixture::closedPort()) + "/accounts.login";
    infra::AppConfig::setForTesting (config);
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }, 20000));
    EXPECT_EQ (boxes.boxes()[0].message, "No network connected.");
}

TEST_F (LoginForm, LoginIsDisabledWhileTheRequestRunsAndClosingThenDoesNotWait)
{
    server.setReply ("GET", "/accounts.login", HttpReply::hang());
    type ("a@example.invalid", "pw");
    form->getLoginButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requestCount() >= 1; }, 5000));
    morlaine::test::pumpMessagesFor (50);
    EXPECT_TRUE (form->isRequestRunning());
    EXPECT_FALSE (form->getLoginButton().isEnabled());
    EXPECT_TRUE (window->isCurrentlyModal());

    // A second press while it runs sends nothing more.
    form->getLoginButton().setEnabled (true);
    form->getLoginButton().triggerClick();
    morlaine::test::pumpMessagesFor (100);
    EXPECT_EQ (server.requestCount(), 1u);

    // The form goes while its request hangs: the close returns promptly and nothing answers later.
    const auto started = juce::Time::getMillisecondCounter();
    window->exitModalState (0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window == nullptr; }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    server.releaseHeldConnections();
    morlaine::test::pumpMessagesFor (200);
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_TRUE (user.getUid().isEmpty());
}

TEST_F (LoginForm, RegisterOpensTheConfiguredPageAndAppCloseEndsWithThree)
{
    onlinetest::RecordingOpener opener;
    form->getRegisterButton().triggerClick();
    const auto args = opener.waitForRecord();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], "https://accounts.example.invalid/account/register/");
    EXPECT_TRUE (window->isCurrentlyModal()); // the form stays

    form->getCloseButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result != -1; }, 2000));
    EXPECT_EQ (result, LoginComponent::kResultAppClose);
}

//==============================================================================
TEST (AccountNotice, OkWithATickWritesTheSettingOnceAndWithoutATickNothing)
{
    morlaine::test::ScopedTempFolder folder;
    online::NoticeSetting setting (folder.get());

    struct Case
    {
        bool japaneseTick;
        bool englishTick;
        int result;
        bool written;
    };
    const Case cases[] = {
        {false, false, 1, false},
        {true, false, 0, false},
        {false, true, 1, true},
        {true, false, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.japaneseTick) + juce::String ((int)c.englishTick) +
                      juce::String (c.result));
        setting.file().deleteFile();
        juce::Component::SafePointer<juce::AlertWindow> notice (
            LoginWindow::ShowLoginInformation (folder.get()));
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getName(), "Information");
        ASSERT_EQ (notice->getNumCustomComponents(), 4);
        auto* ja = dynamic_cast<juce::Label*> (notice->getCustomComponent (0));
        auto* jaTick = dynamic_cast<juce::ToggleButton*> (notice->getCustomComponent (1));
        auto* en = dynamic_cast<juce::Label*> (notice->getCustomComponent (2));
        auto* enTick = dynamic_cast<juce::ToggleButton*> (notice->getCustomComponent (3));
        ASSERT_TRUE (ja && jaTick && en && enTick);
        EXPECT_EQ (ja->getText(), LoginWindow::japaneseNoticeText());
        EXPECT_EQ (en->getText(), LoginWindow::englishNoticeText());
        EXPECT_EQ (enTick->getButtonText(), "Do not show this message again.");
        EXPECT_EQ (ja->getText().retainCharacters ("\n").length(), 3);

        jaTick->setToggleState (c.japaneseTick, juce::dontSendNotification);
        enTick->setToggleState (c.englishTick, juce::dontSendNotification);
        notice->exitModalState (c.result);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notice == nullptr; }, 2000));
        EXPECT_EQ (!setting.shouldShowNotice(), c.written);
    }
}
