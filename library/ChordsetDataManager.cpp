#include "library/ChordsetDataManager.h"

#include "infra/SingletonSlot.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "library/ItemFileName.h"
#include "library/LibraryStoreTools.h"

namespace
{
infra::SingletonSlot<ChordsetDataManager>& slot()
{
    static infra::SingletonSlot<ChordsetDataManager> s;
    return s;
}
} // namespace

ChordsetDataManager* ChordsetDataManager::getInstance()
{
    return slot().getOrCreate ([] { return new ChordsetDataManager(); });
}

ChordsetDataManager::ChordsetDataManager() : infra::TaskDrivenThread ("ChordsetDataManager")
{
    startThread (0);

    // A leftover of an interrupted import is dropped, never completed.
    const auto temp = dirTempFile();
    if (temp.existsAsFile())
        temp.deleteFile();
}

ChordsetDataManager::~ChordsetDataManager()
{
    slot().cleared (this);
    if (!infra::ThreadTools::stopThreadGently (*this, 10000))
        infra::ZnqLog::assertion ("virtual ChordsetDataManager::~ChordsetDataManager()", 1);
}

//==============================================================================
juce::File ChordsetDataManager::dirTempFile()
{
    static const juce::File file = library::storeTempFolder().getChildFile ("tempChordset.chs");
    return file;
}

juce::File ChordsetDataManager::finalFile (int itemId) const
{
    return m_import.finalFile ("chordset", itemId, ".chs");
}

bool ChordsetDataManager::moveChs (int itemId)
{
    // The target is worked out afresh here, so a path taken earlier from finalFile() can carry a
    // different time stamp.
    return library::moveIntoDataFolder (dirTempFile(), finalFile (itemId));
}

//==============================================================================
bool ChordsetDataManager::isValidChordsetName (juce::String name)
{
    return library::isValidItemName (name);
}

bool ChordsetDataManager::isExistChordsetId (int id) const
{
    return m_import.listHasId (id);
}

bool ChordsetDataManager::isExistChordsetName (juce::String name) const
{
    return m_import.listHasName (name);
}

void ChordsetDataManager::setInstrumentList (IInstrumentItemList* list) noexcept
{
    m_import.setInstrumentList (list);
}

//==============================================================================
void ChordsetDataManager::setImportName (const juce::String& name)
{
    m_import.setImportName (name);
}

juce::String ChordsetDataManager::getImportName() const
{
    return m_import.getImportName();
}

void ChordsetDataManager::setClock (std::function<juce::Time()> clock)
{
    m_import.setClock (std::move (clock));
}
