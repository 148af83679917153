#include "common/DesktopWindows.h"
#include "widgets/AppAlertWindow.h"
#include "widgets/AppLookAndFeel.h"
#include "widgets/AppProgressWindow.h"

#include "WidgetsTestSupport.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using morlaine::test::findButton;
using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;
using widgets_test::ScopedLogCapture;

// Short waits so that nothing waits for real seconds.
constexpr AppProgressWindow::Timing kFast{30, 20};

// Counts buttons of every kind at any depth below the root, which makes zero a strong statement:
// there is no close box and no unlabelled button either.
int countButtons (juce::Component& root)
{
    int n = 0;

    for (auto* child : root.getChildren())
        n += (dynamic_cast<juce::Button*> (child) != nullptr ? 1 : 0) + countButtons (*child);

    return n;
}

class ProgressWindow : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed. Open windows still work with progress and
    // finished, so they must be closed here, also when a test stopped early at a failed assertion.
    void TearDown() override
    {
        AppProgressWindow::closeAllOpenWindows();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Creates the window and starts its thread. No test deletes the returned pointer: the window
    // goes away by itself after the finished flag, a Cancel or closeAllOpenWindows, so the pointer
    // must not be used once the open count may have dropped.
    AppProgressWindow* open (bool withCancel, AppProgressWindow::Timing timing = kFast)
    {
        auto* window = new AppProgressWindow (
            "Import Project", "Importing...", true, withCancel, progress, finished,
            [this] { ++cancels; }, timing);
        window->launchThread();
        return window;
    }

    ScopedLogCapture log{morlaine::test::temporaryHome().getChildFile ("dialogs-log.txt")};
    // Written by the test on the message thread while the window's own thread is running, hence
    // atomic.
    std::atomic<double> progress{0.0};
    std::atomic<bool> finished{false};
    int cancels = 0;
};

TEST_F (ProgressWindow, FollowsTheProgressAndClosesAfterTheFinishedFlag)
{
    auto* window = open (true);
    ASSERT_EQ (AppProgressWindow::getNumOpenWindows(), 1);
    EXPECT_EQ (window->getThreadName(), "ThreadWithProgressWindow");
    ASSERT_NE (window->getAlertWindow(), nullptr);
    EXPECT_EQ (window->getAlertWindow()->getName(), "Import Project");
    // The alert does not become modal inside launchThread, so the test has to pump messages until
    // it does.
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return window->getAlertWindow()->isCurrentlyModal (false); }, 2000));

    // The comparisons can be exact because 0.0, 0.25 and 0.75 have exact binary forms and the
    // value is expected to arrive unscaled.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window->getShownProgress() == 0.0; }, 2000));
    progress = 0.25;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window->getShownProgress() == 0.25; }, 2000));
    progress = 0.75;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window->getShownProgress() == 0.75; }, 2000));
    // Progress alone does not close the window, however far it gets; only the flag set next does.
    EXPECT_EQ (AppProgressWindow::getNumOpenWindows(), 1);

    finished = true;
    EXPECT_TRUE (
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 0; }, 3000));
    EXPECT_FALSE (finished.load()) << "the window clears the flag once it has seen it";
    // A normal end must not look like a cancel: neither the callback nor the log line may appear.
    EXPECT_EQ (cancels, 0);
    EXPECT_FALSE (log.contains ("Pressed Cancel Of ProgressWindow"));
}

