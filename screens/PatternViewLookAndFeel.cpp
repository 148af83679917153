#include "screens/PatternViewLookAndFeel.h"

juce::Font PatternViewLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f, juce::Font::plain);
}

juce::Font PatternViewLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (juce::jmin (12.0f, (float)(box.getHeight() - 3) * 0.85f), juce::Font::plain);
}

void PatternViewLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                           int buttonX, int buttonY, int buttonW, int buttonH,
                                           juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    auto arrow = box.findColour (juce::ComboBox::arrowColourId);
    if (!box.isEnabled())
        arrow = arrow.withMultipliedAlpha (0.3f);

    const float x = (float)buttonX, y = (float)buttonY;
    const float w = (float)buttonW, h = (float)buttonH;
    juce::Path arrows;
    arrows.addTriangle (x + w * 0.5f, y + h * 0.25f, x + w * 0.3f, y + h * 0.45f, x + w * 0.7f,
                        y + h * 0.45f);
    arrows.addTriangle (x + w * 0.5f, y + h * 0.75f, x + w * 0.3f, y + h * 0.55f, x + w * 0.7f,
                        y + h * 0.55f);
    g.setColour (arrow);
    g.fillPath (arrows);
}
