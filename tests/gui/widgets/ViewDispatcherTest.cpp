#include "widgets/ViewDispatcher.h"
#include "widgets/TabBar.h"

#include "WidgetsTestSupport.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using widgets_test::ScopedLogCapture;

// A screen that records what happens to it.
class RecordingView : public View
{
public:
    // Keeps a reference to the journal, which must outlive the view because the destructor writes
    // to it as well.
    RecordingView (const juce::Identifier& id, std::vector<juce::String>& journal)
        : View (id), m_journal (journal)
    {
    }

    // The base class is still whole while this body runs, so the view's name can be read.
    ~RecordingView() override { m_journal.push_back ("deleted " + getViewID().toString()); }

    // Writes the entry before passing the call on, so the journal shows the order in which the
    // dispatcher informs the views.
    void onTransitioned (bool shown) override
    {
        isShown = shown;
        m_journal.push_back ((shown ? "shown " : "hidden ") + getViewID().toString());
        View::onTransitioned (shown);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return true;
    }

    bool shown() const noexcept { return isShown; }
    // Makes the view look destroyed to the existence check while the object stays valid, so the
    // dead case can be tested without touching freed memory. Call repairTag before the view is
    // used or deleted again.
    void breakTag() { overwriteExistenceTagForTesting (0xdeadbeef); }
    void repairTag() { overwriteExistenceTagForTesting (kExistenceTag); }

    juce::Array<juce::KeyPress> keys;

private:
    std::vector<juce::String>& m_journal;
};

// A child of a screen that takes the keyboard focus and swallows every key, as the lists do.
class GreedyChild : public juce::Component
{
public:
    GreedyChild() { setWantsKeyboardFocus (true); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};

// The desktop's focus notification is a message posted when the focus changed: a message posted
// after it is handled after it.
void waitForFocusNotification()
{
    // Shared with the posted message, which may still be waiting if the time runs out and this
    // function has returned.
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([handled] { return *handled; }, 5000));
}

// Page keys with Ctrl cycle through the views; the plain Page Down below serves as the contrast,
// to show that the modifier matters.
const juce::KeyPress kCtrlPageUp (juce::KeyPress::pageUpKey, juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress kCtrlPageDown (juce::KeyPress::pageDownKey, juce::ModifierKeys::ctrlModifier,
                                    0);
const juce::KeyPress kPageDown (juce::KeyPress::pageDownKey, juce::ModifierKeys(), 0);

// The fixture for a complete set of four screens. The first one is registered as the default and
// is therefore active at the start.
class ViewFramework : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dispatcher = std::make_unique<ViewDispatcher> ("MainContentComponent");
        auto bar = std::make_unique<TabBar> (1, dispatcher.get());
        // The pointer is taken before ownership moves to the dispatcher, as the unique_ptr is
        // empty afterwards.
        tabBar = bar.get();
        dispatcher->setBar (std::move (bar));

        const char* ids[] = {"ProjectView", "ChordsetView", "PatternView", "SettingView"};
        const char* texts[] = {"PROJECT", "CHORDSET", "PATTERN", "ABOUT"};

        for (int i = 0; i < 4; ++i)
        {
            // The dispatcher takes ownership through addView, so nothing here deletes the views.
            views[i] = new RecordingView (ids[i], journal);
            dispatcher->addView (views[i], texts[i], i == 0);
        }

        dispatcher->setSize (835, 410);
        // Start-up has already shown the default view. Clearing the journal lets the tests compare
        // it with only their own events.
        journal.clear();
    }

    // Destroys the views while the journal and the log are still there. tabBar and views dangle
    // from here on.
    void TearDown() override { dispatcher.reset(); }

    juce::String activeId() const { return dispatcher->getActiveViewID().toString(); }

    // The selected tab is the only disabled one.
    int selectedTab() const
    {
        int selected = -1;

        for (int i = 0; i < tabBar->getNumTabs(); ++i)
        {
            if (!tabBar->getTabButton (i)->isEnabled())
            {
                EXPECT_EQ (selected, -1) << "more than one tab selected";
                selected = i;
            }
        }

        return selected;
    }

    ScopedLogCapture log{morlaine::test::temporaryHome().getChildFile ("views-log.txt")};
    std::vector<juce::String> journal;
    // Declared after the journal, so even without TearDown the dispatcher would be destroyed
    // first.
    std::unique_ptr<ViewDispatcher> dispatcher;
    TabBar* tabBar = nullptr;
    RecordingView* views[4]{};
};

