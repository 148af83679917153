#include "library/ProjectDataManager.h"

#include "infra/FileTools.h"
#include "infra/SingletonSlot.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "library/ItemFileName.h"
#include "library/LibraryStoreTools.h"

namespace
{
infra::SingletonSlot<ProjectDataManager>& slot()
{
    static infra::SingletonSlot<ProjectDataManager> s;
    return s;
}
} // namespace

ProjectDataManager* ProjectDataManager::getInstance()
{
    return slot().getOrCreate ([] { return new ProjectDataManager(); });
}

ProjectDataManager::ProjectDataManager() : infra::TaskDrivenThread ("ProjectDataManager")
{
    startThread (0);

    // A leftover of an interrupted import is dropped, never completed.
    const auto temp = dirTempFile();
    if (temp.existsAsFile())
        temp.deleteFile();
}

ProjectDataManager::~ProjectDataManager()
{
    slot().cleared (this);
    if (!infra::ThreadTools::stopThreadGently (*this, 10000))
        infra::ZnqLog::assertion ("virtual ProjectDataManager::~ProjectDataManager()", 1);
}

//==============================================================================
juce::File ProjectDataManager::dirTempFile()
{
    static const juce::File file = library::storeTempFolder().getChildFile ("tempProject.prj");
    return file;
}

juce::File ProjectDataManager::createTempPrj()
{
    const auto file = dirTempFile();
    infra::FileTools::createPrivateFolder (file.getParentDirectory()); // "Temp" is the app's own
    infra::FileTools::createAnyhow (file, false);
    return file;
}

bool ProjectDataManager::convertProjectInfoToFile (juce::File file, juce::MemoryBlock& block)
{
    return library::appendBlockToFile (file, block);
}

juce::File ProjectDataManager::finalFile (int itemId) const
{
    return m_import.finalFile ("project", itemId, ".prj");
}

bool ProjectDataManager::movePrj (int itemId)
{
    // When finalFile yields juce::File(), the move refuses it and the temporary file stays in
    // place.
    return library::moveIntoDataFolder (dirTempFile(), finalFile (itemId));
}

//==============================================================================
bool ProjectDataManager::isValidProjectName (juce::String name)
{
    return library::isValidItemName (name);
}

bool ProjectDataManager::isExistProjectId (int id) const
{
    // Without a list the answer is false, so false can mean "not known" as well as "not there".
    return m_import.listHasId (id);
}

bool ProjectDataManager::isExistProjectName (juce::String name) const
{
    return m_import.listHasName (name);
}

void ProjectDataManager::setInstrumentList (IInstrumentItemList* list) noexcept
{
    m_import.setInstrumentList (list);
}

//==============================================================================
void ProjectDataManager::setImportName (const juce::String& name)
{
    m_import.setImportName (name);
}

juce::String ProjectDataManager::getImportName() const
{
    return m_import.getImportName();
}

void ProjectDataManager::setClock (std::function<juce::Time()> clock)
{
    m_import.setClock (std::move (clock));
}
