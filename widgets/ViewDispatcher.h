// Holds the views in registration order, shows exactly one of them (the active view) and lets a
// bar (TransitionCtrlBar, in the application the TabBar) switch between them.
//
// The dispatcher keeps one reference to every registered view and releases them, the last
// registered first, when it is destroyed; it owns its bar and its optional transition object.
// Layout: the bar at (10, 10), 100 pixels per view wide (clipped to the width) and getBarWidth()
// high; the active view below it with a margin of 10 on the left and right and 10 at the bottom.
//
// Keys: every key that reaches the dispatcher goes to the bar's keyPressed. The two view-cycling
// keys, Ctrl+PageUp and Ctrl+PageDown, reach the bar even while a screen's child has the keyboard
// focus and would consume every key: the dispatcher's ViewCycleKeyHook listens on whichever of
// its descendants has the focus, and key listeners hear a key before the component itself does.
// Every other key goes to the focused component unchanged.
//
// Failures are assertion lines in the diagnostic log (a dead view, cycling without views).
// Message thread only.
#pragma once

#include "widgets/IViewDispatcher.h"
#include "widgets/TransitionCtrlBar.h"
#include "widgets/View.h"

#include <memory>

class ViewCycleKeyHook;

//==============================================================================
// An animation from one view to the next; nothing in the application sets one.
class ViewTransition
{
public:
    virtual ~ViewTransition() = default;
    virtual void start (View* from, View* to, int durationMs) = 0;
    virtual bool isRunning() const = 0;
};

//==============================================================================
class ViewDispatcher : public View, public IViewDispatcher, private juce::Timer
{
public:
    static constexpr int kCyclePeriodMs = 33;
    static constexpr int kStartDelayMs = 500;
    static constexpr int kTransitionMs = 400;
    static constexpr int kMargin = 10;
    static constexpr int kTabWidthPerView = 100;

    explicit ViewDispatcher (const juce::Identifier& viewId);
    ~ViewDispatcher() override;

    //==============================================================================
    // Registers a view (the dispatcher takes a reference). A default view goes to the front and
    // becomes active at once; another view is appended unless it is already registered. The view's
    // owner becomes this dispatcher and the bar, if any, hears onViewAdded.
    void addView (View* view, const juce::String& tabText, bool isDefault);

    // Makes the view active; false (and an assertion line) when it fails the liveness test.
    bool goToView (View* view, bool addToHistory);

    // Replaces (and deletes) any bar; the new one is made visible, added and laid out.
    void setBar (std::unique_ptr<TransitionCtrlBar> newBar);
    TransitionCtrlBar* getBar() const noexcept { return m_bar.get(); }

    void setTransition (std::unique_ptr<ViewTransition> transition);
    void setHistoryEnabled (bool enabled) noexcept { m_historyEnabled = enabled; }

    int getNumViews() const noexcept { return m_views.size(); }
    View* getView (int index) const noexcept { return m_views[index].get(); }
    View* getDefaultView() const noexcept
    {
        return m_views.isEmpty() ? nullptr : m_views.getFirst().get();
    }
    int getHistorySize() const noexcept { return m_history.size(); }

    //==============================================================================
    // IViewDispatcher
    bool goToView (const juce::Identifier& id) override;
    bool goToDefaultView() override;
    bool backToPreView() override;
    void goToNextView (bool forward) override;
    const juce::Identifier& getActiveViewID() const override;
    View* getActiveView() const override { return m_activeView; }

    //==============================================================================
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    // The dispatcher's timer: gives the active view a cycle tick, then runs every 33 ms. A derived
    // class may replace it; the timer then keeps the period it had (500 ms at first).
    void timerCallback() override;

    // Stops the dispatcher's timer for good (a derived class that is closing).
    void stopDispatcherTimer() { stopTimer(); }

private:
    juce::Array<View::Ptr> m_views;
    View* m_activeView = nullptr;
    juce::Array<View::Ptr> m_history;
    std::unique_ptr<ViewTransition> m_transition;
    std::unique_ptr<TransitionCtrlBar> m_bar;
    bool m_historyEnabled = false;
    int m_cyclePeriodMs = kCyclePeriodMs;
    int m_startDelayMs = kStartDelayMs;
    juce::uint32 m_lastCycleTickMs = 0;
    View* m_lastCycledView = nullptr;
    std::unique_ptr<ViewCycleKeyHook> m_cycleKeyHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewDispatcher)
};