TEST_F (ViewFramework, TabsFollowRegistrationOrderAndTheDefaultStartsSelected)
{
    ASSERT_EQ (tabBar->getNumTabs(), 4);
    const char* texts[] = {"PROJECT", "CHORDSET", "PATTERN", "ABOUT"};
    const char* ids[] = {"ProjectView", "ChordsetView", "PatternView", "SettingView"};

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (tabBar->getTabButton (i)->getButtonText(), texts[i]);
        EXPECT_EQ (tabBar->getTabButton (i)->getComponentID(), ids[i]);
        // Views are indexed in the order they were added, the same order as the tabs.
        EXPECT_EQ (dispatcher->getView (i), views[i]);
    }

    EXPECT_EQ (activeId(), "ProjectView");
    EXPECT_EQ (dispatcher->getActiveView(), views[0]);
    EXPECT_EQ (selectedTab(), 0);
    EXPECT_TRUE (views[0]->isVisible());
    // Only a view that is being shown has the dispatcher as its parent; compare the click test,
    // where the view that was left has none.
    EXPECT_EQ (views[0]->getParentComponent(), dispatcher.get());
    EXPECT_TRUE (tabBar->getWantsKeyboardFocus());
    EXPECT_TRUE (dispatcher->getWantsKeyboardFocus());
    EXPECT_TRUE (tabBar->isPlaceableOn (1));
    EXPECT_TRUE (tabBar->isPlaceableOn (3));
    EXPECT_FALSE (tabBar->isPlaceableOn (2));
    EXPECT_EQ (tabBar->getBarWidth(), 32);
}

TEST_F (ViewFramework, LaysOutBarTabsAndScreenAsTheWindowNeeds)
{
    // The bar sits 10 in from the corner and gives each of the four views 100 pixels, so 400 by
    // 32. The screen starts below it at 10 + 32 = 42 and is 835 - 20 = 815 wide and 410 - 42 - 20
    // = 348 high.
    EXPECT_EQ (tabBar->getBounds(), juce::Rectangle<int> (10, 10, 400, 32));
    EXPECT_EQ (views[0]->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tabBar->getTabButton (i)->getBounds(),
                   juce::Rectangle<int> (i * 100, 0, 100, 32));

    // Narrower than 100 pixels per view: the bar is clipped to the width, the tabs share it.
    dispatcher->setSize (300, 200);
    // 300 shared by four tabs gives 75 each, so the last starts at 225. The screen shrinks to 300
    // - 20 = 280 by 200 - 42 - 20 = 138.
    EXPECT_EQ (tabBar->getBounds(), juce::Rectangle<int> (10, 10, 300, 32));
    EXPECT_EQ (tabBar->getTabButton (3)->getBounds(), juce::Rectangle<int> (225, 0, 75, 32));
    EXPECT_EQ (views[0]->getBounds(), juce::Rectangle<int> (10, 42, 280, 138));

    // Too small for anything: no negative sizes.
    dispatcher->setSize (5, 5);
    // 5 - 20 would be -15; both sizes must stop at zero.
    EXPECT_EQ (views[0]->getWidth(), 0);
    EXPECT_EQ (views[0]->getHeight(), 0);
}

TEST_F (ViewFramework, ClickingATabSwitchesAndClickingTheSelectedOneDoesNothing)
{
    // The click is posted, so the switch happens while messages are pumped and not in this call.
    tabBar->getTabButton (2)->triggerClick();
    ASSERT_TRUE (
        morlaine::test::pumpMessagesUntil ([&] { return activeId() == "PatternView"; }, 2000));
    EXPECT_EQ (selectedTab(), 2);
    // The old screen is told that it is hidden before the new one is told that it is shown.
    EXPECT_EQ ((std::vector<juce::String>{"hidden ProjectView", "shown PatternView"}), journal);
    EXPECT_EQ (views[2]->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));
    EXPECT_FALSE (views[0]->isShowing());
    // The old screen is detached but not deleted; the journal has no deletion entry, and the same
    // object is used when its tab is chosen again.
    EXPECT_EQ (views[0]->getParentComponent(), nullptr);

    journal.clear();
    // Calls the handler directly, going round the disabled button, so the bar itself has to notice
    // that nothing changes. The click after it takes the normal route.
    tabBar->buttonClicked (tabBar->getTabButton (2)); // the selected tab, even if it got through
    tabBar->getTabButton (2)->triggerClick();
    morlaine::test::pumpMessagesFor (50);
    EXPECT_TRUE (journal.empty());
    EXPECT_EQ (activeId(), "PatternView");
}

