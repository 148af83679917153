// The drop target of the PATTERN screen: the right half of its content. It paints nothing.
//
// isInterestedInFileDrag asks the screen's content which file a drop of these files would send
// (PatternDataComponent::fileTakenFromDrop: only the first file counts, resolved by the file
// system, and only while the screen takes drops) and is interested exactly when there is one.
// filesDropped asks once more (the file may have changed since) and sends the resolved path of
// that file as an action message (delivered asynchronously on the message thread) to its
// listener, the screen's content; a drop the screen refuses sends nothing.
//
// The window tells a drag source of another application this same verdict (XdndDropTarget,
// installed when the first drop area is made), so the source's pointer shows a refused drop as
// refused. During a drag the source sends nothing more until it has its answer, so XDND messages
// that a request of the framework read ahead into Xlib's queue would hold the drag still: the drop
// area keeps them moving (QueuedXEvents, once per frame of its window).
//
// Threads: message thread only.
#pragma once

#include "screens/PatternDataComponent.h"

#include "widgets/QueuedXEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PatternDataComponent::FileDropArea : public juce::Component,
                                           public juce::FileDragAndDropTarget,
                                           public juce::ActionBroadcaster
{
public:
    explicit FileDropArea (PatternDataComponent& owner);
    ~FileDropArea() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    PatternDataComponent& m_owner;
    QueuedXEvents m_queuedXEvents{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDropArea)
};
