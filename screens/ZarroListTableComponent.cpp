/*
 * Wraps one table around a model that it only references, so the model has to outlive the
 * component. After the rows change, updateList() brings sort, row count and selection back into
 * line.
 */
#include "screens/ZarroListTableComponent.h"

ZarroListTableComponent::ZarroListTableComponent (juce::TableListBoxModel& model,
                                                  std::initializer_list<Column> columns,
                                                  int nameColumnId)
    : m_tableModel (model), m_nameColumnId (nameColumnId)
{
    m_pTable = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    m_pTable->setModel (&m_tableModel);
    m_pTable->setHeaderHeight (23);
    m_pTable->setRowHeight (21);

    auto& header = m_pTable->getHeader();

    for (const auto& column : columns)
        header.addColumn (column.name, column.id, column.width, column.minimumWidth,
                          column.maximumWidth, column.flags);

    header.setPopupMenuActive (false);
    m_pTable->setMultipleSelectionEnabled (false);
    addAndMakeVisible (*m_pTable);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ZarroListTableComponent::~ZarroListTableComponent()
{
    m_pTable->setModel (nullptr);
    m_pTable.reset();
}

void ZarroListTableComponent::updateList()
{
    auto& header = m_pTable->getHeader();
    // The header ignores a request that matches its current column and direction, so the
    // descending call makes the ascending one count as a change. The model is told asynchronously,
    // once, with the final direction.
    header.setSortColumnId (m_nameColumnId, false);
    header.setSortColumnId (m_nameColumnId, true);
    m_pTable->updateContent();
    m_pTable->deselectAllRows();
}

int ZarroListTableComponent::getSelectedRowInRange() const
{
    const int row = m_pTable->getSelectedRow();

    // A refill can shorten the list while the table keeps its old selection: with row 5 selected
    // and 3 rows left, the result is -1.
    if (row < 0 || row >= m_tableModel.getNumRows())
        return -1;

    return row;
}

void ZarroListTableComponent::paint (juce::Graphics& g)
{
    g.setColour (isEnabled() ? juce::Colours::black : juce::Colour (0xff7d7d7d));
    g.drawRect (getLocalBounds(), 1);
}

void ZarroListTableComponent::resized()
{
    // Child components paint over their parent, so the margin keeps the frame visible: 200 by 100
    // leaves the table 198 by 98.
    m_pTable->setBounds (getLocalBounds().reduced (1));
}
