// A button drawn as a filled arrow: a right-pointing arrow in the unit square (the head on the
// right half, the shaft on the left), turned by the given direction in turns (0 right, 0.25 down,
// 0.5 left). Pressed, the arrow shifts by half a pixel; under the mouse it is drawn with alpha
// 0xcc, disabled with alpha 0x4c. It never takes the keyboard focus. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppArrowButton : public juce::Button
{
public:
    AppArrowButton (const juce::String& name, float arrowDirectionInTurns,
                    juce::Colour arrowColour);

    // The arrow in the unit square, already turned.
    const juce::Path& getArrowPath() const noexcept { return m_path; }
    juce::Colour getArrowColour() const noexcept { return m_colour; }

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    juce::Colour m_colour;
    juce::Path m_path;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppArrowButton)
};
