// SettingViewLookAndFeel: the ABOUT screen's buttons: the V3 background with square corners and
// black text, left-aligned, one point smaller than the framework's button font.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOver,
                         bool isButtonDown) override;
};
