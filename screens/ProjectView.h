// The PROJECT screen, the first tab and the view shown at start: the projects on the instrument
// beside the .prj files of the data folder. The whole behaviour is ItemView's with the project
// kind (ItemKind::project()); this class binds the project store, the project requests of the
// engine and the project listener calls. Both sides need a signed-in user; the instrument side
// also a connected instrument. The project in use on the instrument cannot be renamed, deleted
// or imported.
//
// Threads: as ItemView.
#pragma once

#include "screens/ItemView.h"
#include "screens/ItemViewLookAndFeel.h"
#include "screens/PcListLookAndFeel.h"
#include "screens/PcProjectListComponent.h"
#include "screens/ZarroListLookAndFeel.h"
#include "screens/ZarroProjectListComponent.h"

class ProjectView : public ItemView
{
public:
    explicit ProjectView (Services services = {});
    ~ProjectView() override;

    static juce::Identifier refViewID() { return "ProjectView"; }

    //==============================================================================
    void getProjectInfoResponsed (int result, bool changed) override;
    void deleteProjectResponsed (int result) override;
    void renameProjectResponsed (int result) override;
    void importProjectDataResponsed (int result) override;
    void queryExportProjectResponsed (int result) override;
    void exportProjectDataResponsed (int result) override;
    void transferCanceled (unsigned char cmd) override;
    void readProjectFileErrorOccurred() override;
    void deleteProjectRequestStarted() override;
    void renameProjectRequestStarted() override;
    void importProjectDataRequestStarted() override;
    void exportProjectDataRequestStarted() override;

    //==============================================================================
    void onRenameZarroProjectButton() { onRenameInstrumentItem(); }
    void onDeleteZarroProjectButton() { onDeleteInstrumentItem(); }
    void onRenamePcProjectButton() { onRenameFileItem(); }
    void onDeletePcProjectButton() { onDeleteFileItem(); }

    ZarroProjectListComponent& getZarroList() const;
    PcProjectListComponent& getPcList() const;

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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectView)
};
