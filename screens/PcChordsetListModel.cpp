#include "screens/PcChordsetListModel.h"

#include "screens/ZarroListCells.h"

namespace
{
juce::SingletonHolder<PcChordsetListModel, juce::CriticalSection, false> s_holder;
}

PcChordsetListModel* PcChordsetListModel::getInstance()
{
    return s_holder.get();
}

PcChordsetListModel::PcChordsetListModel() = default;

PcChordsetListModel::~PcChordsetListModel()
{
    s_holder.clear (this);
}

juce::String PcChordsetListModel::cellText (const ChordsetItem& item, int columnId)
{
    switch (columnId)
    {
    case kNameColumn:
        return item.name;
    case kDateColumn:
        return item.date;
    default:
        return {};
    }
}

int PcChordsetListModel::getIdOfRow (int row) const
{
    const auto* item = getItem (row);
    return item != nullptr ? item->id : -1;
}

juce::String PcChordsetListModel::getNameOfRow (int row) const
{
    const auto* item = getItem (row);
    return item != nullptr ? item->name : juce::String();
}

int PcChordsetListModel::getCountOfRow (int row) const
{
    return getItem (row) != nullptr ? 0 : -1;
}

void PcChordsetListModel::addItem (const Row& row)
{
    m_collector.addItem ({row.id, row.name, row.date});
}

void PcChordsetListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width,
                                     int height, bool)
{
    if (const auto* item = getItem (rowNumber))
        zarrolist::paintCellText (g, cellText (*item, columnId), juce::Colours::black, width,
                                  height);
}

void PcChordsetListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Column 1 sorts by name (method 2), column 2 by date (method 3).
    if (newSortColumnId == kNameColumn || newSortColumnId == kDateColumn)
        m_collector.sort (static_cast<ChordsetItemCollector::SortMethod> (newSortColumnId + 1),
                          isForwards);
}
