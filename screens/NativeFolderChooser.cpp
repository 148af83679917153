#include "screens/NativeFolderChooser.h"

NativeFolderChooser::~NativeFolderChooser() = default;

void NativeFolderChooser::chooseFolder (const juce::File& initialFolder,
                                        std::function<void (const juce::File&)> onChosen)
{
    m_pChooser = std::make_unique<juce::FileChooser> (juce::String(), initialFolder, "*.*", true);
    m_pChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectDirectories,
                             [callback = std::move (onChosen)] (const juce::FileChooser& chooser)
                             {
                                 if (callback)
                                     callback (chooser.getResult());
                             });
}