TEST_F (ViewFramework, CtrlPageUpAndDownCycleWithWrapAround)
{
    struct Step
    {
        juce::KeyPress key;
        const char* expected;
        int tab;
    };
    // Each step starts from the view the step before it reached, so the rows cannot be reordered.
    // Together they wrap once in each direction.
    const Step steps[] = {
        {kCtrlPageUp, "SettingView", 3},   // PROJECT -> ABOUT (wraps backwards)
        {kCtrlPageDown, "ProjectView", 0}, // ABOUT -> PROJECT (wraps forwards)
        {kCtrlPageDown, "ChordsetView", 1}, {kCtrlPageDown, "PatternView", 2},
        {kCtrlPageUp, "ChordsetView", 1},
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.expected);
        // The call switches at once, so unlike a click it needs no pumping before the checks.
        EXPECT_TRUE (dispatcher->keyPressed (step.key));
        EXPECT_EQ (activeId(), step.expected);
        EXPECT_EQ (selectedTab(), step.tab);
    }

    // The cycle keys must not also arrive at a screen, which would act on them as ordinary input.
    for (auto* view : views)
        EXPECT_TRUE (view->keys.isEmpty());
}

TEST_F (ViewFramework, OtherKeysReachTheActiveScreenUnchanged)
{
    // Page Down without Ctrl is not a cycle key. One key is given to the dispatcher and one to the
    // bar, and both must end up at the active view in that order.
    EXPECT_TRUE (dispatcher->keyPressed (kPageDown));
    const juce::KeyPress letter ('a', juce::ModifierKeys::ctrlModifier, 'a');
    EXPECT_TRUE (tabBar->keyPressed (letter));

    ASSERT_EQ (views[0]->keys.size(), 2);
    EXPECT_EQ (views[0]->keys[0], kPageDown);
    EXPECT_EQ (views[0]->keys[1], letter);
    EXPECT_EQ (activeId(), "ProjectView");
}

TEST_F (ViewFramework, CycleKeysGetPastAFocusedChildThatSwallowsEveryKey)
{
    // A real window: the keys travel the framework's own route from the window to the focused
    // component and up its parents.
    juce::Component window;
    // Keyboard focus and handleKeyPress need a native window, so the dispatcher is placed in a
    // component that is put on the desktop.
    window.setSize (835, 410);
    window.addAndMakeVisible (dispatcher.get());
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    auto* greedy = new GreedyChild();
    views[0]->addAndMakeVisible (greedy);
    greedy->setBounds (0, 0, 100, 100);
    greedy->grabKeyboardFocus();
    ASSERT_TRUE (
        morlaine::test::pumpMessagesUntil ([&] { return greedy->hasKeyboardFocus (false); }, 2000));
    // Having the focus is not enough: whoever listens for focus changes hears of it only through a
    // later message, and keys sent before that could take another route.
    waitForFocusNotification(); // the desktop tells its focus listeners asynchronously

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // handleKeyPress enters at the native window's level, where real key strokes come in, instead
    // of calling a component directly.
    EXPECT_TRUE (peer->handleKeyPress (kPageDown));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('x', juce::ModifierKeys(), 'x')));
    EXPECT_EQ (greedy->keys.size(), 2) << "ordinary keys still go to the focused child";
    EXPECT_EQ (activeId(), "ProjectView");

    // The focused child claims every key it sees, so this works only if the cycle key is caught
    // before it gets there.
    EXPECT_TRUE (peer->handleKeyPress (kCtrlPageDown));
    EXPECT_EQ (activeId(), "ChordsetView");
    EXPECT_EQ (selectedTab(), 1);
    EXPECT_EQ (greedy->keys.size(), 2) << "the cycling key never reached the child";

    // The screen that now has the focus swallows keys too.
    auto* greedy2 = new GreedyChild();
    // views[1] is the active view now, so its child is on screen and able to take the focus.
    views[1]->addAndMakeVisible (greedy2);
    greedy2->setBounds (0, 0, 100, 100);
    greedy2->grabKeyboardFocus();
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil (
        [&] { return greedy2->hasKeyboardFocus (false); }, 2000));
    waitForFocusNotification();

    // Two steps back from ChordsetView: first to ProjectView, then round to SettingView. The
    // second key arrives after the screen with the focused child has gone.
    EXPECT_TRUE (peer->handleKeyPress (kCtrlPageUp));
    EXPECT_TRUE (peer->handleKeyPress (kCtrlPageUp));
    EXPECT_EQ (activeId(), "SettingView");
    EXPECT_EQ (selectedTab(), 3);
    EXPECT_TRUE (greedy2->keys.isEmpty());

    // The fixture owns the dispatcher, so it is taken out before the local window is destroyed.
    window.removeChildComponent (dispatcher.get());
    window.removeFromDesktop();
    // A JUCE component does not delete its children. These owners do it when the test ends, before
    // the views that held them are destroyed in TearDown.
    std::unique_ptr<GreedyChild> own1 (greedy), own2 (greedy2);
}

