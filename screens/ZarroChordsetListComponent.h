// The instrument-side chordset list of the CHORDSET screen: one table over ZarroChordsetListModel
// with the columns "Chordset Name" (2) and "ID" (1); otherwise as ZarroProjectListComponent.
//
// Threads: message thread only.
#pragma once

#include "screens/ZarroChordsetListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarroChordsetListComponent : public juce::Component
{
public:
    ZarroChordsetListComponent();
    explicit ZarroChordsetListComponent (ZarroChordsetListModel& model);
    ~ZarroChordsetListComponent() override;

    void updateList();
    int getSelectedChordsetId() const;
    juce::String getSelectedChordsetName() const;

    juce::TableListBox& getTable() noexcept { return *m_pTable; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const ChordsetItem* selectedItem() const;

    ZarroChordsetListModel& m_model;
    std::unique_ptr<juce::TableListBox> m_pTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarroChordsetListComponent)
};
