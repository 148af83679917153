#include "screens/PatternFileDropArea.h"

#include "library/PatternDataManager.h"
#include "screens/PatternScreenRules.h"

PatternDataComponent::FileDropArea::FileDropArea() = default;

PatternDataComponent::FileDropArea::~FileDropArea() = default;

bool PatternDataComponent::FileDropArea::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.isEmpty() || !isEnabled())
        return false;
    return pattern_rules::judgeDroppedPath (files[0], PatternDataManager::dirTemp()) ==
           pattern_rules::eDropVerdict::kAccepted;
}

void PatternDataComponent::FileDropArea::filesDropped (const juce::StringArray& files, int, int)
{
    // The framework asks isInterestedInFileDrag first; the file may still have gone since.
    if (!isInterestedInFileDrag (files))
        return;
    sendActionMessage (files[0]);
}
