// Led: the connection light of the main window, a small glass sphere.
//
// Red while on (the instrument is connected and a user is signed in), a dark red while off.
// It never takes the keyboard focus, also not when clicked. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Led : public juce::Component
{
public:
    Led();

    void setState (bool on);
    bool getState() const noexcept { return m_state; }

    juce::Colour getOnColour() const noexcept { return m_onColour; }
    juce::Colour getOffColour() const noexcept { return m_offColour; }

    void paint (juce::Graphics& g) override;

private:
    bool m_state = false;
    juce::Colour m_onColour;
    juce::Colour m_offColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Led)
};
