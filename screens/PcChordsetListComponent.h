// The computer-side chordset list of the CHORDSET screen: the .chs files of the data folder,
// columns "Chordset Name" (1) and "Creation Time" (2). Scanning, rebuild and selection as
// PcListComponentBase says; the scanning thread is named "PcChordsetListComponent".
//
// Threads: message thread only.
#pragma once

#include "screens/PcChordsetListModel.h"
#include "screens/PcListComponentBase.h"

class PcChordsetListComponent : public PcListComponentBase
{
public:
    using AppFileList = PcAppFileList;

    // Over the application's model and data folder setting.
    PcChordsetListComponent();
    // Over another model (tests).
    PcChordsetListComponent (PcChordsetListModel& model, Options options);
    ~PcChordsetListComponent() override;

    juce::String getSelectedChordsetName() const { return getSelectedName(); }
    juce::File getSelectedChordsetFile() const { return getSelectedFile(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcChordsetListComponent)
};
