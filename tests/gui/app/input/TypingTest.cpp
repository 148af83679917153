// Signing in by typing: real key and mouse events through the X server. A program of its own that
// CTest runs alone, because the events go to whatever window has the focus on the shared server.
#include "../SignInFixture.h"
#include "RealInput.h"

using signintest::findDialog;
using signintest::SignIn;

TEST_F (SignIn, TypingAndPressingReturnSignsIn)
{
    if (!realinput::available())
        GTEST_SKIP() << "no XTest on this X server";
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"uid-keys"})"));
    serveAnnouncements ("2030-01-01T00:00:00");

    auto& w = makeWindow();
    auto* form = loginForm (w);
    ASSERT_NE (form, nullptr);
    pumpMessagesFor (200); // the form is mapped and focused

    realinput::click (form->getEmailEditor());
    realinput::type ("keys@example.invalid");
    realinput::click (form->getPasswordEditor());
    realinput::type ("p@ss word");
    EXPECT_EQ (form->getEmailEditor().getText(), "keys@example.invalid");
    EXPECT_EQ (form->getPasswordEditor().getText(), "p@ss word");
    realinput::key ("Return");

    auto* user = MainContentComponent::getUserInfoInstance();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return user->isLoggedIn(); }, 20000));
    EXPECT_EQ (user->getEmail(), "keys@example.invalid");
    EXPECT_EQ (server.requests()[0].queryParameter ("password"), "p@ss word");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return findDialog ("Information") != nullptr; }, 20000));
}
