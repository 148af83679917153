// The look and feel of the PROJECT and CHORDSET screens (ProjectViewLookAndFeel,
// ChordsetViewLookAndFeel, drawn alike): the RENAME and DELETE text buttons as flat grey boxes
// with a 1-pixel border, whatever colour the button asks for, and black text 3 points smaller than
// the framework's text-button font (grey 0xff7d7d7d while the button or a parent is disabled).
// The arrows and the folder button draw themselves.
//
// Threads: message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ItemViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    // Fill and border of a text button in its state; the first state that applies counts.
    struct ButtonColours
    {
        juce::uint32 fill;
        juce::uint32 border;
    };
    static ButtonColours buttonColours (bool disabled, bool isButtonDown, bool isMouseOverButton);

    void drawButtonBackground (juce::Graphics& g, juce::Button& button,
                               const juce::Colour& backgroundColour, bool isMouseOverButton,
                               bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                         bool isButtonDown) override;

    // False when the component or one of its parents is disabled.
    static bool isEnabledWithParents (const juce::Component& component);
};

class ProjectViewLookAndFeel : public ItemViewLookAndFeel
{
};

class ChordsetViewLookAndFeel : public ItemViewLookAndFeel
{
};
