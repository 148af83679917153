#include "screens/ZarroProjectListModel.h"

#include "library/ProjectDataManager.h"
#include "screens/ZarroListCells.h"

namespace
{
juce::SingletonHolder<ZarroProjectListModel, juce::CriticalSection, false> s_holder;

int currentProjectId()
{
    const auto* store = ProjectDataManager::getInstance(); // null once shut-down deleted it
    return store != nullptr ? store->m_currentProjectId.load() : 0;
}
} // namespace

ZarroProjectListModel* ZarroProjectListModel::getInstance()
{
    ZarroProjectList::getInstance(); // the rows first, so they outlive the model at shut-down
    return s_holder.get();
}

ZarroProjectListModel::ZarroProjectListModel()
    : ZarroProjectListModel (*ZarroProjectList::getInstance())
{
}

ZarroProjectListModel::ZarroProjectListModel (ZarroProjectList& list) : ZarroListModelBase (list) {}

ZarroProjectListModel::~ZarroProjectListModel()
{
    // Empties the holder only when it points to this model, so destroying a separately built one
    // leaves the application's in place.
    s_holder.clear (this);
}

juce::String ZarroProjectListModel::cellText (const ProjectItem& item, int columnId)
{
    switch (columnId)
    {
    case kNameColumn:
        return item.name;
    case kPatternsColumn:
        return juce::String (item.count);
    case kIdColumn:
        return zarrolist::idText (item.id);
    default:
        return {};
    }
}

void ZarroProjectListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width,
                                       int height, bool)
{
    const auto* item = getItem (rowNumber);

    // The table can still ask for a row that a refill has removed; its cells stay blank.
    if (item == nullptr)
        return;

    const auto colour = item->id == currentProjectId()
                            ? juce::Colours::black.withAlpha ((juce::uint8)0x33)
                            : juce::Colours::black;
    zarrolist::paintCellText (g, cellText (*item, columnId), colour, width, height);
}

void ZarroProjectListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Ids 1 to 3 equal kSortById, kSortByName and kSortByCount, so "Patterns" sorts by count. 0,
    // reported when no column is sorted, is skipped.
    if (newSortColumnId >= kIdColumn && newSortColumnId <= kPatternsColumn)
        sortByColumn (newSortColumnId, isForwards);
}

void ZarroProjectListModel::selectedRowsChanged (int lastRowSelected)
{
    const auto* item = getItem (lastRowSelected);

    // Clearing the selection passes -1, which must not be announced as a choice.
    if (lastRowSelected < 0 || item == nullptr)
        return;

    sendActionMessage (item->id == currentProjectId() ? "InvalidRowsChange" : "ValidRowsChange");
}
