// The instrument-side project list of the PROJECT screen: one table over ZarroProjectListModel,
// inset by 1 pixel inside a 1-pixel frame (black, grey while disabled). Columns "Project Name"
// (2), "Patterns" (3), "ID" (1); header 23 pixels, rows 21, single selection, no header menu.
// The component owns the table.
//
// Threads: message thread only.
#pragma once

#include "screens/ZarroProjectListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroProjectListComponent : public juce::Component
{
public:
    // Over the application's model.
    ZarroProjectListComponent();
    // Over another model (tests).
    explicit ZarroProjectListComponent (ZarroProjectListModel& model);
    ~ZarroProjectListComponent() override;

    // Asks for a sort by name, ascending (even when that is the current order), refreshes the
    // table and clears the selection.
    void updateList();

    // The selected row's id, or -1 when nothing (valid) is selected.
    int getSelectedProjectId() const;
    // The selected row's name, or the empty string.
    juce::String getSelectedProjectName() const;

    juce::TableListBox& getTable() noexcept { return *m_pTable; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const ProjectItem* selectedItem() const;

    ZarroProjectListModel& m_model;
    std::unique_ptr<juce::TableListBox> m_pTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarroProjectListComponent)
};
