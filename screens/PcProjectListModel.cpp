#include "screens/PcProjectListModel.h"

#include "screens/ZarroListCells.h"

namespace
{
juce::SingletonHolder<PcProjectListModel, juce::CriticalSection, false> s_holder;
}

PcProjectListModel* PcProjectListModel::getInstance()
{
    return s_holder.get();
}

PcProjectListModel::PcProjectListModel() = default;

PcProjectListModel::~PcProjectListModel()
{
    s_holder.clear (this);
}

juce::String PcProjectListModel::cellText (const ProjectItem& item, int columnId)
{
    switch (columnId)
    {
    case kNameColumn:
        return item.name;
    case kPatternsColumn:
        return juce::String (item.count);
    case kDateColumn:
        return item.date;
    default:
        return {};
    }
}

int PcProjectListModel::getIdOfRow (int row) const
{
    const auto* item = getItem (row);
    return item != nullptr ? item->id : -1;
}

juce::String PcProjectListModel::getNameOfRow (int row) const
{
    const auto* item = getItem (row);
    return item != nullptr ? item->name : juce::String();
}

int PcProjectListModel::getCountOfRow (int row) const
{
    const auto* item = getItem (row);
    return item != nullptr ? item->count : -1;
}

void PcProjectListModel::addItem (const Row& row)
{
    m_collector.addItem ({row.id, row.name, row.count, row.date});
}

void PcProjectListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width,
                                    int height, bool)
{
    if (const auto* item = getItem (rowNumber))
        zarrolist::paintCellText (g, cellText (*item, columnId), juce::Colours::black, width,
                                  height);
}

void PcProjectListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Column n sorts by method n + 1: name, pattern count, date.
    if (newSortColumnId >= kNameColumn && newSortColumnId <= kDateColumn)
        m_collector.sort (static_cast<ProjectItemCollector::SortMethod> (newSortColumnId + 1),
                          isForwards);
}
