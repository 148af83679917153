#include "screens/PcAppFileList.h"

PcAppFileList::PcAppFileList (const juce::String& filePattern, const juce::String& description,
                              juce::TimeSliceThread& thread, Clock clock)
    : juce::DirectoryContentsList (nullptr, thread), m_filter (filePattern, "*", description),
      m_clock (std::move (clock))
{
    setFileFilter (&m_filter);
    if (!m_clock)
        m_clock = [] { return juce::Time::currentTimeMillis(); };
    startTimer (kPollMs);
}

PcAppFileList::~PcAppFileList()
{
    stopTimer();
    clear(); // stops the scan before the filter goes
}

void PcAppFileList::pointAt (const juce::File& folder)
{
    setDirectory (folder, false, true);
    lastSeenFolderTime = folder.getLastModificationTime().toMilliseconds();
}

void PcAppFileList::timerCallback()
{
    const auto folderTime = getDirectory().getLastModificationTime().toMilliseconds();
    const bool changed = folderTime != lastSeenFolderTime;
    // A folder time after now (clock skew, a restored or a network folder) is no recent change:
    // only a change of that time is scanned.
    const auto age = m_clock() - folderTime;
    const bool recent = folderTime != 0 && age >= 0 && age < kRecentChangeMs;

    if (changed || recent)
    {
        refresh();
        lastSeenFolderTime = folderTime;
    }
}
