// What the computer-side list components share (PcProjectListComponent, PcChordsetListComponent):
// a table over a process-wide model, rebuilt from the folder listing of an AppFileList that scans
// on the component's own thread.
//
// Rebuild (every change message of the listing, on the message thread under the message-manager
// lock): each listed file whose first 4096 bytes are a first block (0x83 'I') becomes a row with
// its listing index as id, the stored name (at most the kind's number of characters, bytes
// outside printable ASCII shown as "?"), the stored pattern count, its creation time
// "%Y/%m/%d %H:%M:%S" and the file itself; only the first block of a file is read. Other files
// are skipped without a word. The rows are then sorted by name, ascending. A list of a kind that
// needs a signed-in user shows no rows while nobody is signed in.
//
// Selection: a row's file is its own (kept by the model), so an action on the selection reaches
// the file the row shows, and getSelectedFile() gives juce::File() once that file is gone. A
// rebuild keeps the selected file selected wherever it moved; while a scan is still running and
// the file is not listed yet, it is selected again once it is. Pointing the list at another
// folder, and updateList(), clear the selection.
//
// Threads: message thread only, but for the scanning thread the component owns (priority 3).
// Destruction deletes the table, then the listing (its scan stops), then stops the thread.
#pragma once

#include "screens/ItemKind.h"
#include "screens/PcAppFileList.h"
#include "screens/PcListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>

class PcListComponentBase : public juce::Component, public juce::ChangeListener
{
public:
    using AppFileList = PcAppFileList;

    // What a list reads from outside; empty members take the application's.
    struct Options
    {
        std::function<bool()> isSignedIn; // the signed-in user record's flag
        juce::File folder;                // the data folder setting
        AppFileList::Clock clock;         // the folder watch's clock
    };

    ~PcListComponentBase() override;

    // Starts a new scan of the folder, asks for the sort by name, refreshes the table and clears
    // the selection.
    void updateList();

    // Lists another folder (the folder button); the selection is cleared by the rebuild.
    void pointAt (const juce::File& folder);

    // The selected row's stored name, or the empty string.
    juce::String getSelectedName() const;
    // The selected row's file while it still exists as a file, otherwise juce::File().
    juce::File getSelectedFile() const;
    // The selected row's pattern count, or -1 when no row is selected.
    int getSelectedCount() const;

    juce::TableListBox& getTable() noexcept { return *m_pTable; }
    AppFileList& getFileList() noexcept { return *m_pFileList; }
    PcListModel& getModel() noexcept { return m_model; }
    juce::TimeSliceThread& getScanThread() noexcept { return m_thread; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

protected:
    struct Column
    {
        const char* name;
        int id;
        int width;
        int minimumWidth;
        int maximumWidth;
    };

    PcListComponentBase (const ItemKind& kind, PcListModel& model,
                         std::initializer_list<Column> columns, Options options);

private:
    void rebuild();
    void requestSortByName();
    int selectedRow() const;

    const ItemKind& m_kind;
    PcListModel& m_model;
    Options m_options;

    juce::String m_shownFolderPath;
    juce::TimeSliceThread m_thread;
    std::unique_ptr<AppFileList> m_pFileList;
    std::unique_ptr<juce::TableListBox> m_pTable;
    juce::File m_pendingSelection; // selected before a rebuild whose scan has not listed it yet

    JUCE_DECLARE_NON_COPYABLE (PcListComponentBase)
};
