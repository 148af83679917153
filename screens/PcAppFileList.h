// The folder listing of a computer-side list (PcProjectListComponent::AppFileList,
// PcChordsetListComponent::AppFileList): the framework's directory-contents list over the list's
// own AppFileFilter, scanned on the list's thread, plus a 1000 ms watch of the folder.
//
// The watch compares the folder's modification time with the one it saw last and rescans when it
// differs. Modification times here have one-second resolution, so a file added within the same
// second as the change last seen leaves the time as it was: the watch therefore also rescans
// while the time last seen lies less than kRecentChangeMs before now, which covers the rest of
// that second with at least one tick. A folder time after now (clock skew, a restored or a
// network folder) counts as recent only once now has reached it. A folder left alone costs one
// time query a second.
//
// Threads: message thread (timer, pointAt); the framework scans on the given thread and guards
// the listing itself.
#pragma once

#include "screens/AppFileFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PcAppFileList : public juce::DirectoryContentsList, public juce::Timer
{
public:
    static constexpr int kPollMs = 1000;
    static constexpr juce::int64 kRecentChangeMs = 2000;

    // The current time in milliseconds since 1970 (tests move it themselves).
    using Clock = std::function<juce::int64()>;

    PcAppFileList (const juce::String& filePattern, const juce::String& description,
                   juce::TimeSliceThread& thread, Clock clock = {});
    ~PcAppFileList() override;

    // Lists the files (no folders) of another folder, and takes its modification time as seen.
    void pointAt (const juce::File& folder);

    // The folder's modification time seen last (milliseconds; 0 at construction).
    juce::int64 lastSeenFolderTime = 0;

    void timerCallback() override;

private:
    AppFileFilter m_filter;
    Clock m_clock;

    JUCE_DECLARE_NON_COPYABLE (PcAppFileList)
};
