// The framework's classic placement of a text button's text, in one place for every look-and-feel
// of the application that draws button text its own way (the application's, the tabs', the
// screens').
//
// The text is drawn with the graphics context's current font and colour (the caller sets them):
// a vertical indent of min(4, 0.3 x height), side indents from the font height and the corner size
// (smaller on a side connected to a neighbour), at most two lines, the given justification
// (centred unless told otherwise); nothing is drawn when no width is left. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ClassicButtonText
{
public:
    static void draw (juce::Graphics& g, const juce::TextButton& button,
                      juce::Justification justification = juce::Justification::centred);
};
