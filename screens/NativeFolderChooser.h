// The application's folder chooser: the framework's asynchronous chooser in its native form
// (on Linux a zenity or kdialog dialog when one is installed, otherwise the framework's own),
// for one folder only: no files, single selection, an empty title and the pattern "*.*".
//
// Owns the chooser of the last question; asking again replaces it.
//
// Threads: message thread only.
#pragma once

#include "screens/IFolderChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NativeFolderChooser : public IFolderChooser
{
public:
    NativeFolderChooser() = default;
    ~NativeFolderChooser() override;

    void chooseFolder (const juce::File& initialFolder,
                       std::function<void (const juce::File&)> onChosen) override;

private:
    std::unique_ptr<juce::FileChooser> m_pChooser;

    JUCE_DECLARE_NON_COPYABLE (NativeFolderChooser)
};
