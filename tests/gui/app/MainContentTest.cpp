// The main content: layout, tabs, the transport error table, the connection text, light and
// events, the firmware notice and the device-log condition.
#include "ShellFixture.h"

#include "widgets/TabBar.h"
#include "infra/AppConfig.h"

#include <thread>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

using MainContent = ShellFixture;

// Checks the main content from the outside: its geometry and tabs, where errors are shown, and how
// connection, sign-in and firmware version steer the light, the usage events and the device-log
// requests. Each test builds its content with makeContent(). Device changes go from the fake
// transport's thread through the engine to the content, so their effects are awaited by pumping
// messages instead of being read at once. Usage events are recorded while painting, so a test has
// to paint before it looks at the queued ids. The status message is reached through a static
// getter, so tests that need it empty clear it themselves.
TEST_F (MainContent, IsLaidOutAt835By410WithFourTabsInOrder)
{
    auto& c = makeContent();
    EXPECT_EQ (c.getWidth(), 835);
    EXPECT_EQ (c.getHeight(), 410);
    EXPECT_EQ (c.getViewID().toString(), "MainContentComponent");

    auto* bar = dynamic_cast<TabBar*> (c.getBar());
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (10, 10, 400, 32));

    const char* texts[] = {"PROJECT", "CHORDSET", "PATTERN", "ABOUT"};
    const char* ids[] = {"ProjectView", "ChordsetView", "PatternView", "SettingView"};
    // Both counts must hold before the loop, which uses the tabs and views by index without a null
    // check.
    ASSERT_EQ (bar->getNumTabs(), 4);
    ASSERT_EQ (c.getNumViews(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (texts[i]);
        EXPECT_EQ (bar->getTabButton (i)->getButtonText(), texts[i]);
        EXPECT_EQ (bar->getTabButton (i)->getComponentID(), ids[i]);
        EXPECT_EQ (c.getView (i)->getViewID().toString(), ids[i]);
        // Tab bounds are relative to the bar: its 400 pixels shared by four tabs give 100 each, so
        // the third starts at x = 200.
        EXPECT_EQ (bar->getTabButton (i)->getBounds(), juce::Rectangle<int> (i * 100, 0, 100, 32));
    }

    // PROJECT is active from the start and its tab is the selected (disabled) one.
    EXPECT_EQ (c.getActiveViewID().toString(), "ProjectView");
    EXPECT_FALSE (bar->getTabButton (0)->isEnabled());
    EXPECT_TRUE (bar->getTabButton (1)->isEnabled());
    // The view starts where the bar ends, 10 + 32 = 42, and keeps 10 pixels free at each side, 835
    // - 20 = 815. It ends at 42 + 348 = 390, which leaves the bottom 20 pixels to the status line.
    EXPECT_EQ (c.getActiveView()->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));

    EXPECT_EQ (c.getLed()->getBounds(), juce::Rectangle<int> (730, 21, 10, 10));
    EXPECT_TRUE (c.getLed()->isVisible());
    EXPECT_EQ (c.getLogoutButton()->getBounds(), juce::Rectangle<int> (645, 10, 80, 24));
    EXPECT_EQ (c.getLogoutButton()->getName(), "button_logout");
    EXPECT_EQ (c.getLogoutButton()->getButtonText(), "Logout");
    EXPECT_FALSE (c.getLogoutButton()->isVisible());
    EXPECT_FALSE (c.getLogoutButton()->getWantsKeyboardFocus());
    EXPECT_EQ (c.getUserLabel()->getBounds(), juce::Rectangle<int> (535, 10, 80, 24));
    EXPECT_EQ (c.getUserLabel()->getName(), "label_userInfo");
    EXPECT_FALSE (c.getUserLabel()->isVisible());
    EXPECT_TRUE (c.getUserLabel()->getText().isEmpty());
}

