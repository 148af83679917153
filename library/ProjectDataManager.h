// The computer-side store of projects: what the rest of the application needs to know about the
// instrument's projects, and the files of a project import.
//
// It holds the name of the instrument project being imported, the capacity figures and the id of
// the project in use that the instrument reports, the temporary file "Temp"/"tempProject.prj" into
// which an import is written block by block, and the final name under which the import is moved
// into the data folder (the item's name, "_", the local time "%Y%m%d_%H%M%S", ".prj"; the name is
// made safe as a file name first, see library/ItemFileName.h).
//
// The store owns a task thread named "ProjectDataManager" that is started with it and never given
// work. When the store is created it deletes a leftover temporary file of an interrupted import.
//
// Threads: the import file operations run on the protocol thread (one import at a time); the
// name rule, the existence checks and the import name are used on the message thread. The import
// name is guarded by a lock; the capacity figures are atomic.
#pragma once

#include "infra/TaskDrivenThread.h"
#include "library/IInstrumentItemList.h"
#include "library/LibraryStoreTools.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class ProjectDataManager : public infra::TaskDrivenThread, public juce::DeletedAtShutdown
{
public:
    // The one store, created on the first call; null once shut-down has deleted it.
    static ProjectDataManager* getInstance();

    // Public for tests, which make stores of their own; the application uses getInstance().
    ProjectDataManager();
    ~ProjectDataManager() override;

    //==============================================================================
    // "Temp"/"tempProject.prj" of the application data folder.
    static juce::File dirTempFile();

    // Makes the temporary project file new and empty (with its folders) and returns it.
    juce::File createTempPrj();

    // Appends the whole block to the end of the file (creating it), flushes it to the disk and
    // returns whether every byte reached the file.
    [[nodiscard]] bool convertProjectInfoToFile (juce::File file, juce::MemoryBlock& block);

    // Moves the temporary project file into the data folder under the import name (see above).
    // itemId names the file when the import name leaves nothing usable ("project_<id>").
    // Returns false when there is no data folder, the final path would leave it, or the move
    // failed; the temporary file then stays where it is.
    [[nodiscard]] bool movePrj (int itemId = -1);

    // The file movePrj would move to at this moment (juce::File() when none can be made).
    juce::File finalFile (int itemId = -1) const;

    //==============================================================================
    // The instrument's name rule (library::isValidItemName).
    static bool isValidProjectName (juce::String name);

    // Whether a row of the instrument-side project list has this id / exactly this name.
    bool isExistProjectId (int id) const;
    bool isExistProjectName (juce::String name) const;

    // The instrument-side list read by the existence checks (not owned; null for none). The
    // owner of the list clears it before the list goes.
    void setInstrumentList (IInstrumentItemList* list) noexcept;

    //==============================================================================
    // The name of the instrument project being imported.
    void setImportName (const juce::String& name);
    juce::String getImportName() const;

    // The clock that time-stamps import names (tests inject their own).
    void setClock (std::function<juce::Time()> clock);

    //==============================================================================
    std::atomic<int> m_remainingProjects{-1}; // projects that can still be created; -1 unknown
    std::atomic<int> m_remainingPatterns{-1}; // patterns that can still be created; -1 unknown
    std::atomic<int> m_currentProjectId{0};   // the project in use on the instrument

private:
    library::ItemImportState m_import;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectDataManager)
};
