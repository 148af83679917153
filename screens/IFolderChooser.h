// The seam between the screens and the system's folder chooser: the screens ask for one folder
// and hear the answer later; tests put in a chooser that answers with a folder of their own.
//
// Threads: message thread only; the answer comes on the message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class IFolderChooser
{
public:
    virtual ~IFolderChooser() = default;

    // Asks for one folder, starting at initialFolder. onChosen receives the chosen folder, or
    // juce::File() when the user cancelled. A new question replaces one still open.
    virtual void chooseFolder (const juce::File& initialFolder,
                               std::function<void (const juce::File&)> onChosen) = 0;
};
