// What the instrument-side list components share: one table over a list model, inset by 1 pixel
// inside a 1-pixel frame (black, grey while disabled); header 23 pixels, rows 21, single
// selection, no header menu. The component owns the table; each list names its columns and reads
// its own rows.
//
// Threads: message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

class ZarroListTableComponent : public juce::Component
{
public:
    ~ZarroListTableComponent() override;

    // Asks for a sort by name, ascending (even when that is the current order), refreshes the
    // table and clears the selection.
    void updateList();

    juce::TableListBox& getTable() noexcept { return *m_pTable; }

    // The selected row's id (-1 when nothing valid is selected) and name (empty then).
    virtual int getSelectedItemId() const = 0;
    virtual juce::String getSelectedItemName() const = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    // One column of the table header, as juce::TableHeaderComponent::addColumn takes it.
    struct Column
    {
        const char* name;
        int id;
        int width;
        int minimumWidth;
        int maximumWidth;
        int flags = juce::TableHeaderComponent::defaultFlags;
    };

    // Columns not resizable by the user.
    static constexpr int kFixedFlags =
        juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::resizable;

    // The table over the model, with the columns in the given order; nameColumnId is the column
    // updateList() sorts by.
    ZarroListTableComponent (juce::TableListBoxModel& model, std::initializer_list<Column> columns,
                             int nameColumnId);

    // The selected row, or -1 when none is selected or it is not below the model's row count.
    int getSelectedRowInRange() const;

private:
    juce::TableListBoxModel& m_tableModel;
    const int m_nameColumnId;
    std::unique_ptr<juce::TableListBox> m_pTable;

    JUCE_DECLARE_NON_COPYABLE (ZarroListTableComponent)
};