TEST_F (ViewFramework, GoingToTheDefaultViewResynchronisesTheTabs)
{
    // Goes round the bar altogether, so the tab can follow only if the dispatcher reports the
    // change.
    EXPECT_TRUE (dispatcher->goToView (juce::Identifier ("PatternView")));
    EXPECT_EQ (selectedTab(), 2) << "any change of the active view keeps the tabs right";

    EXPECT_TRUE (dispatcher->goToDefaultView());
    EXPECT_EQ (activeId(), "ProjectView");
    EXPECT_EQ (selectedTab(), 0);
    // False covers both a change that was not needed and an unknown name, so it does not by itself
    // mean an error.
    EXPECT_FALSE (dispatcher->goToDefaultView()) << "already the active view";
    EXPECT_FALSE (dispatcher->goToView (juce::Identifier ("NoSuchView")));
}

TEST_F (ViewFramework, NextViewAndHistoryWrapAndReturn)
{
    // Backwards from the first of the four views wraps to the last, and forwards from there to the
    // first.
    dispatcher->goToNextView (false);
    EXPECT_EQ (activeId(), "SettingView");
    dispatcher->goToNextView (true);
    EXPECT_EQ (activeId(), "ProjectView");

    EXPECT_FALSE (dispatcher->backToPreView()) << "history is off";

    dispatcher->setHistoryEnabled (true);
    dispatcher->goToView (juce::Identifier ("ChordsetView"));
    dispatcher->goToView (juce::Identifier ("PatternView"));
    // Two entries for the two views that were left, ProjectView and ChordsetView. Going back
    // therefore leads to ChordsetView.
    EXPECT_EQ (dispatcher->getHistorySize(), 2);
    EXPECT_TRUE (dispatcher->backToPreView());
    EXPECT_EQ (activeId(), "ChordsetView");
    EXPECT_EQ (selectedTab(), 1);
    dispatcher->goToDefaultView();
    // One entry was still left after going back once, so zero here shows that it was cleared and
    // not merely used up.
    EXPECT_EQ (dispatcher->getHistorySize(), 0) << "the default view clears the history";
}

TEST_F (ViewFramework, ADeadViewIsRefusedWithAnAssertionLine)
{
    views[1]->breakTag();
    EXPECT_FALSE (dispatcher->goToView (views[1], true));
    // Put right straight away, because the dispatcher still owns this view and will delete it.
    views[1]->repairTag();

    EXPECT_EQ (activeId(), "ProjectView");
    // An empty journal shows that the refusal came before the active view was told to hide.
    EXPECT_TRUE (journal.empty());
    EXPECT_TRUE (log.contains ("bool ViewDispatcher::goToView(View *, bool) - ZNQ_EXISTS (view)"));
}

TEST_F (ViewFramework, DestructionReleasesTheViewsLastRegisteredFirst)
{
    dispatcher.reset();
    // The list is complete: destruction does not report the active view as hidden first, it only
    // deletes.
    EXPECT_EQ ((std::vector<juce::String>{"deleted SettingView", "deleted PatternView",
                                          "deleted ChordsetView", "deleted ProjectView"}),
               journal);
}

