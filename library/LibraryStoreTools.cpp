#include "library/LibraryStoreTools.h"

#include "infra/AppConfig.h"
#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "library/DirectorySettingManager.h"
#include "library/ItemFileName.h"

#include <cstdio>

namespace library
{
juce::File storeTempFolder()
{
    static const juce::File folder =
        infra::AppConfig::applicationDataFolder().getChildFile ("Temp");
    return folder;
}

bool appendBlockToFile (const juce::File& file, const juce::MemoryBlock& block)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    // Every byte on the disk or a failure (a cut block is taken off again). The user's umask:
    // the file moves into the data folder as it is.
    return infra::CheckedFileWrite::append (file, block.getData(), block.getSize(),
                                            infra::CheckedFileWrite::Access::kShared)
        .wasOk();
}

bool moveIntoDataFolder (const juce::File& source, const juce::File& destination)
{
    if (destination == juce::File() || !source.existsAsFile())
        return false;

    const auto folder = destination.getParentDirectory();
    if (!folder.isDirectory() && !infra::FileTools::createParents (folder, false))
        return false;

    if (destination.isDirectory())
        return false; // a folder of that name is never replaced

    // One rename replaces a file of the same name at once; across file systems the framework
    // copies and deletes instead.
    if (std::rename (source.getFullPathName().toRawUTF8(),
                     destination.getFullPathName().toRawUTF8()) != 0 &&
        !source.moveFileTo (destination))
        return false;

    // Success is judged by the disk: a copy that arrived but left its source behind still returns
    // false.
    return destination.existsAsFile() && !source.exists();
}

bool listHasId (const IInstrumentItemList* list, int id)
{
    if (list == nullptr)
        return false;

    // The count is read once. If the list shrinks during the loop, rows past its end answer -1,
    // which matches no id of 0 or above.
    const auto n = list->getNumRows();
    for (int row = 0; row < n; ++row)
    {
        if (list->getIdOfRow (row) == id)
            return true;
    }
    return false;
}

bool listHasName (const IInstrumentItemList* list, const juce::String& name)
{
    if (list == nullptr)
        return false;

    const auto n = list->getNumRows();
    for (int row = 0; row < n; ++row)
    {
        if (list->getNameOfRow (row) == name) // exact, case-sensitive
            return true;
    }
    return false;
}

//==============================================================================
void ItemImportState::setImportName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (m_importNameLock);
    m_importName = name;
}

juce::String ItemImportState::getImportName() const
{
    // The returned copy is made before the lock is released, so the caller's string is unaffected
    // by a later setImportName.
    const juce::SpinLock::ScopedLockType sl (m_importNameLock);
    return m_importName;
}

void ItemImportState::setClock (std::function<juce::Time()> clock)
{
    const juce::SpinLock::ScopedLockType sl (m_clockLock);
    m_clock = std::move (clock);
}

juce::File ItemImportState::finalFile (const juce::String& kind, int itemId,
                                       const juce::String& extension) const
{
    // The inner scope releases the clock's lock before getImportName takes the other one, so the
    // two are not held together here.
    juce::Time now;
    {
        const juce::SpinLock::ScopedLockType sl (m_clockLock);
        // The clock runs with the spin lock held and the lock is not re-entrant: a clock that
        // calls setClock or finalFile on this object would spin forever.
        now = m_clock ? m_clock() : juce::Time::getCurrentTime();
    }
    // The stamp counts whole seconds, so two imports of the same name within one second get the
    // same path, and the later move replaces the earlier file.
    return importFileInFolder (DirectorySettingManager::currentDataDirectoryFile(), getImportName(),
                               fallbackItemFileName (kind, itemId), extension, now);
}
} // namespace library
