// The drawing shared by the instrument-side list models: the selected row's background and one
// cell's text with its column separator.
//
// Threads: message thread (painting).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarrolist
{
void paintRowBackground (juce::Graphics& g, int width, int height, bool rowIsSelected);
// Draws non-empty text left-aligned (inset 2 pixels, shortened with an ellipsis) in the colour,
// then the 1-pixel separator at the right edge; empty text draws nothing.
void paintCellText (juce::Graphics& g, const juce::String& text, juce::Colour colour, int width,
                    int height);
// An id in decimal, padded on the left with "0" to three digits.
juce::String idText (int id);
} // namespace zarrolist
