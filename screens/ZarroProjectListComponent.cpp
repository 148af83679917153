/*
 * Sets up the three project columns and reads the selected project's id and name from the model on
 * request. The base class sorts by the name column and rejects a selected row past the end of the
 * list.
 */
#include "screens/ZarroProjectListComponent.h"

ZarroProjectListComponent::ZarroProjectListComponent()
    : ZarroProjectListComponent (*ZarroProjectListModel::getInstance())
{
}

ZarroProjectListComponent::ZarroProjectListComponent (ZarroProjectListModel& model)
    : ZarroListTableComponent (model,
                               {{"Project Name", ZarroProjectListModel::kNameColumn, 230, 230, 360},
                                {"Patterns", ZarroProjectListModel::kPatternsColumn, 60, 40, 50},
                                {"ID", ZarroProjectListModel::kIdColumn, 30, 30, 30, kFixedFlags}},
                               ZarroProjectListModel::kNameColumn),
      m_model (model)
{
}

ZarroProjectListComponent::~ZarroProjectListComponent() = default;

// Null stands for no usable selection, which the getters turn into -1 or the empty string.
// Clearing the collector deletes its rows, so the pointer must not be kept.
const ProjectItem* ZarroProjectListComponent::selectedItem() const
{
    const int row = getSelectedRowInRange();
    return row < 0 ? nullptr : m_model.getItem (row);
}

int ZarroProjectListComponent::getSelectedProjectId() const
{
    const auto* item = selectedItem();
    return item != nullptr ? item->id : -1;
}

juce::String ZarroProjectListComponent::getSelectedProjectName() const
{
    const auto* item = selectedItem();
    return item != nullptr ? item->name : juce::String();
}
