/*
 * Turns chordset rows into cell text, passes header clicks on as sorts of the collector behind the
 * list, and reports selections as action messages.
 */
#include "screens/ZarroChordsetListModel.h"

#include "screens/ZarroListCells.h"

namespace
{
juce::SingletonHolder<ZarroChordsetListModel, juce::CriticalSection, false> s_holder;
} // namespace

ZarroChordsetListModel* ZarroChordsetListModel::getInstance()
{
    // The model holds a reference to the list. Creating the list first makes shut-down, which
    // deletes in reverse order of creation, remove the model before it.
    ZarroChordsetList::getInstance();
    return s_holder.get();
}

ZarroChordsetListModel::ZarroChordsetListModel()
    : ZarroChordsetListModel (*ZarroChordsetList::getInstance())
{
}

ZarroChordsetListModel::ZarroChordsetListModel (ZarroChordsetList& list) : ZarroListModelBase (list)
{
}

ZarroChordsetListModel::~ZarroChordsetListModel()
{
    s_holder.clear (this);
}

juce::String ZarroChordsetListModel::cellText (const ChordsetItem& item, int columnId)
{
    switch (columnId)
    {
    case kNameColumn:
        return item.name;
    case kIdColumn:
        return zarrolist::idText (item.id);
    default:
        return {};
    }
}

void ZarroChordsetListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width,
                                        int height, bool)
{
    if (const auto* item = getItem (rowNumber))
        zarrolist::paintCellText (g, cellText (*item, columnId), juce::Colours::black, width,
                                  height);
}

void ZarroChordsetListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Column ids double as the collector's sort method numbers. The header reports 0 when no
    // column is sorted, and that is skipped.
    if (newSortColumnId == kIdColumn || newSortColumnId == kNameColumn)
        sortByColumn (newSortColumnId, isForwards);
}

void ZarroChordsetListModel::selectedRowsChanged (int lastRowSelected)
{
    // Clearing the selection arrives as -1 and sends nothing.
    if (lastRowSelected >= 0 && getItem (lastRowSelected) != nullptr)
        sendActionMessage ("ValidRowsChange");
}
