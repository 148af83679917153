// The CHORDSET screen, the second tab: the chordsets on the instrument
// beside the .chs files of the data folder. The whole behaviour is ItemView's with the chordset
// kind (ItemKind::chordset()); this class binds the chordset store, the chordset requests of the
// engine and the chordset listener calls. The instrument side needs only a connected
// instrument, the computer side nothing; no chordset is protected as being in use.
//
// Threads: as ItemView.
#pragma once

#include "screens/ItemView.h"
#include "screens/ItemViewLookAndFeel.h"
#include "screens/PcChordsetListComponent.h"
#include "screens/PcListLookAndFeel.h"
#include "screens/ZarroChordsetListComponent.h"
#include "screens/ZarroListLookAndFeel.h"

class ChordsetView : public ItemView
{
public:
    explicit ChordsetView (Services services = {});
    ~ChordsetView() override;

    static juce::Identifier refViewID() { return "ChordsetView"; }

    //==============================================================================
    void getChordsetInfoResponsed (int result, bool changed) override;
    void deleteChordsetResponsed (int result) override;
    void renameChordsetResponsed (int result) override;
    void importChordsetDataResponsed (int result) override;
    void queryExportChordsetResponsed (int result) override;
    void exportChordsetDataResponsed (int result) override;
    void transferCanceled (unsigned char cmd) override;
    void readChordsetFileErrorOccurred() override;
    void deleteChordsetRequestStarted() override;
    void renameChordsetRequestStarted() override;
    void importChordsetDataRequestStarted() override;
    void exportChordsetDataRequestStarted() override;

    //==============================================================================
    void onRenameZarroChordsetButton() { onRenameInstrumentItem(); }
    void onDeleteZarroChordsetButton() { onDeleteInstrumentItem(); }
    void onRenamePcChordsetButton() { onRenameFileItem(); }
    void onDeletePcChordsetButton() { onDeleteFileItem(); }

    ZarroChordsetListComponent& getZarroList() const;
    PcChordsetListComponent& getPcList() const;

protected:
    void requestInfo() override;
    void requestDelete (juce::uint8 id) override;
    void requestRename (juce::uint8 id, const juce::String& name) override;
    void requestImport (juce::uint8 id, const juce::String& name) override;
    void requestQueryExport (const juce::File& file, int patternCount) override;
    const IInstrumentItemList& instrumentRows() const override;
    void clearInstrumentRows() override;
    bool nameExistsOnInstrument (const juce::String& name) const override;
    int itemInUseId() const override;
    juce::StringArray capacityTexts() const override;
    void forgetCapacities() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordsetView)
};
