#include "infra/FileTools.h"

#include "infra/ZnqLog.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra
{
namespace
{
juce::Result readFailure (const juce::File& file, const juce::String& what, int error = 0)
{
    auto text = file.getFullPathName() + ": " + what;
    if (error != 0)
        text << ": " << std::strerror (error);
    return juce::Result::fail (text);
}

enum class eReadLimit
{
    kWholeFile, // more than the limit is a failure
    kFirstBytes // more than the limit is left unread
};

juce::Result readRegular (const juce::File& file, juce::MemoryBlock& data, size_t maxBytes,
                          juce::int64 offset, eReadLimit limit)
{
    data.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail ("no file to read");
    if (offset < 0)
        return readFailure (file, "no offset to read at");

    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer.
    int fd;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return readFailure (file, "cannot open the file", errno);

    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } const closer{fd};

    struct stat st
    {
    };
    if (::fstat (fd, &st) != 0)
        return readFailure (file, "cannot look at the file", errno);
    if (!S_ISREG (st.st_mode))
        return readFailure (file, "not a regular file");

    const auto size = (juce::int64)st.st_size;
    if (limit == eReadLimit::kWholeFile && size > (juce::int64)maxBytes)
        return readFailure (file, "the file holds " + juce::String (size) + " bytes, more than " +
                                      juce::String ((juce::int64)maxBytes));

    // One byte past the limit tells a file that grew after the look from one that did not.
    const size_t wanted =
        limit == eReadLimit::kWholeFile
            ? (maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes)
            : (size_t)juce::jlimit ((juce::int64)0, (juce::int64)maxBytes, size - offset);
    juce::MemoryBlock buffer (juce::jmin (wanted, (size_t)juce::jmax ((juce::int64)0, size) + 1));
    size_t done = 0;
    while (done < wanted)
    {
        if (done == buffer.getSize())
            buffer.setSize (juce::jmin (wanted, buffer.getSize() * 2 + 4096));
        const auto n = ::pread (fd, static_cast<char*> (buffer.getData()) + done,
                                buffer.getSize() - done, (off_t)(offset + (juce::int64)done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return readFailure (file, "cannot read the file", errno);
        if (n == 0)
            break;
        done += (size_t)n;
    }

    if (limit == eReadLimit::kWholeFile && done > maxBytes)
        return readFailure (file, "the file grew past " + juce::String ((juce::int64)maxBytes) +
                                      " bytes while it was read");

    buffer.setSize (done);
    data.swapWith (buffer);
    return juce::Result::ok();
}
} // namespace

juce::Result FileTools::readRegularFile (const juce::File& file, juce::MemoryBlock& data,
                                         size_t maxBytes)
{
    return readRegular (file, data, maxBytes, 0, eReadLimit::kWholeFile);
}

juce::Result FileTools::readRegularFileStart (const juce::File& file, juce::MemoryBlock& data,
                                              size_t maxBytes, juce::int64 offset)
{
    return readRegular (file, data, maxBytes, offset, eReadLimit::kFirstBytes);
}

//==============================================================================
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
