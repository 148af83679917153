// The computer-side project list of the PROJECT screen: the .prj files of the data folder, columns
// "Project Name" (1), "Patterns" (2) and "Creation Time" (3). It shows no rows while nobody is
// signed in. Scanning, rebuild and selection as PcListComponentBase says; the scanning thread is
// named "PcProjectListComponent".
//
// Threads: message thread only.
#pragma once

#include "screens/PcListComponentBase.h"
#include "screens/PcProjectListModel.h"

class PcProjectListComponent : public PcListComponentBase
{
public:
    using AppFileList = PcAppFileList;

    // Over the application's model and data folder setting.
    PcProjectListComponent();
    // Over another model (tests).
    PcProjectListComponent (PcProjectListModel& model, Options options);
    ~PcProjectListComponent() override;

    juce::String getSelectedProjectName() const { return getSelectedName(); }
    juce::File getSelectedProjectFile() const { return getSelectedFile(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcProjectListComponent)
};
