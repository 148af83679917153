// Every kind of modal window the application opens names the window it belongs to as its
// WM_TRANSIENT_FOR, so that a window manager keeps it above that window: message boxes, progress
// windows, the login form, the account notice (above the login form) and the Information page,
// each opened over a real main window on the virtual X server.
#include "OnlineGuiSupport.h"
#include "widgets/AppAlertWindow.h"
#include "widgets/AppLookAndFeel.h"
#include "widgets/AppProgressWindow.h"
#include "widgets/TransientOwner.h"
#include "online/InformationComponent.h"
#include "online/LoginWindow.h"
#include "usagelog/UserInfo.h"

#include <atomic>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
class DialogOwner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        main = std::make_unique<juce::DocumentWindow> ("Main", juce::Colours::black,
                                                       juce::DocumentWindow::allButtons, true);
        main->setBounds (100, 100, 835, 410);
        main->setVisible (true);
        ASSERT_NE (TransientOwner::nativeWindowOf (*main), 0u);
        pumpMessagesFor (50);
    }

    void TearDown() override
    {
        onlinetest::closeAllModals();
        AppProgressWindow::closeAllOpenWindows();
        pumpMessagesFor (50);
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The topmost modal component's top-level window, once one is showing.
    static juce::Component* topModalWindow()
    {
        juce::Component* found = nullptr;
        pumpMessagesUntil (
            [&]
            {
                auto* top = juce::Component::getCurrentlyModalComponent();
                found = top != nullptr ? top->getTopLevelComponent() : nullptr;
                return found != nullptr && found->isShowing();
            },
            3000);
        return found;
    }

    static std::string describe (const juce::Component* w)
    {
        return w != nullptr ? w->getName().toStdString() : std::string ("(none)");
    }

    std::unique_ptr<AppLookAndFeel> lookAndFeel = std::make_unique<AppLookAndFeel>();
    std::unique_ptr<juce::DocumentWindow> main;
};

TEST_F (DialogOwner, EachKindOfModalWindowIsTransientForTheMainWindow)
{
    std::atomic<double> progress{0.0};
    std::atomic<bool> finished{false};
    juce::DialogWindow::LaunchOptions options;
    UserInfo user;

    struct Case
    {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"message box",
         [] {
             AppAlertWindow::showOkBox ({AppAlertWindow::kIconWarning, "Failure", "text"});
         }},
        {"question box",
         []
         {
             juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete",
                                                 "Are you sure?", "OK", "Cancel", nullptr,
                                                 juce::ModalCallbackFunction::create ([] (int) {}));
         }},
        {"progress window",
         [&]
         {
             (new AppProgressWindow ("Sending", "Please wait", true, true, progress, finished))
                 ->launchThread();
         }},
        {"login form", [&]
         { LoginWindow::createLoginForm (options, &user)->enterModalState (true, nullptr, true); }},
        {"account notice", [] { LoginWindow::ShowLoginInformation(); }},
        {"Information page",
         [&] {
             InformationComponent::showInDialog (std::make_unique<InformationComponent>(), options);
         }},
    };

    const auto mainWindow = TransientOwner::nativeWindowOf (*main);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open();
        auto* dialog = topModalWindow();
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (dialog, main.get());
        EXPECT_EQ (TransientOwner::transientForOf (*dialog), mainWindow) << describe (dialog);

        AppProgressWindow::closeAllOpenWindows();
        onlinetest::closeAllModals();
    }
}

TEST_F (DialogOwner, TheAccountNoticeStaysAboveTheLoginFormAndABoxAboveTheNotice)
{
    AppAlertWindow::ScopedCapture noBoxes; // the form's own boxes are not part of this
    juce::DialogWindow::LaunchOptions options;
    UserInfo user;

    auto* form = LoginWindow::createLoginForm (options, &user);
    form->enterModalState (true, nullptr, true);
    auto* notice = LoginWindow::ShowLoginInformation();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return notice->isShowing(); }, 3000));

    EXPECT_EQ (TransientOwner::transientForOf (*form), TransientOwner::nativeWindowOf (*main));
    EXPECT_EQ (TransientOwner::transientForOf (*notice), TransientOwner::nativeWindowOf (*form));

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Login Error",
                                            "text", "OK", nullptr, nullptr);
    auto* box = topModalWindow();
    ASSERT_NE (box, notice);
    EXPECT_EQ (TransientOwner::transientForOf (*box), TransientOwner::nativeWindowOf (*notice));
}

TEST_F (DialogOwner, AWindowWithoutAnOwnerOrOffTheDesktopIsLeftAlone)
{
    // Off the desktop nothing is set; put on it later, the window is tied then.
    juce::AlertWindow window ("Rename", {}, juce::MessageBoxIconType::NoIcon);
    window.removeFromDesktop();
    TransientOwner::follow (window);
    EXPECT_EQ (TransientOwner::transientForOf (window), 0u);
    window.addToDesktop();
    window.setVisible (true);
    EXPECT_EQ (TransientOwner::transientForOf (window), TransientOwner::nativeWindowOf (*main));

    // With the main window hidden there is no owner (a followed dialog is none): nothing is set,
    // nothing fails.
    main->setVisible (false);
    juce::AlertWindow lonely ("Lonely", {}, juce::MessageBoxIconType::NoIcon);
    TransientOwner::follow (lonely);
    lonely.setVisible (true);
    EXPECT_EQ (TransientOwner::ownerFor (lonely), nullptr);
    EXPECT_EQ (TransientOwner::transientForOf (lonely), 0u);
}
} // namespace
