// The abstract bar that switches a dispatcher's views (the tab bar is the only one).
//
// A bar drives the dispatcher given to it through IViewDispatcher; the dispatcher owns the bar,
// places it at its top left and tells it about every registered view (onViewAdded). The dispatcher
// re-synchronises the bar's buttons on every change of the active view: every child button whose
// component id is the active view's id is disabled, every other one enabled. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IViewDispatcher;

class TransitionCtrlBar : public juce::Component
{
public:
    // An integer placement code given at creation; the tab bar accepts 1 and 3.
    using Position = int;

    TransitionCtrlBar (Position position, IViewDispatcher* dispatcher);
    ~TransitionCtrlBar() override;

    Position getPosition() const noexcept { return m_position; }

    // Ctrl+PageUp or Ctrl+PageDown: the keys that cycle a bar's views.
    static bool isCycleKey (const juce::KeyPress& key);
    IViewDispatcher* getDispatcher() const noexcept { return m_dispatcher; }

    //==============================================================================
    virtual bool isPlaceableOn (Position position) const = 0;
    // The bar's thickness in pixels.
    virtual int getBarWidth() const = 0;
    virtual void onTransitionBegan();
    virtual void onTransitionEnd();
    virtual void onViewAdded (const juce::String& text, const juce::Identifier& id) = 0;

protected:
    IViewDispatcher* m_dispatcher;
    Position m_position;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionCtrlBar)
};
