/*
 * Makes sure the parent folders exist before a target is created or moved into place.
 * createParents climbs until it meets an existing folder, then creates the missing ones on the way
 * back down.
 */
#include "infra/FileTools.h"

#include "infra/ZnqLog.h"

namespace infra
{
bool FileTools::createParents (const juce::File& dir, bool unused)
{
    const auto path = dir.getFullPathName();

    if (path.endsWith (":"))
        return false; // a bare drive name

    if (path.isEmpty())
    {
        ZnqLog::assertion ("static bool infra::FileTools::createParents(const File &, bool)",
                           "dir.getFullPathName().isNotEmpty()");
        return false;
    }

    const auto parent = dir.getParentDirectory();
    // The comparison with dir ends the climb at a root, which is its own parent. With only /a
    // present, /a/b/c first recurses to create /a/b, then creates c.
    if (parent != dir && (parent.getFullPathName().isEmpty() || !parent.exists()))
        createParents (parent, unused);

    return dir.createDirectory().wasOk() && dir.isDirectory();
}

bool FileTools::moveAnyhow (const juce::File& destination, const juce::File& source, bool unused)
{
    // Checked before any folder is made, so a missing source leaves no new folders behind.
    if (destination == juce::File() || !source.exists())
        return false;

    const auto parent = destination.getParentDirectory();
    if (parent.getFullPathName().isEmpty() || !parent.isDirectory())
        if (!createParents (parent, unused))
            return false;

    return source.moveFileTo (destination);
}

bool FileTools::createAnyhow (const juce::File& target, bool unused)
{
    if (target == juce::File())
    {
        ZnqLog::assertion ("static bool infra::FileTools::createParents(const File &, bool)",
                           "dir.getFullPathName().isNotEmpty()");
        return false;
    }

    const auto parent = target.getParentDirectory();
    if (!parent.isDirectory())
        if (!createParents (parent, unused))
            return false;

    if (target.getFileExtension().isEmpty())
        return target.createDirectory().wasOk() && target.isDirectory();

    // Needed because create() succeeds on an existing file without emptying it, so the old
    // contents would remain.
    if (target.exists() && !target.deleteFile())
        return false;

    return target.create().wasOk() && target.existsAsFile();
}
} // namespace infra
