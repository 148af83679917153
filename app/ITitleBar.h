// ITitleBar: what the main window offers for its title.
#pragma once

#include <juce_core/juce_core.h>

class ITitleBar
{
public:
    virtual ~ITitleBar() = default;

    // Sets the title to the base title followed by the suffix; any thread.
    virtual void setAppName (const juce::String& suffix) = 0;
};
