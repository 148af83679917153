#include "screens/PatternFileDropArea.h"

#include "widgets/XdndDropTarget.h"

PatternDataComponent::FileDropArea::FileDropArea (PatternDataComponent& owner) : m_owner (owner)
{
    (void)XdndDropTarget::install();
}

PatternDataComponent::FileDropArea::~FileDropArea() = default;

bool PatternDataComponent::FileDropArea::isInterestedInFileDrag (const juce::StringArray& files)
{
    return m_owner.fileTakenFromDrop (files) != juce::File();
}

void PatternDataComponent::FileDropArea::filesDropped (const juce::StringArray& files, int, int)
{
    const auto file = m_owner.fileTakenFromDrop (files);
    if (file == juce::File())
        return;
    sendActionMessage (file.getFullPathName());
}
