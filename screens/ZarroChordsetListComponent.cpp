/*
 * Builds a two-column table over the chordset model and answers which chordset is selected. Each
 * query goes from the table's selected row through the base class's range check to the model's
 * row, so no copy of the selection is kept here.
 */
#include "screens/ZarroChordsetListComponent.h"

ZarroChordsetListComponent::ZarroChordsetListComponent()
    : ZarroChordsetListComponent (*ZarroChordsetListModel::getInstance())
{
}

ZarroChordsetListComponent::ZarroChordsetListComponent (ZarroChordsetListModel& model)
    : ZarroListTableComponent (
          model,
          {{"Chordset Name", ZarroChordsetListModel::kNameColumn, 230, 230, 360},
           {"ID", ZarroChordsetListModel::kIdColumn, 30, 30, 30, kFixedFlags}},
          ZarroChordsetListModel::kNameColumn),
      m_model (model)
{
}

ZarroChordsetListComponent::~ZarroChordsetListComponent() = default;

// The row belongs to the collector and is gone after the next refill, so the pointer must be used
// at once.
const ChordsetItem* ZarroChordsetListComponent::selectedItem() const
{
    const int row = getSelectedRowInRange();
    return row < 0 ? nullptr : m_model.getItem (row);
}

int ZarroChordsetListComponent::getSelectedChordsetId() const
{
    const auto* item = selectedItem();
    return item != nullptr ? item->id : -1;
}

juce::String ZarroChordsetListComponent::getSelectedChordsetName() const
{
    const auto* item = selectedItem();
    return item != nullptr ? item->name : juce::String();
}
