// The strip of tab buttons above the screens: one text button per registered view, in
// registration order, 100 pixels wide each with four views. The selected tab is the disabled
// button. Clicking a tab or pressing Ctrl+PageUp / Ctrl+PageDown (cycling with wrap-around) makes
// the dispatcher go to that view; every other key goes to the active view.
//
// The bar owns its buttons; the tab look-and-feel is one instance shared by all tab bars, created
// with the first and deleted with the last (so it never outlives the framework).
// Failures are assertion lines in the diagnostic log. Message thread only.
#pragma once

#include "widgets/TransitionCtrlBar.h"

class TabBar : public TransitionCtrlBar, public juce::Button::Listener
{
public:
    static constexpr int kBarWidth = 32;

    TabBar (Position position, IViewDispatcher* dispatcher);
    ~TabBar() override;

    int getNumTabs() const noexcept { return m_buttons.size(); }
    juce::TextButton* getTabButton (int index) const noexcept { return m_buttons[index]; }

    //==============================================================================
    bool isPlaceableOn (Position position) const override;
    int getBarWidth() const override { return kBarWidth; }
    void onViewAdded (const juce::String& text, const juce::Identifier& id) override;
    void onActiveViewChanged (const juce::Identifier& activeId) override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    // The tabs' look-and-feel: a selected (disabled) tab is light grey with a blue frame open at
    // the bottom, other tabs dark grey (lighter under the mouse); black text, bold when selected.
    class CustomLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&,
                                   const juce::Colour& backgroundColour, bool isMouseOverButton,
                                   bool isButtonDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton,
                             bool isButtonDown) override;
    };

private:
    // The one place that marks the selected tab (clicks and keys go through the dispatcher,
    // which reports every change of the active view here).
    void showSelected (const juce::Identifier& activeId);

    juce::SharedResourcePointer<CustomLookAndFeel>
        mLookAndFeel; // before the buttons: outlives them
    juce::OwnedArray<juce::TextButton> m_buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};
