#include "infra/CheckedFileWrite.h"

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra
{
namespace
{
std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

CheckedFileWrite::BeforeRenameHook& hookSlot()
{
    static CheckedFileWrite::BeforeRenameHook hook;
    return hook;
}

std::atomic<juce::int64> s_syncCount{0};

int syncFile (int fd)
{
    s_syncCount.fetch_add (1, std::memory_order_relaxed);
    return ::fsync (fd);
}

mode_t modeFor (CheckedFileWrite::Access access)
{
    return access == CheckedFileWrite::Access::kPrivate ? (mode_t)0600 : (mode_t)0666;
}

juce::String errnoText (int error)
{
    return juce::String (std::strerror (error));
}

juce::Result failure (const juce::File& file, const juce::String& what, int error = 0)
{
    auto text = file.getFullPathName() + ": " + what;
    if (error != 0)
        text << ": " << errnoText (error);
    return juce::Result::fail (text);
}

// Closes the descriptor on every path; close() itself can report a late write error.
class Descriptor
{
public:
    explicit Descriptor (int fd) noexcept : m_fd (fd) {}
    ~Descriptor() { close(); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }

    // 0 on success, otherwise the errno of close().
    int close() noexcept
    {
        if (m_fd < 0)
            return 0;
        const int rc = ::close (m_fd);
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

int openFile (const juce::File& file, int flags, CheckedFileWrite::Access access)
{
    int fd;
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC, modeFor (access));
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A private file made by an earlier version may carry wider rights: narrow them. Only regular
// files; a device such as /dev/full is never touched.
juce::Result applyAccess (const juce::File& file, int fd, const struct stat& st,
                          CheckedFileWrite::Access access)
{
    if (access != CheckedFileWrite::Access::kPrivate || !S_ISREG (st.st_mode))
        return juce::Result::ok();
    if ((st.st_mode & 07777) == 0600)
        return juce::Result::ok();
    if (::fchmod (fd, 0600) != 0)
        return failure (file, "cannot make the file private", errno);
    return juce::Result::ok();
}

// fsync, then the size: what the disk holds is what was meant to be there.
juce::Result syncAndCheckSize (const juce::File& file, int fd, juce::int64 expectedSize,
                               bool sync = true)
{
    struct stat st
    {
    };
    if (::fstat (fd, &st) != 0)
        return failure (file, "cannot look at the file", errno);

    if (!S_ISREG (st.st_mode))
        return juce::Result::ok(); // a device or pipe has no size to compare

    if (sync && syncFile (fd) != 0)
        return failure (file, "cannot sync the file", errno);

    if (::fstat (fd, &st) != 0)
        return failure (file, "cannot look at the file", errno);
    if ((juce::int64)st.st_size != expectedSize)
        return failure (file, "the file holds " + juce::String ((juce::int64)st.st_size) +
                                  " bytes instead of " + juce::String (expectedSize));
    return juce::Result::ok();
}

juce::Result writeAllAt (int fd, juce::int64 offset, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;
    while (done < size)
    {
        const auto n =
            ::pwrite (fd, bytes + done, size - done, (off_t)(offset + (juce::int64)done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int error = n < 0 ? errno : ENOSPC;
            return juce::Result::fail ("wrote " + juce::String ((juce::int64)done) + " of " +
                                       juce::String ((juce::int64)size) +
                                       " bytes: " + errnoText (error));
        }
        done += (size_t)n;
    }
    return juce::Result::ok();
}

juce::Result closeChecked (const juce::File& file, Descriptor& fd)
{
    if (const int error = fd.close(); error != 0)
        return failure (file, "cannot close the file", error);
    return juce::Result::ok();
}

void syncFolder (const juce::File& folder)
{
    Descriptor fd (
        ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync (fd.get()); // the rename is done; a folder that cannot be synced changes nothing
}

constexpr int kSiblingHexDigits = 16;

// "." + name + "." + 16 random hex digits: hidden, in the same folder (so the rename stays on one
// file system), never an existing path, and known again by the start-up tidy.
int openFreshSibling (const juce::File& file, CheckedFileWrite::Access access, juce::File& sibling)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        sibling = file.getSiblingFile ("." + file.getFileName() + "." +
                                       juce::String::toHexString ((juce::int64)random.nextInt64())
                                           .paddedLeft ('0', kSiblingHexDigits));
        const int fd = openFile (sibling, O_WRONLY | O_CREAT | O_EXCL, access);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
// ".", at least one byte of the file's name, ".", the digits. Looked at as bytes: a name read from
// a folder is outside input and need not be UTF-8.
bool isSiblingName (const char* name, size_t length)
{
    constexpr size_t kDigits = (size_t)kSiblingHexDigits;
    if (name == nullptr || length < 1 + 1 + 1 + kDigits || name[0] != '.' ||
        name[length - kDigits - 1] != '.')
        return false;
    for (size_t i = length - kDigits; i < length; ++i)
    {
        const auto c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
} // namespace

//==============================================================================
juce::Result CheckedFileWrite::writeAllToDescriptor (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write (fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int error = n < 0 ? errno : ENOSPC;
            return juce::Result::fail ("wrote " + juce::String ((juce::int64)done) + " of " +
                                       juce::String ((juce::int64)size) +
                                       " bytes: " + errnoText (error));
        }
        done += (size_t)n;
    }
    return juce::Result::ok();
}

juce::Result CheckedFileWrite::writeAllToDescriptorAt (int fd, juce::int64 offset, const void* data,
                                                       size_t size)
{
    if (offset < 0)
        return juce::Result::fail ("no offset to write at");
    if (auto r = writeAllAt (fd, offset, data, size); r.failed())
        return r;
    if (syncFile (fd) != 0)
        return juce::Result::fail ("cannot sync the file: " + errnoText (errno));
    return juce::Result::ok();
}

juce::int64 CheckedFileWrite::getSyncCount() noexcept
{
    return s_syncCount.load (std::memory_order_relaxed);
}

void CheckedFileWrite::reportFileSizeLimitAsFailure()
{
    std::signal (SIGXFSZ, SIG_IGN);
}

juce::Result CheckedFileWrite::writeWhole (const juce::File& file, const void* data, size_t size,
                                           Access access, Durability durability)
{
    if (file == juce::File())
        return juce::Result::fail ("no file to write");

    Descriptor fd (openFile (file, O_WRONLY | O_CREAT | O_TRUNC, access));
    if (!fd.isOpen())
        return failure (file, "cannot open the file for writing", errno);

    struct stat st
    {
    };
    if (::fstat (fd.get(), &st) != 0)
        return failure (file, "cannot look at the file", errno);
    if (auto r = applyAccess (file, fd.get(), st, access); r.failed())
        return r;

    if (auto r = writeAllToDescriptor (fd.get(), data, size); r.failed())
        return failure (file, r.getErrorMessage());
    if (auto r =
            syncAndCheckSize (file, fd.get(), (juce::int64)size, durability == Durability::kSynced);
        r.failed())
        return r;
    return closeChecked (file, fd);
}

juce::Result CheckedFileWrite::writeWhole (const juce::File& file, const juce::MemoryBlock& data,
                                           Access access, Durability durability)
{
    return writeWhole (file, data.getData(), data.getSize(), access, durability);
}

juce::Result CheckedFileWrite::writeWhole (const juce::File& file, const juce::String& text,
                                           Access access)
{
    return writeWhole (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), access);
}

juce::Result CheckedFileWrite::append (const juce::File& file, const void* data, size_t size,
                                       Access access, Durability durability)
{
    if (file == juce::File())
        return juce::Result::fail ("no file to write");

    Descriptor fd (openFile (file, O_WRONLY | O_CREAT, access));
    if (!fd.isOpen())
        return failure (file, "cannot open the file for writing", errno);

    struct stat st
    {
    };
    if (::fstat (fd.get(), &st) != 0)
        return failure (file, "cannot look at the file", errno);
    if (!S_ISREG (st.st_mode))
        return failure (file, "not a regular file");
    if (auto r = applyAccess (file, fd.get(), st, access); r.failed())
        return r;

    const auto oldSize = (juce::int64)st.st_size;
    auto result = writeAllAt (fd.get(), oldSize, data, size);
    if (result.failed())
        result = failure (file, result.getErrorMessage());
    else
        result = syncAndCheckSize (file, fd.get(), oldSize + (juce::int64)size,
                                   durability == Durability::kSynced);

    if (result.failed())
    {
        // Nothing of a failed append stays: the file goes back to its old length.
        if (::ftruncate (fd.get(), (off_t)oldSize) == 0 && durability == Durability::kSynced)
            syncFile (fd.get());
        return result;
    }
    return closeChecked (file, fd);
}

juce::Result CheckedFileWrite::writeAt (const juce::File& file, juce::int64 offset,
                                        const void* data, size_t size)
{
    if (file == juce::File() || offset < 0)
        return juce::Result::fail ("no file to write");

    Descriptor fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return failure (file, "cannot open the file for writing", errno);

    struct stat st
    {
    };
    if (::fstat (fd.get(), &st) != 0)
        return failure (file, "cannot look at the file", errno);
    if (!S_ISREG (st.st_mode))
        return failure (file, "not a regular file");

    if (auto r = writeAllAt (fd.get(), offset, data, size); r.failed())
        return failure (file, r.getErrorMessage());
    const auto expected = juce::jmax ((juce::int64)st.st_size, offset + (juce::int64)size);
    if (auto r = syncAndCheckSize (file, fd.get(), expected); r.failed())
        return r;
    return closeChecked (file, fd);
}

juce::Result CheckedFileWrite::replaceAtomically (const juce::File& file, const void* data,
                                                  size_t size, Access access)
{
    if (file == juce::File())
        return juce::Result::fail ("no file to write");
    if (file.isDirectory())
        return failure (file, "a folder of that name is in the way");

    juce::File sibling;
    Descriptor fd (openFreshSibling (file, access, sibling));
    if (!fd.isOpen())
        return failure (file, "cannot create a temporary file beside it", errno);

    auto result = writeAllToDescriptor (fd.get(), data, size);
    if (result.failed())
        result = failure (sibling, result.getErrorMessage());
    if (result.wasOk())
        result = syncAndCheckSize (sibling, fd.get(), (juce::int64)size);
    if (result.wasOk())
        result = closeChecked (sibling, fd);

    if (result.wasOk())
    {
        BeforeRenameHook hook;
        {
            const std::lock_guard<std::mutex> sl (hookLock());
            hook = hookSlot();
        }
        if (hook && !hook (sibling, file))
            result = failure (file, "stopped before the rename");
    }

    if (result.wasOk() &&
        ::rename (sibling.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        result = failure (file, "cannot rename the temporary file onto it", errno);

    if (result.failed())
    {
        fd.close();
        ::unlink (sibling.getFullPathName().toRawUTF8());
        return result;
    }

    syncFolder (file.getParentDirectory());
    return juce::Result::ok();
}

juce::Result CheckedFileWrite::replaceAtomically (const juce::File& file,
                                                  const juce::MemoryBlock& data, Access access)
{
    return replaceAtomically (file, data.getData(), data.getSize(), access);
}

juce::Result CheckedFileWrite::replaceAtomically (const juce::File& file, const juce::String& text,
                                                  Access access)
{
    return replaceAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), access);
}

bool CheckedFileWrite::isTemporarySiblingName (const juce::String& name)
{
    return isSiblingName (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

int CheckedFileWrite::removeStaleTemporarySiblings (const juce::File& folder, juce::Time now)
{
    if (folder == juce::File())
        return 0;

    Descriptor dirFd (::open (folder.getFullPathName().toRawUTF8(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd.isOpen())
        return 0;
    DIR* dir = ::fdopendir (::dup (dirFd.get()));
    if (dir == nullptr)
        return 0;

    const auto latest = (now - juce::RelativeTime::minutes (kStaleSiblingMinutes)).toMilliseconds();
    std::vector<std::string> stale;
    while (const auto* entry = ::readdir (dir))
    {
        if (!isSiblingName (entry->d_name, std::strlen (entry->d_name)))
            continue;
        struct stat st
        {
        };
        if (::fstatat (dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG (st.st_mode))
            continue;
        const auto changed = (juce::int64)st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000;
        if (changed <= latest)
            stale.emplace_back (entry->d_name);
    }
    ::closedir (dir);

    int removed = 0;
    for (const auto& name : stale)
        if (::unlinkat (dirFd.get(), name.c_str(), 0) == 0)
            ++removed;
    if (removed > 0)
        syncFolder (folder);
    return removed;
}

void CheckedFileWrite::setBeforeRenameHookForTests (BeforeRenameHook hook)
{
    const std::lock_guard<std::mutex> sl (hookLock());
    hookSlot() = std::move (hook);
}
} // namespace infra
