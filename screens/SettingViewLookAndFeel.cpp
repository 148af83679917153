#include "screens/SettingViewLookAndFeel.h"

#include "widgets/ClassicButtonText.h"
void SettingViewLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour& backgroundColour,
                                                   bool shouldDrawButtonAsHighlighted,
                                                   bool shouldDrawButtonAsDown)
{
    auto base =
        backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
            .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);
    if (shouldDrawButtonAsDown)
        base = base.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting (0.1f);

    const float width = (float)button.getWidth() - 1.0f;
    const float height = (float)button.getHeight() - 1.0f;
    if (width <= 0.0f || height <= 0.0f)
        return;

    juce::Path outline;
    outline.addRectangle (0.5f, 0.5f, width, height);

    g.setGradientFill (
        juce::ColourGradient::vertical (base.brighter (0.2f), 0.0f, base.darker (0.25f), height));
    g.fillPath (outline);

    g.setColour (juce::Colours::white.withAlpha (0.4f * base.getFloatAlpha() *
                                                 base.getBrightness() * base.getBrightness()));
    g.strokePath (
        outline, juce::PathStrokeType (1.0f),
        juce::AffineTransform::translation (0.0f, 1.0f).scaled (1.0f, (height - 1.6f) / height));

    g.setColour (juce::Colours::black.withAlpha (0.4f * base.getFloatAlpha()));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

void SettingViewLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                             bool)
{
    auto font = getTextButtonFont (button, button.getHeight());
    font.setHeight (font.getHeight() - 2.0f);
    g.setFont (font);
    g.setColour (juce::Colours::black);

    ClassicButtonText::draw (g, button, juce::Justification::centredLeft);
}
