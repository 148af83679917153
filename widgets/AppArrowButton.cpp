#include "widgets/AppArrowButton.h"

AppArrowButton::AppArrowButton (const juce::String& name, float arrowDirectionInTurns,
                                juce::Colour arrowColour)
    : juce::Button (name), m_colour (arrowColour)
{
    m_path.setUsingNonZeroWinding (true);
    m_path.addTriangle (0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 0.5f);
    m_path.addRectangle (0.0f, 0.25f, 0.5f, 0.5f);
    m_path.applyTransform (juce::AffineTransform::rotation (
        juce::MathConstants<float>::twoPi * arrowDirectionInTurns, 0.5f, 0.5f));

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void AppArrowButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const float offset = isButtonDown ? 0.5f : 0.0f;
    auto path = m_path;
    path.scaleToFit (offset, offset, (float)getWidth() - 3.0f, (float)getHeight() - 3.0f, false);

    juce::Colour colour = m_colour;

    if (!isEnabled())
        colour = colour.withAlpha ((juce::uint8)0x4c);
    else if (isMouseOverButton)
        colour = colour.withAlpha ((juce::uint8)0xcc);

    g.setColour (colour);
    g.fillPath (path);
}