TEST_F (MainContent, TabsSwitchByClickAndByCtrlPageKeysWithWrapAround)
{
    auto& c = makeContent();
    auto* bar = dynamic_cast<TabBar*> (c.getBar());
    ASSERT_NE (bar, nullptr);

    bar->getTabButton (2)->triggerClick();
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return c.getActiveViewID().toString() == "PatternView"; }, 2000));
    EXPECT_FALSE (bar->getTabButton (2)->isEnabled());
    EXPECT_TRUE (bar->getTabButton (0)->isEnabled());

    const juce::KeyPress pageUp (juce::KeyPress::pageUpKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress pageDown (juce::KeyPress::pageDownKey, juce::ModifierKeys::ctrlModifier,
                                   0);
    ASSERT_TRUE (c.goToDefaultView());
    EXPECT_TRUE (c.keyPressed (pageUp));
    EXPECT_EQ (c.getActiveViewID().toString(), "SettingView"); // PROJECT back to ABOUT
    EXPECT_TRUE (c.keyPressed (pageDown));
    EXPECT_EQ (c.getActiveViewID().toString(), "ProjectView"); // ABOUT on to PROJECT

    auto* shown = c.getActiveView();
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->isViewShown());
}

// Calls showErrorMessage() directly for one command after another and checks that the error lands
// in exactly one place or in none. The number in brackets follows the result, not the command:
// kHeaderAckTimeout gives 0003 for all commands that show it, kDataRejected gives 0005.
TEST_F (MainContent, TransportErrorsFollowTheTable)
{
    auto& c = makeContent();
    // Where an error must appear: in the blinking status line, in a message box, or nowhere. The
    // two visible places exclude each other, so each case below also checks that the other one
    // stayed empty.
    enum Where
    {
        kStatus,
        kBox,
        kNothing
    };
    struct Case
    {
        unsigned char command;
        HidDeviceManager::eResult result;
        Where where;
        const char* title;
        const char* text;
    };
    const char* comm3 = "Communication Error (0003)";
    // Only delete and rename (0x01, 0x02, 0x51, 0x52) give their box a title. The two status-line
    // rows, 0x00 and 0x30, put the name of the operation in front of the error text instead.
    const Case cases[] = {
        {0x00, HidDeviceManager::kHeaderAckTimeout, kStatus, "",
         "Get Project Info | Communication Error (0003)"},
        {0x01, HidDeviceManager::kHeaderAckTimeout, kBox, "Delete Project", comm3},
        {0x02, HidDeviceManager::kHeaderAckTimeout, kBox, "Rename Project", comm3},
        {0x03, HidDeviceManager::kCrcMismatch, kBox, "", "Communication Error (0011)"},
        {0x04, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x05, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x30, HidDeviceManager::kDataRecvTimeout, kStatus, "",
         "Get Pattern Info | Communication Error (0009)"},
        {0x31, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x32, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x33, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x50, HidDeviceManager::kHeaderAckTimeout, kNothing, "", ""},
        {0x51, HidDeviceManager::kHeaderAckTimeout, kBox, "Delete Chordset", comm3},
        {0x52, HidDeviceManager::kHeaderAckTimeout, kBox, "Rename Chordset", comm3},
        {0x53, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x54, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x55, HidDeviceManager::kDataRejected, kBox, "", "Communication Error (0005)"},
        {0x80, HidDeviceManager::kHeaderAckTimeout, kBox, "", comm3},
        {0x81, HidDeviceManager::kHeaderAckTimeout, kNothing, "", ""},
        {0x90, HidDeviceManager::kHeaderAckTimeout, kNothing, "", ""},
        {0x40, HidDeviceManager::kHeaderAckTimeout, kNothing, "", ""},
    };

    auto& status = MainContentComponent::getMainStatusMessage();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int)k.command).toStdString());
        // Boxes and status text outlast a row, so both are emptied first; otherwise a row that
        // expects nothing would find what the row before it left.
        boxes.clear();
        status.setMessage ({});

        c.showErrorMessage (k.command, k.result);

        switch (k.where)
        {
        case kStatus:
            EXPECT_TRUE (boxes.boxes().empty());
            EXPECT_EQ (status.getMessage(), k.text);
            EXPECT_TRUE (status.isTimerRunning()); // it blinks
            break;
        case kBox:
            // This has to stop the test on failure, because the lines below read the first box.
            ASSERT_EQ (boxes.boxes().size(), 1u);
            EXPECT_EQ (boxes.boxes()[0].iconType, 2);
            EXPECT_EQ (boxes.boxes()[0].title, k.title);
            EXPECT_EQ (boxes.boxes()[0].message, k.text);
            EXPECT_TRUE (status.getMessage().isEmpty());
            break;
        case kNothing:
            EXPECT_TRUE (boxes.boxes().empty());
            EXPECT_TRUE (status.getMessage().isEmpty());
            break;
        }
    }
}

