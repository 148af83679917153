#include "screens/ZarroProjectListComponent.h"

namespace
{
constexpr int kFixedFlags =
    juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::resizable;
} // namespace

ZarroProjectListComponent::ZarroProjectListComponent()
    : ZarroProjectListComponent (*ZarroProjectListModel::getInstance())
{
}

ZarroProjectListComponent::ZarroProjectListComponent (ZarroProjectListModel& model)
    : m_model (model)
{
    m_pTable = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    m_pTable->setModel (&m_model);
    m_pTable->setHeaderHeight (23);
    m_pTable->setRowHeight (21);

    auto& header = m_pTable->getHeader();
    header.addColumn ("Project Name", ZarroProjectListModel::kNameColumn, 230, 230, 360);
    header.addColumn ("Patterns", ZarroProjectListModel::kPatternsColumn, 60, 40, 50);
    header.addColumn ("ID", ZarroProjectListModel::kIdColumn, 30, 30, 30, kFixedFlags);
    header.setPopupMenuActive (false);
    m_pTable->setMultipleSelectionEnabled (false);
    addAndMakeVisible (*m_pTable);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ZarroProjectListComponent::~ZarroProjectListComponent()
{
    m_pTable->setModel (nullptr);
    m_pTable.reset();
}

void ZarroProjectListComponent::updateList()
{
    auto& header = m_pTable->getHeader();
    header.setSortColumnId (ZarroProjectListModel::kNameColumn, false);
    header.setSortColumnId (ZarroProjectListModel::kNameColumn, true);
    m_pTable->updateContent();
    m_pTable->deselectAllRows();
}

const ProjectItem* ZarroProjectListComponent::selectedItem() const
{
    const int row = m_pTable->getSelectedRow();

    if (row < 0 || row >= m_model.getNumRows())
        return nullptr;

    return m_model.getItem (row);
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

void ZarroProjectListComponent::paint (juce::Graphics& g)
{
    g.setColour (isEnabled() ? juce::Colours::black : juce::Colour (0xff7d7d7d));
    g.drawRect (getLocalBounds(), 1);
}

void ZarroProjectListComponent::resized()
{
    m_pTable->setBounds (getLocalBounds().reduced (1));
}