TEST_F (ProgressWindow, ARequestThatEndedBeforeTheWindowStartedClosesAfterOneLookAndTheCloseDelay)
{
    finished = true; // the engine was quicker than the window's thread
    // The clock starts before the window is created, so the measured time covers the whole life of
    // the window.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    open (false, {200, 100});

    ASSERT_TRUE (
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 0; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // 200 + 100 gives 300 ms; the bound of 290 leaves 10 ms for timer inaccuracy. A window that
    // closed on seeing the flag at the start would finish far below it.
    EXPECT_GE (elapsed, 290.0) << "one full look (200 ms) and the close delay (100 ms)";
    EXPECT_FALSE (finished.load());
}

TEST_F (ProgressWindow, CancelStopsAtOnceLogsAndRequestsTheCancel)
{
    // A look interval far longer than the test: Cancel must wake the thread's wait.
    auto* window = open (true, {60000, 60000});
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return window->getAlertWindow()->isCurrentlyModal (false); }, 2000));

    // Looked up by its text, so a renamed button stops the test here instead of at the click.
    auto* cancel = findButton (*window->getAlertWindow(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // triggerClick only posts the click; it takes effect while the loop below pumps messages.
    cancel->triggerClick();

    ASSERT_TRUE (
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 0; }, 5000));
    // With a look interval and a close delay of 60 s each, finishing within 2 s is possible only
    // if Cancel cuts both short.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    EXPECT_EQ (cancels, 1);
    EXPECT_TRUE (log.contains ("Pressed Cancel Of ProgressWindow"));
    // The cancel path leaves the flag alone. Setting it is the business of whoever does the work,
    // not of the window.
    EXPECT_FALSE (finished.load());
}

TEST_F (ProgressWindow, WithoutACancelButtonTheUserCannotCloseIt)
{
    // The 60 s look interval keeps the thread from closing the window for its own reasons while
    // the test tries to dismiss it.
    auto* window = open (false, {60000, 20});
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return window->getAlertWindow()->isCurrentlyModal (false); }, 2000));
    EXPECT_EQ (countButtons (*window->getAlertWindow()), 0);
    EXPECT_FALSE (window->hasCancelButton());

    // keyPressed is virtual, so the call through juce::Component still reaches the alert's own
    // handling. False means that the alert did not use the Escape key.
    EXPECT_FALSE (static_cast<juce::Component*> (window->getAlertWindow())
                      ->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Much longer than the close delay of 20 ms, so a dismissal that was merely under way would
    // have shown by now.
    pumpMessagesFor (150);
    EXPECT_EQ (AppProgressWindow::getNumOpenWindows(), 1);
    EXPECT_EQ (cancels, 0);
}

TEST_F (ProgressWindow, ClosingAllAtShutDownCallsNoCancelAndLeavesTheFlagsAlone)
{
    // One window with a Cancel button and one without, so that shut-down is checked for both kinds
    // at once.
    open (true, {60000, 20});
    open (false, {60000, 20});
    ASSERT_TRUE (
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 2; }, 1000));
    progress = 0.5;

    AppProgressWindow::closeAllOpenWindows();
    // Checked without pumping in between: the call must have closed both windows and ended their
    // modal state by the time it returns.
    EXPECT_EQ (AppProgressWindow::getNumOpenWindows(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // Gives late callbacks the chance to run, so that a cancel posted during the closing would be
    // counted.
    pumpMessagesFor (150);
    EXPECT_EQ (cancels, 0);
    EXPECT_FALSE (finished.load());
}

TEST_F (ProgressWindow, FollowsAFloatProgressToo)
{
    std::atomic<float> floatProgress{0.5f};
    // Built directly because open() passes the fixture's double. The empty braces stand for no
    // cancel callback, and 0.5f converts to double without loss, so the exact comparison holds
    // here too.
    auto* window = new AppProgressWindow ("Export Project", "Exporting...", true, true,
                                          floatProgress, finished, {}, kFast);
    window->launchThread();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window->getShownProgress() == 0.5; }, 2000));
    finished = true;
    EXPECT_TRUE (
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 0; }, 3000));
}

