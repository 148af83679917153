#include "screens/AppFileFilter.h"

namespace
{
juce::StringArray splitPatterns (const juce::String& patterns)
{
    juce::StringArray list;
    list.addTokens (patterns.removeCharacters (" \"'"), ";,", "");
    list.removeEmptyStrings();
    return list;
}
} // namespace

AppFileFilter::AppFileFilter (const juce::String& fileWildcardPatterns,
                              const juce::String& directoryWildcardPatterns,
                              const juce::String& description)
    : juce::WildcardFileFilter (fileWildcardPatterns, directoryWildcardPatterns, description),
      m_filePatterns (splitPatterns (fileWildcardPatterns)),
      m_folderPatterns (splitPatterns (directoryWildcardPatterns))
{
}

bool AppFileFilter::matchesAny (const juce::StringArray& patterns, const juce::File& file)
{
    const auto name = file.getFileName();
    for (const auto& pattern : patterns)
        if (name.matchesWildcard (pattern, true))
            return true;
    return false;
}

bool AppFileFilter::isFileSuitable (const juce::File& file) const
{
    return matchesAny (m_filePatterns, file);
}

bool AppFileFilter::isDirectorySuitable (const juce::File& file) const
{
    return matchesAny (m_folderPatterns, file);
}
