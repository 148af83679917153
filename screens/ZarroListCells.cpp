/*
 * Paints the row highlight and the cell text for both list models and formats their ids.
 */
#include "screens/ZarroListCells.h"

namespace zarrolist
{
void paintRowBackground (juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.setColour (juce::Colours::lightblue);
        g.fillRect (0, 0, width, height);
    }
}

void paintCellText (juce::Graphics& g, const juce::String& text, juce::Colour colour, int width,
                    int height)
{
    if (text.isEmpty())
        return;

    g.setColour (colour);
    // Takes 3 off the height of whatever font is current, so the text size follows the caller's
    // font.
    g.setFont (g.getCurrentFont().withHeight (g.getCurrentFont().getHeight() - 3.0f));
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x33));
    g.fillRect (width - 1, 0, 1, height);
}

juce::String idText (int id)
{
    // 7 becomes "007", while 1234 keeps its four digits.
    return juce::String (id).paddedLeft ('0', 3);
}
} // namespace zarrolist
