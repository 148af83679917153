// The table model of the instrument-side chordset list on the CHORDSET screen, over
// ZarroChordsetList. Columns: 2 "Chordset Name", 1 "ID". Selecting a row always sends
// "ValidRowsChange".
//
// Threads: message thread only; the protocol refills the rows under the message-manager lock.
#pragma once

#include "protocol/ZarroChordsetList.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroChordsetListModel : public juce::TableListBoxModel,
                               public juce::ActionBroadcaster,
                               public juce::DeletedAtShutdown
{
public:
    enum ColumnId
    {
        kIdColumn = 1,
        kNameColumn = 2
    };

    static ZarroChordsetListModel* getInstance();

    explicit ZarroChordsetListModel (ZarroChordsetList& list);
    ~ZarroChordsetListModel() override;

    ZarroChordsetList& getList() noexcept { return m_list; }
    ChordsetItemCollector& getCollector() noexcept { return m_list.getCollector(); }
    void clear() { m_list.clear(); }

    const ChordsetItem* getItem (int row) const { return m_list.getCollector().getItem (row); }
    static juce::String cellText (const ChordsetItem& item, int columnId);

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height,
                             bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                    bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    ZarroChordsetListModel();
    friend struct juce::SingletonHolder<ZarroChordsetListModel, juce::CriticalSection, false>;

    ZarroChordsetList& m_list;

    JUCE_DECLARE_NON_COPYABLE (ZarroChordsetListModel)
};
