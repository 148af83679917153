// The keeper of the data folder setting: reads DirectorySetting.bin from the application data
// folder when it is created, makes sure that the data folder exists, and writes the setting back
// when it is destroyed at exit.
//
// The file is the value tree of the setting in the framework's binary stream format, optionally
// preceded by the 8 bytes "vltr" "non "; it is written without them. The reader accepts only that
// one shape (a named tree of a few properties, no children) within a small size limit, and
// anything else, like an empty or relative folder, gives the default folder. The writer puts the
// new content into a hidden sibling, flushes it to the disk and renames it over the old file, so
// the old choice survives a crash at any moment. Reading and writing go through the one bounded
// value-tree reader and the one atomic writer of infra::ValueTreeTools; the file is private
// (0600) in the private application data folder.
//
// Threads: created and destroyed on the message thread. The data folder is read on the message
// thread and, during imports, on the protocol thread: use getDataDirectory()/setDataDirectory(),
// which hold a lock, when more than the message thread is involved.
#pragma once

#include "library/DirectorySetting.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class DirectorySettingManager : public juce::DeletedAtShutdown
{
public:
    //==============================================================================
    class IDirectorySettingListener
    {
    public:
        virtual ~IDirectorySettingListener() = default;
        virtual void onDirectorySettingChanged (const DirectorySetting& current,
                                                const DirectorySetting& previous) = 0;
    };

    //==============================================================================
    // The one manager, created (and its file read) on the first call. Null once shut-down has
    // deleted it: code that may run then reads the folder through currentDataDirectoryFile().
    static DirectorySettingManager* getInstance();

    // The manager of the application: its file is dirSettingFile().
    DirectorySettingManager();
    // A manager over another settings file (tests).
    explicit DirectorySettingManager (const juce::File& settingFile);
    ~DirectorySettingManager() override;

    // <application data folder>/DirectorySetting.bin, worked out once.
    static juce::File dirSettingFile();

    //==============================================================================
    // Calls every listener with the current and the previous setting (the most recently added
    // first), then copies the current setting into the previous one.
    void directorySettingChanged();

    // Writes the current setting to the settings file; false when it could not be written (the
    // old file is then untouched).
    bool saveSetting();

    //==============================================================================
    // The data folder in use (a full path), under the lock.
    juce::String getDataDirectory() const;
    juce::File getDataDirectoryFile() const;
    void setDataDirectory (const juce::String& fullPath);

    // The data folder of the application's manager, for code that may run while the application
    // shuts down (the protocol thread's imports): creates the manager on first use like
    // getInstance(), but gives juce::File() once the manager has been deleted at shutdown,
    // instead of reaching a deleted object.
    static juce::File currentDataDirectoryFile();

    // Copies of the records, taken under the lock (change the folder with setDataDirectory).
    DirectorySetting getCurrentSetting() const;
    DirectorySetting getPreviousSetting() const;

    // The file this manager reads and writes.
    const juce::File& getSettingFile() const noexcept { return m_settingFile; }

    // The largest settings file that is read; anything bigger counts as unreadable.
    static constexpr juce::int64 kMaxSettingFileSize = 64 * 1024;

    //==============================================================================
    // Decodes the content of a settings file into the setting. False (the setting then holds
    // the default folder) when the content is not a readable setting.
    static bool readSettingFromData (const juce::MemoryBlock& content, DirectorySetting& setting);

    // The bytes that saveSetting writes for a setting.
    static juce::MemoryBlock settingToData (const DirectorySetting& setting);

private:
    void readSettingFile();

    juce::File m_settingFile;
    DirectorySetting m_current;
    DirectorySetting m_previous;
    juce::ListenerList<IDirectorySettingListener> m_listeners;
    mutable juce::CriticalSection m_lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectorySettingManager)
};
