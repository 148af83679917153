#include "screens/ZarroChordsetListComponent.h"

namespace
{
constexpr int kFixedFlags =
    juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::resizable;
} // namespace

ZarroChordsetListComponent::ZarroChordsetListComponent()
    : ZarroChordsetListComponent (*ZarroChordsetListModel::getInstance())
{
}

ZarroChordsetListComponent::ZarroChordsetListComponent (ZarroChordsetListModel& model)
    : m_model (model)
{
    m_pTable = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    m_pTable->setModel (&m_model);
    m_pTable->setHeaderHeight (23);
    m_pTable->setRowHeight (21);

    auto& header = m_pTable->getHeader();
    header.addColumn ("Chordset Name", ZarroChordsetListModel::kNameColumn, 230, 230, 360);
    header.addColumn ("ID", ZarroChordsetListModel::kIdColumn, 30, 30, 30, kFixedFlags);
    header.setPopupMenuActive (false);
    m_pTable->setMultipleSelectionEnabled (false);
    addAndMakeVisible (*m_pTable);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ZarroChordsetListComponent::~ZarroChordsetListComponent()
{
    m_pTable->setModel (nullptr);
    m_pTable.reset();
}

void ZarroChordsetListComponent::updateList()
{
    auto& header = m_pTable->getHeader();
    header.setSortColumnId (ZarroChordsetListModel::kNameColumn, false);
    header.setSortColumnId (ZarroChordsetListModel::kNameColumn, true);
    m_pTable->updateContent();
    m_pTable->deselectAllRows();
}

const ChordsetItem* ZarroChordsetListComponent::selectedItem() const
{
    const int row = m_pTable->getSelectedRow();

    if (row < 0 || row >= m_model.getNumRows())
        return nullptr;

    return m_model.getItem (row);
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

void ZarroChordsetListComponent::paint (juce::Graphics& g)
{
    g.setColour (isEnabled() ? juce::Colours::black : juce::Colour (0xff7d7d7d));
    g.drawRect (getLocalBounds(), 1);
}

void ZarroChordsetListComponent::resized()
{
    m_pTable->setBounds (getLocalBounds().reduced (1));
}