// Calls the content from a second thread, as the engine does, and checks that the boxes and the
// status text appear only once the message thread runs.
TEST_F (MainContent, EngineErrorsFromItsThreadArriveOnTheMessageThread)
{
    auto& c = makeContent();
    std::thread other (
        [&c]
        {
            c.sendErrorOccurred (0x02, HidDeviceManager::kHeaderAckTimeout);
            c.receiveErrorOccurred (0x30, HidDeviceManager::kDataRecvTimeout);
            c.getVersionInfoResponsed (HidSequenceManager::kSequenceChordsetTimeout);
        });
    // Joined before anything is checked, so all three calls are already queued and the content is
    // sure to outlive the thread that uses it.
    other.join();
    EXPECT_TRUE (boxes.boxes().empty()); // nothing shown from the other thread itself

    // Three calls give two boxes, since the 0x30 error goes to the status line. Posted calls run
    // in order, so once the second box is there the status text has been set too.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return boxes.boxes().size() == 2; }, 2000));
    EXPECT_EQ (boxes.boxes()[0].title, "Rename Project");
    EXPECT_EQ (boxes.boxes()[0].message, "Communication Error (0003)");
    EXPECT_EQ (boxes.boxes()[1].title, "");
    EXPECT_EQ (boxes.boxes()[1].message, "Please upgrade the firmware of Morlaine.");
    EXPECT_EQ (MainContentComponent::getMainStatusMessage().getMessage(),
               "Get Pattern Info | Communication Error (0009)");

    // Any other result of the version operation shows nothing.
    boxes.clear();
    c.getVersionInfoResponsed (HidSequenceManager::kSequenceSuccess);
    EXPECT_TRUE (boxes.boxes().empty());
}

// Guards the lifetime rule for posted calls: a call must notice that its content is gone and drop
// out instead of using it.
TEST_F (MainContent, ACallPostedFromTheEngineThreadAfterTheContentWentDoesNothing)
{
    auto& c = makeContent();
    // Command 0x01 is chosen well for this, since by the error table it would open a "Delete
    // Project" box if it were still carried out.
    std::thread other ([&c] { c.sendErrorOccurred (0x01, HidDeviceManager::kHeaderAckTimeout); });
    other.join();
    // The order matters: nothing may be pumped between the join and this reset, or the call would
    // reach a living content and the test would prove nothing.
    content.reset(); // the posted call is still queued
    pumpMessagesFor (100);
    EXPECT_TRUE (boxes.boxes().empty());
}

// Follows one plug-in and one unplug through transport, engine and content, with the user signed
// in beforehand so that the connection counts.
TEST_F (MainContent, ConnectionLightTextAndEventsFollowConnectionAndSignIn)
{
    auto& c = makeContent();
    signIn();

    // Plugged in: the engine reports the connection, the content asks for the firmware version.
    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return c.getLed()->getState(); }, 3000));
    // The light can go on before the version has been read, because the version needs a further
    // round trip with command 0x81. Hence the separate wait.
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    EXPECT_GE (transport.countSent (0x81), 1);

    paintOnce (c);
    paintOnce (c); // a second paint records nothing new
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({201}));

    transport.disconnect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !c.getLed()->getState(); }, 3000));
    paintOnce (c);
    // The list keeps growing over the test: 201 from the plug-in is still there, and the unplug
    // adds 202.
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({201, 202}));
}

