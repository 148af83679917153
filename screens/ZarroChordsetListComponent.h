// The instrument-side chordset list of the CHORDSET screen: one table over ZarroChordsetListModel
// with the columns "Chordset Name" (2) and "ID" (1); otherwise as ZarroProjectListComponent.
//
// Threads: message thread only.
#pragma once

#include "screens/ZarroChordsetListModel.h"
#include "screens/ZarroListTableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroChordsetListComponent : public ZarroListTableComponent
{
public:
    ZarroChordsetListComponent();
    explicit ZarroChordsetListComponent (ZarroChordsetListModel& model);
    ~ZarroChordsetListComponent() override;

    int getSelectedChordsetId() const;
    juce::String getSelectedChordsetName() const;

    int getSelectedItemId() const override { return getSelectedChordsetId(); }
    juce::String getSelectedItemName() const override { return getSelectedChordsetName(); }

private:
    const ChordsetItem* selectedItem() const;

    ZarroChordsetListModel& m_model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarroChordsetListComponent)
};
