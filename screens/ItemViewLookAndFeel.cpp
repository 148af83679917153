#include "screens/ItemViewLookAndFeel.h"

#include "widgets/ClassicButtonText.h"
namespace
{
constexpr juce::uint32 kDisabledTextColour = 0xff7d7d7d;
}

ItemViewLookAndFeel::ButtonColours
ItemViewLookAndFeel::buttonColours (bool disabled, bool isButtonDown, bool isMouseOverButton)
{
    if (disabled)
        return {0x4c646464, 0xff7d7d7d};
    if (isButtonDown)
        return {0x80646464, 0x80252525};
    if (isMouseOverButton)
        return {0xcc646464, 0xcc252525};
    return {0xff646464, 0xff252525};
}

bool ItemViewLookAndFeel::isEnabledWithParents (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}

void ItemViewLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour&, bool isMouseOverButton,
                                                bool isButtonDown)
{
    const auto colours =
        buttonColours (!isEnabledWithParents (button), isButtonDown, isMouseOverButton);
    g.setColour (juce::Colour (colours.fill));
    g.fillRect (button.getLocalBounds());
    g.setColour (juce::Colour (colours.border));
    g.drawRect (button.getLocalBounds(), 1);
}

void ItemViewLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto font = getTextButtonFont (button, button.getHeight());
    font.setHeight (font.getHeight() - 3.0f);
    g.setFont (font);
    g.setColour (isEnabledWithParents (button) ? juce::Colours::black
                                               : juce::Colour (kDisabledTextColour));

    ClassicButtonText::draw (g, button);
}
