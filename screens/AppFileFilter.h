// The filter of the computer-side lists' folder listing: a file (or folder) is suitable when its
// file name matches one of the file patterns (folder patterns), ignoring letter case, so A.PRJ is
// listed like a.prj. The project list uses "*.prj", the chordset list "*.chs".
//
// Threads: the listing calls it on the list's scanning thread; it holds only constant patterns.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppFileFilter : public juce::WildcardFileFilter
{
public:
    AppFileFilter (const juce::String& fileWildcardPatterns,
                   const juce::String& directoryWildcardPatterns, const juce::String& description);

    bool isFileSuitable (const juce::File& file) const override;
    bool isDirectorySuitable (const juce::File& file) const override;

private:
    static bool matchesAny (const juce::StringArray& patterns, const juce::File& file);

    juce::StringArray m_filePatterns;
    juce::StringArray m_folderPatterns;

    JUCE_DECLARE_NON_COPYABLE (AppFileFilter)
};
