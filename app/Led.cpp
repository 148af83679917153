#include "app/Led.h"

namespace
{
// Dark red with each of red, green and blue halved (truncated), alpha kept: 0xff450000.
juce::Colour halved (juce::Colour c)
{
    return juce::Colour ((juce::uint8) (c.getRed() * 0.5), (juce::uint8) (c.getGreen() * 0.5),
                         (juce::uint8) (c.getBlue() * 0.5), c.getAlpha());
}
} // namespace

Led::Led()
    : juce::Component ("activeIndicator"), m_onColour (juce::Colours::red),
      m_offColour (halved (juce::Colours::darkred))
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void Led::setState (bool on)
{
    m_state = on;
}

void Led::paint (juce::Graphics& g)
{
    juce::LookAndFeel_V2::drawGlassSphere (g, 0.0f, 0.0f, (float)getWidth(),
                                           m_state ? m_onColour : m_offColour, 0.5f);
}
