#include "infra/FileTools.h"

#include "infra/ZnqLog.h"

#include <cerrno>

#include <sys/stat.h>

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
    if (parent != dir && (parent.getFullPathName().isEmpty() || !parent.exists()))
        createParents (parent, unused);

    return dir.createDirectory().wasOk() && dir.isDirectory();
}

bool FileTools::moveAnyhow (const juce::File& destination, const juce::File& source, bool unused)
{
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

    if (target.exists() && !target.deleteFile())
        return false;

    return target.create().wasOk() && target.existsAsFile();
}

bool FileTools::createPrivateFolder (const juce::File& dir)
{
    if (dir == juce::File())
        return false;

    const auto parent = dir.getParentDirectory();
    if (parent != dir && !parent.isDirectory() && !createParents (parent))
        return false;

    const auto fullPath = dir.getFullPathName();
    const auto* path = fullPath.toRawUTF8();
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat st
    {
    };
    if (::stat (path, &st) != 0 || !S_ISDIR (st.st_mode))
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod (path, 0700) != 0)
        return false;
    return true;
}
} // namespace infra
