// The status line's blinking and the connection light.
#include "app/FlashingMessage.h"
#include "app/Led.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Keeps each delivered message in order, so a test can check both how many came and what they
// said.
struct BroadcastCounter : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};
} // namespace

TEST (FlashingMessage, NonEmptyMessageBlinksEvery250MsAndEmptyStopsIt)
{
    FlashingMessage status;
    BroadcastCounter counter;
    status.addActionListener (&counter);

    EXPECT_FALSE (status.isMessageVisible());
    status.setMessage ("Get Pattern Info | Communication Error (0009)");
    EXPECT_TRUE (status.isTimerRunning());
    EXPECT_EQ (status.getTimerInterval(), 250);
    EXPECT_FALSE (status.isMessageVisible()); // setMessage leaves the flag alone

    // One tick shows the message and a later one hides it. The 2000 ms limit leaves ample slack
    // over the 250 ms interval on a slow machine.
    ASSERT_TRUE (
        morlaine::test::pumpMessagesUntil ([&] { return status.isMessageVisible(); }, 2000));
    ASSERT_TRUE (
        morlaine::test::pumpMessagesUntil ([&] { return !status.isMessageVisible(); }, 2000));
    EXPECT_GE (counter.messages.size(), 3); // setMessage and two ticks
    for (auto& m : counter.messages)
        EXPECT_EQ (m, "FlashingMessage");

    status.setMessage ({});
    EXPECT_FALSE (status.isTimerRunning());
    EXPECT_TRUE (status.getMessage().isEmpty());
    // Action messages are delivered asynchronously, so one sent by the emptying call may still be
    // under way. It is let through before the count is taken.
    morlaine::test::pumpMessagesFor (50);
    const auto visibleAfterStop = status.isMessageVisible();
    const auto countAfterStop = counter.messages.size();
    // 600 ms covers two intervals of 250 ms. Two ticks would bring the flag back to its old value,
    // so it is the message count that reveals a timer still running.
    morlaine::test::pumpMessagesFor (600);
    EXPECT_EQ (status.isMessageVisible(), visibleAfterStop);
    EXPECT_EQ (counter.messages.size(), countAfterStop);

    // The broadcaster keeps a plain pointer to its listener. The counter is declared later and
    // therefore destroyed first, so it must be removed here.
    status.removeActionListener (&counter);
}

TEST (FlashingMessage, NewTextRestartsTheTimerAndIsBroadcast)
{
    FlashingMessage status;
    BroadcastCounter counter;
    status.addActionListener (&counter);
    status.setMessage ("a");
    status.setMessage ("b");
    EXPECT_EQ (status.getMessage(), "b");
    // Both broadcasts arrive through the message loop, so they are awaited, whereas the text
    // itself could be read at once.
    EXPECT_TRUE (
        morlaine::test::pumpMessagesUntil ([&] { return counter.messages.size() >= 2; }, 1000));
    status.setMessage ({});
    status.removeActionListener (&counter);
}

TEST (FlashingMessage, TheSameTextAgainIsNotBroadcastSoTheWindowIsNotRepainted)
{
    // The screens set the line after every poll; an unchanged line must not repaint the window.
    FlashingMessage status;
    BroadcastCounter counter;
    status.addActionListener (&counter);

    status.setMessage ({});
    status.setMessage ({});
    morlaine::test::pumpMessagesFor (50);
    EXPECT_TRUE (counter.messages.isEmpty());

    status.setMessage ("Get Project Info | Communication Error (0003)");
    status.setMessage ("Get Project Info | Communication Error (0003)");
    morlaine::test::pumpMessagesFor (50); // before the first tick
    EXPECT_EQ (counter.messages.size(), 1);
    EXPECT_TRUE (status.isTimerRunning());

    status.setMessage ({});
    morlaine::test::pumpMessagesFor (50);
    EXPECT_EQ (counter.messages.size(), 2);
    EXPECT_FALSE (status.isTimerRunning());
    status.removeActionListener (&counter);
}

TEST (Led, IsNamedTakesNoFocusAndDrawsBrightOnlyWhenOn)
{
    Led led;
    EXPECT_EQ (led.getName(), "activeIndicator");
    EXPECT_FALSE (led.getWantsKeyboardFocus());
    EXPECT_FALSE (led.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (led.getState());
    EXPECT_EQ (led.getOnColour(), juce::Colours::red);
    // The off colour is an opaque dark red with a red part of 0x45 = 69, against 255 for the on
    // colour.
    EXPECT_EQ (led.getOffColour().getARGB(), 0xff450000u);

    led.setSize (10, 10);
    // Renders the light in its current state and samples the middle of the 10 x 10 area, away from
    // the edge.
    auto centre = [&led]
    { return led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (5, 5); };
    const auto off = centre();
    led.setState (true);
    EXPECT_TRUE (led.getState());
    const auto on = centre();
    // The two colours differ by 255 - 69 = 186 in red, so a margin of 60 tells the states apart
    // and still allows for shading.
    EXPECT_GT (on.getRed(), off.getRed() + 60);
    EXPECT_LT (on.getGreen(), on.getRed());
}
