#include "screens/ProjectView.h"

#include "library/ProjectDataManager.h"

using itemscreen::eOperation;

ProjectView::ProjectView (Services services)
    : ItemView (refViewID(), ItemKind::project(), std::move (services))
{
    Parts parts;
    parts.screenLookAndFeel = std::make_unique<ProjectViewLookAndFeel>();
    parts.instrumentListLookAndFeel = std::make_unique<ZarroProjectListLookAndFeel>();
    parts.computerListLookAndFeel = std::make_unique<PcProjectListLookAndFeel>();
    parts.instrumentList = std::make_unique<ZarroProjectListComponent>();
    parts.instrumentModel = ZarroProjectListModel::getInstance();
    parts.computerList = std::make_unique<PcProjectListComponent> (
        *PcProjectListModel::getInstance(), listOptions());
    build (std::move (parts));
}

ProjectView::~ProjectView()
{
    tearDown();
}

ZarroProjectListComponent& ProjectView::getZarroList() const
{
    return static_cast<ZarroProjectListComponent&> (getInstrumentList());
}

PcProjectListComponent& ProjectView::getPcList() const
{
    return static_cast<PcProjectListComponent&> (getComputerList());
}

//==============================================================================
void ProjectView::requestInfo()
{
    getEngine().requestGetProjectInfo();
}

void ProjectView::requestDelete (juce::uint8 id)
{
    getEngine().requestDeleteProject (id);
}

void ProjectView::requestRename (juce::uint8 id, const juce::String& name)
{
    getEngine().requestRenameProject (id, name);
}

void ProjectView::requestImport (juce::uint8 id, const juce::String& name)
{
    getEngine().requestImportProjectData (id, name);
}

void ProjectView::requestQueryExport (const juce::File& file, int patternCount)
{
    getEngine().requestQueryExportableProject (file, patternCount);
}

const IInstrumentItemList& ProjectView::instrumentRows() const
{
    return ZarroProjectListModel::getInstance()->getList();
}

void ProjectView::clearInstrumentRows()
{
    ZarroProjectListModel::getInstance()->clear();
}

bool ProjectView::nameExistsOnInstrument (const juce::String& name) const
{
    return ProjectDataManager::getInstance()->isExistProjectName (name);
}

int ProjectView::itemInUseId() const
{
    return ProjectDataManager::getInstance()->m_currentProjectId.load();
}

juce::StringArray ProjectView::capacityTexts() const
{
    auto* store = ProjectDataManager::getInstance();
    const int projects = store->m_remainingProjects.load();
    const int patterns = store->m_remainingPatterns.load();
    if (projects == -1 || patterns == -1)
        return {"--", "--"};
    return {juce::String (projects), juce::String (patterns)};
}

void ProjectView::forgetCapacities()
{
    auto* store = ProjectDataManager::getInstance();
    store->m_remainingProjects = -1;
    store->m_remainingPatterns = -1;
}

//==============================================================================
void ProjectView::getProjectInfoResponsed (int result, bool changed)
{
    onInfoResponsed (result, changed);
}

void ProjectView::deleteProjectResponsed (int result)
{
    onResult (eOperation::kDelete, result);
}

void ProjectView::renameProjectResponsed (int result)
{
    onResult (eOperation::kRename, result);
}

void ProjectView::importProjectDataResponsed (int result)
{
    onResult (eOperation::kImport, result);
}

void ProjectView::queryExportProjectResponsed (int result)
{
    onResult (eOperation::kQueryExport, result);
}

void ProjectView::exportProjectDataResponsed (int result)
{
    onResult (eOperation::kExport, result);
}

void ProjectView::transferCanceled (unsigned char cmd)
{
    if (cmd == kImportProjectData)
        onTransferCanceled (eOperation::kImport);
    else if (cmd == kExportProjectData)
        onTransferCanceled (eOperation::kExport);
}

void ProjectView::readProjectFileErrorOccurred()
{
    onFileErrorOccurred ("readProjectFileErrorOccurred");
}

void ProjectView::deleteProjectRequestStarted()
{
    onRequestStarted (eOperation::kDelete);
}

void ProjectView::renameProjectRequestStarted()
{
    onRequestStarted (eOperation::kRename);
}

void ProjectView::importProjectDataRequestStarted()
{
    onRequestStarted (eOperation::kImport);
}

void ProjectView::exportProjectDataRequestStarted()
{
    onRequestStarted (eOperation::kExport);
}
