#include "library/LibraryStoreTools.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"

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

    juce::FileOutputStream out (file, 16384);
    if (!out.openedOk())
        return false;

    // The buffered write alone says nothing about the disk: flush (which also syncs the file) and
    // take the stream's status afterwards.
    const bool written = block.getSize() == 0 || out.write (block.getData(), block.getSize());
    out.flush();
    return written && out.getStatus().wasOk();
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

    return destination.existsAsFile() && !source.exists();
}

bool listHasId (const IInstrumentItemList* list, int id)
{
    if (list == nullptr)
        return false;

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
} // namespace library