// The light needs both a connected engine and a signed-in user; the engine's flag alone neither
// turns it on nor records an event.
TEST_F (MainContent, ConnectedWithoutASignedInUserIsNotConnected)
{
    auto& c = makeContent();
    transport.connect();
    // Waits on the engine's flag because a light that stays off gives nothing to wait for. The
    // pumping after it gives a wrong update time to show up.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 3000));
    pumpMessagesFor (100);
    EXPECT_FALSE (c.getLed()->getState());
    paintOnce (c);
    EXPECT_TRUE (queuedEventIds().isEmpty());

    // The sign-in later turns the light on.
    signIn();
    // Works the light out again from the current state. The connection was reported before the
    // sign-in, so no new report from the device would set it off here.
    c.updateConnectionLight();
    EXPECT_TRUE (c.getLed()->getState());
}

// An event comes from comparing the state at this paint with the state at the last one, so changes
// that cancel out in between leave no trace. The engine's flag is set by hand to keep the timing
// exact.
TEST_F (MainContent, TwoChangesBeforeAPaintRecordAtMostOneEvent)
{
    auto& c = makeContent();
    signIn();
    engine->m_isConnected = true;
    // On and off again before any paint: the paint finds the same state as before, so neither 201
    // nor 202 is recorded.
    engine->m_isConnected = false;
    paintOnce (c);
    EXPECT_TRUE (queuedEventIds().isEmpty());

    engine->m_isConnected = true;
    paintOnce (c);
    // The paint above has recorded 201. Off and on again then ends in the state already recorded,
    // so the list must still hold that single 201.
    engine->m_isConnected = false;
    engine->m_isConnected = true;
    paintOnce (c);
    EXPECT_EQ (queuedEventIds(), juce::Array<int> ({201}));
    // The flag was set by hand and no transport event will reset it, so it is put back before the
    // fixture is torn down.
    engine->m_isConnected = false;
}

// Connects for real once, then overwrites the engine's flag and version for each row, so that
// every condition for command 0x90 can fail on its own.
TEST_F (MainContent, DeviceLogIsAskedForOnlyWhenConnectedNewEnoughAndSignedIn)
{
    auto& c = makeContent();
    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 3000));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    // Lets work left over from the connect finish, so that it does not mix with the states set by
    // hand below.
    pumpMessagesFor (50);

    struct Case
    {
        bool connected;
        juce::uint16 version;
        bool signedIn;
        bool asks;
    };
    // The lowest version that asks is 0x1300; 0x12FF, one below it, must not. In the last row only
    // the engine's flag is off: the transport is still connected and would accept and count a
    // request, so the zero shows that none was made.
    const Case cases[] = {
        {true, 0x1300, true, true},  {true, 0x1401, true, true},   {true, 0x12FF, true, false},
        {true, 0x0000, true, false}, {true, 0x1300, false, false}, {false, 0x1300, true, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("connected %d version %04x signed in %d",
                                               k.connected, k.version, k.signedIn)
                          .toStdString());
        engine->m_isConnected = k.connected;
        engine->m_deviceVersion = k.version;
        if (k.signedIn)
            signIn();
        else
            MainContentComponent::getUserInfoInstance()->logOut();
        // Cleared after the new state is in place, so that requests made under the row before are
        // not counted for this one.
        transport.clearSent();

        // Called by hand so that a row need not wait for the timer. The timer may still fire while
        // messages are pumped, so the check asks for at least one request, not exactly one.
        c.timerCallback();
        if (k.asks)
            EXPECT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x90) >= 1; }, 2000));
        else
        {
            // A request that must not come cannot be waited for, so this allows 150 ms for a wrong
            // one to reach the transport.
            pumpMessagesFor (150);
            EXPECT_EQ (transport.countSent (0x90), 0);
        }
    }
}

