// The drop target of the PATTERN screen: the right half of its content. It paints nothing.
//
// isInterestedInFileDrag looks at the first file of a drag only and accepts it when the area and
// all its parents are enabled and the file passes the screen's file rule (an existing regular
// ".mid" file in any letter case that this application did not render). filesDropped sends the
// first path, once more checked, as an action message (delivered asynchronously on the message
// thread) to its listener, the screen's content.
//
// Threads: message thread only.
#pragma once

#include "screens/PatternDataComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PatternDataComponent::FileDropArea : public juce::Component,
                                           public juce::FileDragAndDropTarget,
                                           public juce::ActionBroadcaster
{
public:
    FileDropArea();
    ~FileDropArea() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDropArea)
};