TEST (ViewFrameworkEdges, CyclingWithoutViewsOrTabsWritesItsAssertionLine)
{
    ScopedLogCapture log (morlaine::test::temporaryHome().getChildFile ("views-log.txt"));
    ViewDispatcher dispatcher ("Empty");
    dispatcher.goToNextView (true);
    // The log line has to match to the letter, including the signature and the condition without
    // spaces.
    EXPECT_TRUE (log.contains ("virtual void ViewDispatcher::goToNextView(bool) - 0<views.size()"));
    EXPECT_EQ (dispatcher.getActiveView(), nullptr);
    // With no bar and no active view nobody is left to take the key, so the dispatcher reports it
    // as unused.
    EXPECT_FALSE (dispatcher.keyPressed (kCtrlPageDown)) << "no bar";
    EXPECT_FALSE (dispatcher.goToDefaultView());
    EXPECT_FALSE (dispatcher.backToPreView());
    EXPECT_TRUE (dispatcher.getActiveViewID().isNull());

    // A bar without tabs hands every key to the (missing) active view.
    auto bar = std::make_unique<TabBar> (1, &dispatcher);
    auto* tabs = bar.get();
    dispatcher.setBar (std::move (bar));
    EXPECT_FALSE (tabs->keyPressed (kCtrlPageDown));
}

TEST (ViewFrameworkEdges, ADeadTransitionListenerIsDroppedWithAnAssertionLine)
{
    // Records each call it receives. The tag functions let it look destroyed while it is in fact
    // still there.
    struct Listener : ViewTransitionListener
    {
        void onViewTransitioned (View&, bool shown) override { calls.add (shown); }
        void breakTag() { overwriteExistenceTagForTesting (0); }
        void repairTag() { overwriteExistenceTagForTesting (kExistenceTag); }
        juce::Array<bool> calls;
    };

    ScopedLogCapture log (morlaine::test::temporaryHome().getChildFile ("views-log.txt"));
    Listener listener;
    View view ("Plain");
    view.setTransitionListener (&listener);
    view.onTransitioned (true);
    EXPECT_EQ (listener.calls, juce::Array<bool> (true));

    listener.breakTag();
    view.onTransitioned (false);
    // Alive again by its tag, so if the next call does not reach it, the view must have forgotten
    // it rather than only skipped it once.
    listener.repairTag();
    view.onTransitioned (false); // dropped: not called again
    EXPECT_EQ (listener.calls.size(), 1);
    EXPECT_TRUE (log.contains ("virtual void View::onTransitioned(bool) - !transitionListener || "
                               "ZNQ_EXISTS (transitionListener)"));
}

TEST (ViewFrameworkEdges, ChildRectListHoldsTheVisibleChildrenInOrder)
{
    View view ("Plain");
    juce::Component a, b, c;
    view.addAndMakeVisible (a);
    // addChildComponent leaves b invisible. Its bounds are set all the same, so only its
    // visibility can keep it out of the list.
    view.addChildComponent (b);
    view.addAndMakeVisible (c);
    a.setBounds (1, 2, 3, 4);
    b.setBounds (5, 6, 7, 8);
    c.setBounds (9, 10, 11, 12);

    // Starts with an entry that matches no child, so the test also shows that the list is replaced
    // and not added to.
    juce::Array<juce::Rectangle<int>> rects{juce::Rectangle<int> (0, 0, 1, 1)};
    view.getChildRectList (rects);
    EXPECT_EQ (rects, (juce::Array<juce::Rectangle<int>>{a.getBounds(), c.getBounds()}));
}

