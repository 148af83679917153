// The instrument-side project list of the PROJECT screen: one table over ZarroProjectListModel
// (framed and laid out as ZarroListTableComponent). Columns "Project Name" (2), "Patterns" (3),
// "ID" (1).
//
// Threads: message thread only.
#pragma once

#include "screens/ZarroListTableComponent.h"
#include "screens/ZarroProjectListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroProjectListComponent : public ZarroListTableComponent
{
public:
    // Over the application's model.
    ZarroProjectListComponent();
    // Over another model (tests).
    explicit ZarroProjectListComponent (ZarroProjectListModel& model);
    ~ZarroProjectListComponent() override;

    // The selected row's id, or -1 when nothing (valid) is selected.
    int getSelectedProjectId() const;
    // The selected row's name, or the empty string.
    juce::String getSelectedProjectName() const;

    int getSelectedItemId() const override { return getSelectedProjectId(); }
    juce::String getSelectedItemName() const override { return getSelectedProjectName(); }

private:
    const ProjectItem* selectedItem() const;

    ZarroProjectListModel& m_model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarroProjectListComponent)
};
