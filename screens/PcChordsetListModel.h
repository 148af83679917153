// The table model of the computer-side chordset list on the CHORDSET screen: the .chs files of
// the data folder, one row per readable chordset file, in the collector's order.
//
// Columns: 1 "Chordset Name" (sorted by name), 2 "Creation Time" (by date). A selection change
// sends nothing.
//
// Threads: message thread only.
#pragma once

#include "protocol/ChordsetItemCollector.h"
#include "screens/PcListModel.h"

class PcChordsetListModel : public PcListModel
{
public:
    enum ColumnId
    {
        kNameColumn = 1,
        kDateColumn = 2
    };

    // The model of the application (created on first use, deleted at shut-down).
    static PcChordsetListModel* getInstance();

    // A model of its own (tests).
    PcChordsetListModel();
    ~PcChordsetListModel() override;

    ChordsetItemCollector& getCollector() noexcept { return m_collector; }
    const ChordsetItem* getItem (int row) const { return m_collector.getItem (row); }
    static juce::String cellText (const ChordsetItem& item, int columnId);

    int getIdOfRow (int row) const override;
    juce::String getNameOfRow (int row) const override;
    int getCountOfRow (int row) const override;

    //==============================================================================
    int getNumRows() override { return m_collector.size(); }
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                    bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

protected:
    void clearItems() override { m_collector.clear(); }
    void addItem (const Row& row) override;

private:
    ChordsetItemCollector m_collector;

    JUCE_DECLARE_NON_COPYABLE (PcChordsetListModel)
};
