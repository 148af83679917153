// What the table models of the computer-side lists share: the rows of the last rebuild, each with
// the file it was read from, the selected row's background and the cell drawing of the lists.
//
// A row's id is the file's index in the folder listing at the rebuild (files that were skipped
// still use up their index), and the model keeps the file of every row itself: the listing
// re-sorts while a scan runs, so an index into it may point at another file a moment later,
// while the row's own file stays the file the row shows.
//
// Threads: message thread only (the rebuild runs there, under the message-manager lock).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

class PcListModel : public juce::TableListBoxModel, public juce::DeletedAtShutdown
{
public:
    // One row as a rebuild reads it from a file.
    struct Row
    {
        int id = 0;        // the file's listing index
        juce::String name; // the item name stored in the file
        int count = 0;     // the pattern count stored in the file (projects)
        juce::String date; // the file's creation time as text
        juce::File file;
    };

    ~PcListModel() override;

    // Replaces the rows (in the given order; each is put in front, so they stand reversed until
    // sorted).
    void setRows (const juce::Array<Row>& rows);

    // The file of row n, or juce::File() when n is not below the row count.
    juce::File getFileOfRow (int row) const;
    // The row that shows this file, or -1.
    int findRowOfFile (const juce::File& file) const;

    virtual int getIdOfRow (int row) const = 0;
    virtual juce::String getNameOfRow (int row) const = 0;
    // The pattern count of row n (0 for kinds without one, -1 when n is out of range).
    virtual int getCountOfRow (int row) const = 0;

    //==============================================================================
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height,
                             bool rowIsSelected) override;

protected:
    PcListModel() = default;

    virtual void clearItems() = 0;
    virtual void addItem (const Row& row) = 0;

private:
    std::map<int, juce::File> m_files; // by row id

    JUCE_DECLARE_NON_COPYABLE (PcListModel)
};
