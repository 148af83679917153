// The look and feel objects of the computer-side lists: the framework's V3 style unchanged. Each
// screen owns one and sets it on its list component.
//
// Threads: message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PcProjectListLookAndFeel : public juce::LookAndFeel_V3
{
};

class PcChordsetListLookAndFeel : public juce::LookAndFeel_V3
{
};
