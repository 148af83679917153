// Wake-ups of an idle application: pollers run only while they can have work.
#include "ShellFixture.h"

#include "screens/PatternConvertingBar.h"

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

using IdleWakeups = ShellFixture;

namespace
{
// Moves the real pointer as a user's mouse does (through the X server's test extension).
void movePointerTo (juce::Point<int> screenPosition)
{
    juce::ChildProcess xdo;
    ASSERT_TRUE (xdo.start (juce::StringArray{
        "xdotool", "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y)}));
    xdo.waitForProcessToFinish (5000);
}

juce::TooltipWindow* tooltipWindowOf (juce::Component& content)
{
    for (auto* child : content.getChildren())
        if (auto* tooltips = dynamic_cast<juce::TooltipWindow*> (child))
            return tooltips;
    return nullptr;
}
} // namespace

TEST_F (IdleWakeups, TooltipsArePolledForOnlyWhileThePointerIsOverTheWindow)
{
    // The real pointer: far from where the window will be.
    const juce::Point<int> away (1270, 1010);
    movePointerTo (away);

    auto& w = makeWindow();
    w.setTopLeftPosition (0, 0);
    auto& content = *w.getMainContent();
    juce::Label tipped ("tipped", "Tipped");
    tipped.setTooltip ("A tip");
    tipped.setBounds (300, 150, 200, 60);
    content.addAndMakeVisible (tipped);

    pumpMessagesFor (300);
    EXPECT_EQ (tooltipWindowOf (content), nullptr)
        << "nothing polls while the pointer is elsewhere";

    // Over the window: the tooltip window exists and shows the tip after its delay.
    movePointerTo (content.localPointToGlobal (juce::Point<int> (400, 180)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tooltipWindowOf (content) != nullptr; }, 3000));
    // The framework shows tips only for the application that has the input focus, which a
    // window of another test on the same server may hold (this test does not take it from them).
    const bool shown = pumpMessagesUntil (
        [&]
        { return tooltipWindowOf (content) != nullptr && tooltipWindowOf (content)->isVisible(); },
        3000);
    if (juce::Process::isForegroundProcess())
    {
        EXPECT_TRUE (shown);
    }

    // Moving between the window's own components keeps it.
    movePointerTo (content.localPointToGlobal (juce::Point<int> (60, 25)));
    pumpMessagesFor (200);
    EXPECT_NE (tooltipWindowOf (content), nullptr);

    // Away again: gone, and with it the polling.
    movePointerTo (away);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return tooltipWindowOf (content) == nullptr; }, 3000));
    content.removeChildComponent (&tipped);
}

TEST_F (IdleWakeups, TheConvertingBarRepaintsOnlyWhileItIsShown)
{
    PatternDataComponent::ConvertingBar bar;
    EXPECT_FALSE (bar.isTimerRunning()); // built hidden with its screen

    bar.setVisible (true);
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), PatternDataComponent::ConvertingBar::kRepaintMs);

    bar.setVisible (false);
    EXPECT_FALSE (bar.isTimerRunning());
}
