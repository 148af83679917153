#include "library/ChordsetDataManager.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "library/DirectorySettingManager.h"
#include "library/ItemFileName.h"
#include "library/LibraryStoreTools.h"

ChordsetDataManager* ChordsetDataManager::getInstance()
{
    static ChordsetDataManager* const instance = new ChordsetDataManager();
    return instance;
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
    juce::Time now;
    {
        const juce::SpinLock::ScopedLockType sl (m_clockLock);
        now = m_clock ? m_clock() : juce::Time::getCurrentTime();
    }
    return library::importFileInFolder (
        DirectorySettingManager::currentDataDirectoryFile(), getImportName(),
        library::fallbackItemFileName ("chordset", itemId), ".chs", now);
}

bool ChordsetDataManager::moveChs (int itemId)
{
    return library::moveIntoDataFolder (dirTempFile(), finalFile (itemId));
}

//==============================================================================
bool ChordsetDataManager::isValidChordsetName (juce::String name)
{
    return library::isValidItemName (name);
}

bool ChordsetDataManager::isExistChordsetId (int id) const
{
    return library::listHasId (m_pInstrumentList.load(), id);
}

bool ChordsetDataManager::isExistChordsetName (juce::String name) const
{
    return library::listHasName (m_pInstrumentList.load(), name);
}

void ChordsetDataManager::setInstrumentList (IInstrumentItemList* list) noexcept
{
    m_pInstrumentList.store (list);
}

//==============================================================================
void ChordsetDataManager::setImportName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (m_importNameLock);
    m_importName = name;
}

juce::String ChordsetDataManager::getImportName() const
{
    const juce::SpinLock::ScopedLockType sl (m_importNameLock);
    return m_importName;
}

void ChordsetDataManager::setClock (std::function<juce::Time()> clock)
{
    const juce::SpinLock::ScopedLockType sl (m_clockLock);
    m_clock = std::move (clock);
}