TEST (ViewFrameworkEdges, TabsArePaintedInTheirOwnColours)
{
    std::vector<juce::String> journal; // outlives the dispatcher, whose views write to it
    ViewDispatcher dispatcher ("Main");
    auto bar = std::make_unique<TabBar> (1, &dispatcher);
    auto* tabs = bar.get();
    dispatcher.setBar (std::move (bar));
    dispatcher.addView (new RecordingView ("A", journal), "A", true);
    dispatcher.addView (new RecordingView ("B", journal), "B", false);
    // Wide enough for 100 pixels per tab: A covers x from 0 to 99 and B starts at 100.
    dispatcher.setSize (400, 200);

    const auto image = tabs->createComponentSnapshot (tabs->getLocalBounds(), false);
    // Selected tab: light grey with a blue frame open at the bottom.
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xffc8c8c8u);
    // Left edge, top edge and right edge of the selected tab, in this order. The tab is 32 high,
    // so y = 31 in the last of these checks is its bottom row.
    EXPECT_EQ (image.getPixelAt (0, 20).getARGB(), 0xff007de1u);
    EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), 0xff007de1u);
    EXPECT_EQ (image.getPixelAt (99, 20).getARGB(), 0xff007de1u);
    EXPECT_EQ (image.getPixelAt (20, 31).getARGB(), 0xffc8c8c8u) << "no frame at the bottom";
    // Other tab: dark grey.
    EXPECT_EQ (image.getPixelAt (150, 3).getARGB(), 0xff4b4b4bu);
}
} // namespace

namespace
{
TEST (ViewFrameworkEdges, TheDispatchersOwnTimerGivesTheActiveViewCycleTicks)
{
    // Keeps the time passed in with each tick, so both the number of ticks and their values can be
    // checked.
    struct TickingView : View
    {
        TickingView() : View ("Ticking") {}
        void doCycleProcess (int elapsedMs) override { ticks.add (elapsedMs); }
        juce::Array<int> ticks;
    };

    // Reports whatever the test puts in running and never ends by itself, which lets the test hold
    // a transition open for as long as it needs.
    struct RunningTransition : ViewTransition
    {
        void start (View*, View*, int durationMs) override { lastDuration = durationMs; }
        bool isRunning() const override { return running; }
        bool running = false;
        int lastDuration = 0;
    };

    ViewDispatcher dispatcher ("Main");
    auto* view = new TickingView();
    dispatcher.addView (view, "TICK", true);

    // After the 500 ms start delay, a tick every 33 ms; the first tick of a view is -1.
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return view->ticks.size() >= 3; }, 3000));
    EXPECT_EQ (view->ticks[0], -1);
    // Later ticks carry elapsed milliseconds. The wide limit of 1000 keeps a slow machine from
    // failing the test.
    EXPECT_GE (view->ticks[1], 0);
    EXPECT_LT (view->ticks[1], 1000);

    // While a transition runs, no ticks.
    auto transition = std::make_unique<RunningTransition>();
    auto* running = transition.get();
    // The dispatcher owns the transition now; the raw pointer is kept to switch it on and to read
    // the duration.
    dispatcher.setTransition (std::move (transition));
    running->running = true;
    // Lets a tick that was already due arrive before the count is taken.
    morlaine::test::pumpMessagesFor (60);
    const int before = view->ticks.size();
    // 150 ms would hold about four ticks at 33 ms each, so an unchanged count shows that they are
    // held back.
    morlaine::test::pumpMessagesFor (150);
    EXPECT_EQ (view->ticks.size(), before);

    // A view change starts the transition with 400 ms.
    dispatcher.addView (new TickingView(), "OTHER", false);
    // The added view was not the default, so TickingView is still active and this is a real
    // change.
    dispatcher.goToNextView (true);
    EXPECT_EQ (running->lastDuration, 400);
}

TEST (ViewFrameworkEdges, AnOverlayPainterPaintsOverTheChildren)
{
    // Fills everything with one colour, so a single pixel shows who painted last.
    struct Cover : ViewOverlayPainter
    {
        void paintOverView (juce::Graphics& g, View&) override { g.fillAll (juce::Colours::red); }
    };

    struct Child : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
    };

    Cover cover;
    View view ("Plain");
    Child child;
    view.addAndMakeVisible (child);
    view.setSize (20, 20);
    child.setBounds (0, 0, 20, 20);
    // The child covers the whole view, so it is blue without a painter. Red afterwards is possible
    // only if the painter runs after the children have been drawn.
    EXPECT_EQ (view.createComponentSnapshot (view.getLocalBounds(), false).getPixelAt (5, 5),
               juce::Colours::blue);

    view.setOverlayPainter (&cover);
    EXPECT_EQ (view.createComponentSnapshot (view.getLocalBounds(), false).getPixelAt (5, 5),
               juce::Colours::red);
    view.setOverlayPainter (nullptr);
}
} // namespace
