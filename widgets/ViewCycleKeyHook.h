// Lets the view-cycling keys (Ctrl+PageUp, Ctrl+PageDown) reach a dispatcher's bar while one of
// the dispatcher's descendants has the keyboard focus and would consume every key itself.
//
// A key listener on the focused component hears every key before the component's own
// keyPressed. The hook follows the keyboard focus through the desktop's focus notifications and
// only ever sits on one component inside its dispatcher; it hands the two cycling keys typed
// there to the bar (unless the bar itself has the focus: it handles its own keys) and lets every
// other key through unchanged.
//
// Owned by the dispatcher, which it must not outlive. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ViewDispatcher;

class ViewCycleKeyHook : public juce::KeyListener, private juce::FocusChangeListener
{
public:
    explicit ViewCycleKeyHook (ViewDispatcher& owner);
    ~ViewCycleKeyHook() override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    // The component the hook listens on (for tests); nullptr when the focus is elsewhere.
    juce::Component* getHookedComponent() const noexcept { return m_hooked.getComponent(); }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void attachTo (juce::Component* component);
    void detach();

    ViewDispatcher& m_owner;
    juce::Component::SafePointer<juce::Component> m_hooked;

    JUCE_DECLARE_NON_COPYABLE (ViewCycleKeyHook)
};