// Here timerCallback() is not called by hand, so requests can come only from the running timer.
TEST_F (MainContent, DeviceLogIsAskedForEvery500MsByItsOwnTimer)
{
    makeContent();
    signIn();
    transport.connect();
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    // A request may already have gone out while the version was being awaited; without this it
    // would pass for the first one.
    transport.clearSent();
    // Driven by the 500 ms timer alone: a first request soon, the next one about 500 ms later.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x90) >= 1; }, 4000));
    const auto first = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x90) >= 2; }, 4000));
    const auto gap = juce::Time::getMillisecondCounterHiRes() - first;
    // The first request is noticed a little after it was sent, which shortens the measured gap.
    // The bound is therefore 300 ms and not 500, still enough to tell the timer from requests sent
    // back to back.
    EXPECT_GE (gap, 300.0);
}

// Contrasts the two ids: the session id is made anew for each content, while the machine id is
// kept in a file and read again.
TEST_F (MainContent, SessionIdAndMachineIdFile)
{
    const auto machineId =
        infra::AppConfig::applicationDataFolder().getChildFile (".machineID.bin");
    // Removed first so that the content has to create the file; one left from earlier would hide a
    // failure to write it.
    machineId.deleteFile();

    makeContent();
    // A copy, because the static member gets a new value when the second content is made and is
    // then compared with this one.
    const auto first = MainContentComponent::session_id;
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (LogSender::getSessionId(), first);

    ASSERT_TRUE (machineId.existsAsFile());
    const auto id = machineId.loadFileAsString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

    // A new run gets a new session id; an existing machine id is kept.
    content.reset();
    makeContent();
    EXPECT_NE (MainContentComponent::session_id, first);
    EXPECT_EQ (machineId.loadFileAsString(), id);
}

// Judges the status line by its pixels, so it covers the painting as well as the flag that makes
// the message blink.
TEST_F (MainContent, StatusLineBlinksInTheBottomRightCorner)
{
    auto& c = makeContent();
    auto& status = MainContentComponent::getMainStatusMessage();
    // The strip runs from x = 335 to 825 and from y = 390 to 410: right below the active view,
    // with 10 pixels free at the right edge.
    const juce::Rectangle<int> area (835 - 500, 410 - 20, 490, 20);
    // Paints the strip into an image and counts the pixels of more than half brightness. The dark
    // background gives 0, so whatever is counted belongs to the text.
    auto brightPixels = [&]
    {
        const auto image = c.createComponentSnapshot (area);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return n;
    };

    EXPECT_EQ (brightPixels(), 0);
    status.setMessage ("Get Project Info | Communication Error (0003)");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return status.isMessageVisible(); }, 2000));
    // A low threshold, so that the check does not hang on the font or its smoothing, only on text
    // being there.
    EXPECT_GT (brightPixels(), 20);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !status.isMessageVisible(); }, 2000));
    EXPECT_EQ (brightPixels(), 0);

    // An empty message shows nothing, whatever the flag.
    status.setMessage ({});
    // Checked without pumping: the message is empty from the call on, so the strip must be dark in
    // either phase of the blinking.
    EXPECT_EQ (brightPixels(), 0);
}

TEST_F (MainContent, TheTimerAsksAgainForAVersionThatIsStillUnknown)
{
    auto& c = makeContent();
    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 3000));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    pumpMessagesFor (50);

    // As after a version request that failed: connected, version unknown.
    engine->m_deviceVersion = 0;
    transport.clearSent();
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            c.timerCallback();
            return transport.countSent (0x81) >= 1;
        },
        6000));
}
