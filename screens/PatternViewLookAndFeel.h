// The look and feel of the PATTERN screen, set on the screen's view so that its two length
// selectors and their menus use it: 12-point menu and box fonts, a flat box with a 1-pixel
// outline and a pair of up/down arrows (faded when the box is disabled).
//
// Threads: message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatternViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PatternViewLookAndFeel() = default;
    ~PatternViewLookAndFeel() override = default;

    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternViewLookAndFeel)
};