//==============================================================================
TEST (OkBox, ACaptureRecordsBoxesInsteadOfShowingThemAndNests)
{
    // While a capture lives, boxes land in its list. With nested captures the innermost one
    // receives them, and the outer one takes over again when the inner scope ends.
    AppAlertWindow::ScopedCapture outer;
    AppAlertWindow::showOkBox ({2, "Rename Project", "Communication Error (0003)"});

    {
        AppAlertWindow::ScopedCapture inner;
        AppAlertWindow::showOkBox ({2, "", "Please upgrade the firmware of Morlaine."});
        ASSERT_EQ (inner.boxes().size(), 1u);
        EXPECT_EQ (inner.boxes()[0].title, "");
        EXPECT_EQ (inner.boxes()[0].message, "Please upgrade the firmware of Morlaine.");
    }

    AppAlertWindow::showOkBox ({2, "Delete Project", "Communication Error (0011)"});
    // Two and not three: the box shown inside the inner scope must not appear in the outer list.
    // Order is kept, so index 1 is the box shown after that scope.
    ASSERT_EQ (outer.boxes().size(), 2u);
    EXPECT_EQ (outer.boxes()[0].iconType, AppAlertWindow::kIconWarning);
    EXPECT_EQ (outer.boxes()[0].title, "Rename Project");
    EXPECT_EQ (outer.boxes()[1].title, "Delete Project");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (OkBox, ShowsAnAsynchronousWarningWithOneOkButton)
{
    juce::LookAndFeel::setDefaultLookAndFeel (new AppLookAndFeel()); // deleted at shut-down
    AppAlertWindow::showOkBox ({2, "", "Communication Error (0003)"});
    auto* modal = juce::ModalComponentManager::getInstance();
    // The box is asynchronous: showOkBox returns first and the alert turns modal only while
    // messages are pumped.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return modal->getNumModalComponents() == 1; }, 2000));

    auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getNumButtons(), 1);
    ASSERT_NE (findButton (*alert, "OK"), nullptr);

    // The look and feel draws a reddish triangle with "!" cut out of it.
    pumpMessagesFor (30);
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), false);
    // Uses the look and feel's own size calculation, so the sample points below move with the icon
    // when the layout changes.
    const int size =
        AppLookAndFeel::alertIconSize (*alert, {0, 0, alert->getWidth(), alert->getHeight()});
    // Integer division rounds towards zero. For a size of 80 the corner is -8, so the icon starts
    // above and to the left of the window; the point inside is then (8, 64) and the centre line is
    // x = 32.
    const int corner = size / -10;
    const auto background = alert->findColour (juce::AlertWindow::backgroundColourId);
    // Inside the triangle, off its centre line.
    const auto inside = image.getPixelAt (corner + size / 5, corner + size * 9 / 10);
    EXPECT_GT (inside.getRed(), inside.getBlue());
    EXPECT_NE (inside, background);
    // On the centre line the character cuts through the shape somewhere.
    bool cutOut = false;

    // For a size of 80 this scans y from 18 to 71, stopping earlier at the image's end. One
    // background pixel is enough, as the character's exact position depends on the font.
    for (int y = corner + size / 3; y < corner + size && y < image.getHeight(); ++y)
        cutOut = cutOut || image.getPixelAt (corner + size / 2, y) == background;

    EXPECT_TRUE (cutOut);

    // The click is posted, so the box closes during the pumping that follows.
    findButton (*alert, "OK")->triggerClick();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return modal->getNumModalComponents() == 0; }, 2000));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (OkBox, AlertIconShapesFollowTheIconType)
{
    // Type 0 means no icon, and the path is empty rather than a default shape.
    EXPECT_TRUE (AppLookAndFeel::createAlertIconPath (0, 0, 0, 100).isEmpty());

    for (int type : {1, 2, 3})
    {
        SCOPED_TRACE (type);
        // A box of 100 placed at -10 spans -10 to 90, which gives the bottom of 90 and the centre
        // of 40 expected below.
        const auto path = AppLookAndFeel::createAlertIconPath (type, -10, -10, 100);
        const auto bounds = path.getBounds();
        EXPECT_NEAR (bounds.getBottom(), 90.0f, 1.0f);
        EXPECT_NEAR (bounds.getCentreX(), 40.0f, 1.0f);
        // With even-odd filling, a character inside the outline becomes a hole. Non-zero winding
        // could fill it in and the icon would show no character.
        EXPECT_FALSE (path.isUsingNonZeroWinding());
    }

    // The warning triangle's apex is at the top centre; the circles are round.
    EXPECT_FALSE (AppLookAndFeel::createAlertIconPath (2, 0, 0, 100).contains (5.0f, 20.0f));
    // The point lies 35 left of the centre (50, 50), inside a circle of radius 50 but clear of the
    // character in the middle.
    EXPECT_TRUE (AppLookAndFeel::createAlertIconPath (3, 0, 0, 100).contains (15.0f, 50.0f));
}
} // namespace
