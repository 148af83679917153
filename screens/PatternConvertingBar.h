// The converting bar of the PATTERN screen: an indeterminate progress bar (moving stripes of a
// blue glass lozenge) that runs while a drag waits for its render. It repaints itself every 50 ms
// while it is visible (the screen shows and hides it), and runs no timer while hidden.
//
// Threads: message thread only.
#pragma once

#include "screens/PatternDataComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PatternDataComponent::ConvertingBar : public juce::Component, public juce::Timer
{
public:
    static constexpr juce::uint32 kBarColour = 0xff3264ff;
    static constexpr int kRepaintMs = 50;

    ConvertingBar();
    ~ConvertingBar() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void visibilityChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvertingBar)
};
