// What lay under a window that closes is drawn again at once. The screen itself is read back, as
// a screenshot tool reads it, on an X server without a window manager or compositor: what the
// server shows is what the user sees.
#include "ShellFixture.h"

#include "common/DesktopWindows.h"
#include "widgets/AppProgressWindow.h"
#include "x/XScreen.h"

using morlaine::test::findButton;
using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;
using morlaine::test::XScreen;

namespace
{
class ClosedWindows : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ASSERT_TRUE (screen.isOpen());
        screen.movePointerTo ({1, 1}); // away from every window: no hover, no tooltip
    }

    // Waits until the window is on the screen and its start-up drawing is over (the lists'
    // first scans: any paint of the window would also bring a closed window's leftovers away,
    // so the checks below run while the window is idle, as a user's window mostly is), then
    // returns how it looks.
    juce::Image settledPicture (juce::Rectangle<int> area)
    {
        juce::Image last = screen.grab (area);
        int sameInARow = 0;
        const bool settled = pumpMessagesUntil (
            [&]
            {
                pumpMessagesFor (100);
                auto now = screen.grab (area);
                const bool same =
                    XScreen::countDifferences (now, last) == 0 &&
                    XScreen::countPixelsOf (
                        now, juce::Colour (MainContentComponent::kBackgroundColour)) > 1000;
                sameInARow = same ? sameInARow + 1 : 0;
                last = now;
                return sameInARow >= 15;
            },
            10000);
        EXPECT_TRUE (settled);
        return last;
    }

    XScreen screen;
};
} // namespace

TEST_F (ClosedWindows, WhatLayUnderAClosedDialogIsDrawnAgainAtOnce)
{
    // A progress window closes when its transfer ends, and at once when Cancel is pressed; a
    // message box when its OK is pressed.
    std::atomic<double> progress{0.0};
    std::atomic<bool> finished{false};
    int cancels = 0;
    auto openProgressWindow = [&]() -> juce::Component*
    {
        finished = false;
        AppProgressWindow::Timing timing;
        timing.followIntervalMs = 20;
        timing.closeDelayMs = 20;
        auto* window = new AppProgressWindow (
            "Import Project", "Transferring...", true, true, progress, finished,
            [&cancels] { ++cancels; }, timing);
        window->launchThread();
        return window->getAlertWindow();
    };
    auto pressButton = [] (juce::Component& window, const char* text)
    {
        auto* button = findButton (window, text);
        ASSERT_NE (button, nullptr);
        button->triggerClick();
    };

    struct Case
    {
        const char* name;
        std::function<juce::Component*()> open;
        std::function<void (juce::Component&)> close;
        std::function<bool()> isGone;
    };
    auto noProgressWindow = [] { return AppProgressWindow::getNumOpenWindows() == 0; };
    const Case cases[] = {
        {"a progress window whose transfer ended", openProgressWindow,
         [&] (juce::Component&) { finished = true; }, noProgressWindow},
        {"a progress window whose Cancel was pressed", openProgressWindow,
         [&] (juce::Component& window) { pressButton (window, "Cancel"); }, noProgressWindow},
        {"a message box whose OK was pressed",
         []
         {
             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {},
                                                     "Communication Error (0003)");
             return (juce::Component*)morlaine::test::findAlert ({});
         },
         [&] (juce::Component& window) { pressButton (window, "OK"); },
         [] { return morlaine::test::findAlert ({}) == nullptr; }},
    };

    auto& w = makeWindow();
    const auto windowArea = w.getScreenBounds();
    const auto before = settledPicture (windowArea);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* window = c.open();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 3000));
        const auto area = window->getScreenBounds();
        ASSERT_TRUE (windowArea.contains (area));
        const auto under = before.getClippedImage (area - windowArea.getPosition());
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return XScreen::countDifferences (screen.grab (area), under) > 1000; }, 3000))
            << "the window is never seen on the screen";

        c.close (*window);
        ASSERT_TRUE (pumpMessagesUntil (c.isGone, 3000));

        // Drawn again within a few frames; without it the picture stays until the pointer
        // passes over it (never, here).
        const bool redrawn = pumpMessagesUntil (
            [&] { return XScreen::countDifferences (screen.grab (area), under) == 0; }, 1000);
        EXPECT_TRUE (redrawn) << XScreen::countDifferences (screen.grab (area), under)
                              << " pixels where the window was still show it";
    }
    EXPECT_EQ (cancels, 1);
}
