// The main window: its properties, the close button's order, the title, the usage logs.
#include "ShellFixture.h"

#include "widgets/AppLookAndFeel.h"
#include "usagelog/UploadLogThread.h"

#include <thread>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

using MainWindowTest = ShellFixture;

// makeWindow() is called without arguments, so the usage logs stay off and only the window itself
// is examined.
TEST_F (MainWindowTest, IsAFixedWindowAroundAn835By410Content)
{
    auto& w = makeWindow();
    EXPECT_EQ (w.getName(), "Morlaine Manager");
    EXPECT_TRUE (w.isVisible());
    EXPECT_TRUE (w.isOnDesktop());
    EXPECT_FALSE (w.isResizable());
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_EQ (w.getBackgroundColour(), juce::Colours::lightgrey);

    // The content is asserted before its size is read, and it must be the same object that
    // getMainContent() returns, so both ways to it agree.
    auto* content = w.getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content, w.getMainContent());
    EXPECT_EQ (content->getWidth(), 835);
    EXPECT_EQ (content->getHeight(), 410);

    // The style flags are a bit mask, so each one is tested with & on its own and other bits that
    // may be set don't matter. Close and minimise must be present, maximise and resizable absent.
    const int flags = w.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);

    EXPECT_NE (dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()),
               nullptr);

    // Centred on the screen at creation.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // A tolerance of 2 pixels absorbs the rounding when integer widths are halved: 835 is odd
        // and has no exact middle pixel. Only the horizontal centre is checked.
        EXPECT_LE (std::abs (w.getBounds().getCentreX() - display->userArea.getCentreX()), 2);
    }
    // The window is fitted to its content (the native title bar is outside it).
    EXPECT_EQ (w.getWidth(), 835);
    EXPECT_EQ (w.getHeight(), 410);
}

TEST_F (MainWindowTest, SetAppNameFromAnyThreadAppendsToTheBaseTitle)
{
    // On the message thread the new title is readable as soon as setAppName returns.
    auto& w = makeWindow();
    w.setAppName (" - test");
    EXPECT_EQ (w.getName(), "Morlaine Manager - test");

    // From another thread the change may arrive only through the message loop, so the test pumps
    // for up to 2 s. The suffix replaces the earlier one: the result is "Morlaine Manager (2)",
    // not "Morlaine Manager - test (2)".
    std::thread other ([&w] { w.setAppName (" (2)"); });
    other.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return w.getName() == "Morlaine Manager (2)"; }, 2000));
}

TEST_F (MainWindowTest, CloseHidesStopsTheLogsWritingOutTheQueueAndThenAsksToQuit)
{
    // Passing true starts the usage logs, which is what gives the window a log writer to stop.
    auto& w = makeWindow (true);
    auto* writer = w.getLogWriter();
    ASSERT_NE (writer, nullptr);
    EXPECT_TRUE (writer->isThreadRunning());

    const auto folder = UploadLogThread::getLogFolder();
    // Three entries make three lines, and the same count is looked for in the file further down.
    for (int i = 0; i < 3; ++i)
        LogSender::getInstance()->ManagerEntryLog (kLogConnect, 10, 0, 0, {}, {});

    w.closeButtonPressed();
    EXPECT_FALSE (w.isVisible());
    EXPECT_EQ (w.getLogWriter(), nullptr); // both threads stopped and deleted
    EXPECT_EQ (quitRequests, 1);
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);

    // The queued lines were written out before the close returned.
    const auto logs = folder.findChildFiles (juce::File::findFiles, false, "*.log");
    // No ".writing" file may be left and there must be a single ".log" file, so all three lines
    // went into one finished file.
    const auto writing = folder.findChildFiles (juce::File::findFiles, false, "*.writing");
    EXPECT_TRUE (writing.isEmpty());
    ASSERT_EQ (logs.size(), 1);
    juce::StringArray lines;
    lines.addLines (logs[0].loadFileAsString());
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 3);
    // The log folder is not a temporary one of this test, so the file is removed to keep it out of
    // later counts.
    logs[0].deleteFile();

    // A second close (no writer any more) only hides and asks to quit again.
    w.closeButtonPressed();
    EXPECT_EQ (quitRequests, 2);
}

TEST_F (MainWindowTest, LeftoverWritingFilesOfAnEarlierRunAreDeletedAtStart)
{
    // The folder is created here because nothing in this test has needed it before the leftover is
    // planted.
    const auto folder = UploadLogThread::getLogFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto leftover =
        folder.getChildFile ("20240101000000_0123456789abcdef0123456789abcdef_0.writing");
    ASSERT_TRUE (leftover.replaceWithText ("{}\n"));

    // The leftover is checked right after construction without pumping messages, so the deletion
    // has to be finished by the time the constructor returns.
    auto& w = makeWindow (true);
    EXPECT_FALSE (leftover.exists());
    w.closeButtonPressed();
}

TEST_F (MainWindowTest, StoredSignInStepEndsTheConstructor)
{
    MainContentComponent* seen = nullptr;
    bool visibleThen = false;
    // The step has to be set before makeWindow(), because the constructor is what runs it.
    // isShowing() is recorded inside the step, since asking afterwards would not tell whether the
    // window was already visible at that moment.
    MainWindow::setStoredSignInStep (
        [&] (MainContentComponent& c)
        {
            seen = &c;
            visibleThen = c.isShowing();
        });
    auto& w = makeWindow();
    // The step is static and its lambda refers to locals of this test, so it is cleared before
    // they go out of scope and before another window is built.
    MainWindow::setStoredSignInStep ({});
    EXPECT_EQ (seen, w.getMainContent());
    EXPECT_TRUE (visibleThen);
}

TEST_F (MainWindowTest, DestroyingTheWindowWithoutCloseStopsTheLogsToo)
{
    auto& w = makeWindow (true);
    ASSERT_NE (w.getLogWriter(), nullptr);
    LogSender::getInstance()->ManagerEntryLog (kLogDisconnect, 10, 0, 0, {}, {});
    // Resetting the pointer runs the destructor without closeButtonPressed(), and the queue must
    // be empty all the same.
    window.reset();
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);
    // The pattern "*" clears whatever the threads left behind, whichever extension it has.
    for (auto& f :
         UploadLogThread::getLogFolder().findChildFiles (juce::File::findFiles, false, "*"))
        f.deleteFile();
}

TEST_F (MainWindowTest, CloseStopsWhatRecordsBeforeTheWriterSoNoLineStaysBehind)
{
    // The instrument's log holds one event: every device-log check records a line.
    juce::MemoryBlock deviceLog (LogSender::kDeviceLogSize, true);
    static_cast<unsigned char*> (deviceLog.getData())[0] = 13;
    transport.setReply (0x90, deviceLog);

    auto& w = makeWindow (true);
    signIn();
    transport.connect();
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return queuedEventIds().contains (13); }, 3000));

    w.closeButtonPressed();
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);

    // The application's shut-down comes later; until then nothing may record a line that no
    // writer will ever write (two rounds of the 500 ms check).
    pumpMessagesFor (1200);
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);

    // What was recorded before the close is in the files.
    const auto folder = UploadLogThread::getLogFolder();
    bool written = false;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.log"))
        written = written || f.loadFileAsString().contains ("\"log_id\": 13");
    EXPECT_TRUE (written);
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        f.deleteFile();
}
