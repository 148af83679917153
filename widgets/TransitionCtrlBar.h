// The abstract bar that switches a dispatcher's views (the tab bar is the only one).
//
// A bar drives the dispatcher given to it through IViewDispatcher; the dispatcher owns the bar,
// places it at its top left, tells it about every registered view (onViewAdded) and about every
// change of the active view, whichever way it came (onActiveViewChanged): the bar is the one
// owner of how the active view is shown on it. Message thread only.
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
    // The dispatcher made the view with this id active (a click, a key, or a call from elsewhere).
    virtual void onActiveViewChanged (const juce::Identifier& activeId);

protected:
    IViewDispatcher* m_dispatcher;
    Position m_position;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionCtrlBar)
};
