// The computer-side store of chordsets: the name of the instrument chordset being imported, the
// capacity figure that the instrument reports, the temporary file "Temp"/"tempChordset.chs" of a
// chordset import and the instrument's name rule.
//
// The store owns a task thread named "ChordsetDataManager" that is started with it and never
// given work. When the store is created it deletes a leftover temporary file of an interrupted
// import.
//
// moveChs() moves a finished import into the data folder under the item's name, "_", the local
// time "%Y%m%d_%H%M%S" and ".chs", made safe as a file name (library/ItemFileName.h).
//
// Threads: the import file operations run on the protocol thread; the name rule, the existence
// checks and the import name are used on the message thread. The import name is guarded by a
// lock; the capacity figure is atomic.
#pragma once

#include "infra/TaskDrivenThread.h"
#include "library/IInstrumentItemList.h"
#include "library/LibraryStoreTools.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class ChordsetDataManager : public infra::TaskDrivenThread, public juce::DeletedAtShutdown
{
public:
    // The one store, created on the first call; null once shut-down has deleted it.
    static ChordsetDataManager* getInstance();

    // Public for tests, which make stores of their own; the application uses getInstance().
    ChordsetDataManager();
    ~ChordsetDataManager() override;

    //==============================================================================
    // "Temp"/"tempChordset.chs" of the application data folder.
    static juce::File dirTempFile();

    // Moves the temporary chordset file into the data folder under the import name. itemId names
    // the file when the import name leaves nothing usable ("chordset_<id>"). False when there is
    // no data folder, the path would leave it, or the move failed.
    [[nodiscard]] bool moveChs (int itemId = -1);

    // The file moveChs would move to at this moment (juce::File() when none can be made).
    juce::File finalFile (int itemId = -1) const;

    //==============================================================================
    // The instrument's name rule (library::isValidItemName).
    static bool isValidChordsetName (juce::String name);

    // Whether a row of the instrument-side chordset list has this id / exactly this name.
    bool isExistChordsetId (int id) const;
    bool isExistChordsetName (juce::String name) const;

    // The instrument-side list read by the existence checks (not owned; null for none).
    void setInstrumentList (IInstrumentItemList* list) noexcept;

    //==============================================================================
    // The name of the instrument chordset being imported.
    void setImportName (const juce::String& name);
    juce::String getImportName() const;

    // The clock that time-stamps import names (tests inject their own).
    void setClock (std::function<juce::Time()> clock);

    //==============================================================================
    std::atomic<int> m_remainingChordsets{-1}; // chordsets that can still be created; -1 unknown

private:
    library::ItemImportState m_import;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordsetDataManager)
};
