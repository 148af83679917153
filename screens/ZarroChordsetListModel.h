// The table model of the instrument-side chordset list on the CHORDSET screen, over
// ZarroChordsetList. Columns: 2 "Chordset Name", 1 "ID". Selecting a row always sends
// "ValidRowsChange".
//
// Threads: message thread only; the protocol refills the rows under the message-manager lock.
#pragma once

#include "protocol/ZarroChordsetList.h"
#include "screens/ZarroListModelBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroChordsetListModel : public ZarroListModelBase<ZarroChordsetList>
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

    static juce::String cellText (const ChordsetItem& item, int columnId);

    //==============================================================================
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                    bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    ZarroChordsetListModel();
    friend struct juce::SingletonHolder<ZarroChordsetListModel, juce::CriticalSection, false>;

    JUCE_DECLARE_NON_COPYABLE (ZarroChordsetListModel)
};
