#include "library/ItemBlock.h"

#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace library
{
namespace
{
bool beginsWith (const void* data, size_t size, const juce::uint8 (&tag)[2]) noexcept
{
    if (data == nullptr || size < 2)
        return false;
    const auto* b = static_cast<const juce::uint8*> (data);
    return b[0] == tag[0] && b[1] == tag[1];
}

// Retries a POSIX call interrupted by a signal.
template <typename Call> auto retrying (Call&& call)
{
    for (;;)
    {
        const auto r = call();
        // errno is looked at only after a negative result, because a successful call may leave an
        // old value in it.
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

void fillNameField (juce::uint8* field, const juce::String& name) noexcept
{
    // Clearing the whole field first means a shorter name leaves no tail of the longer one it
    // replaces.
    std::memset (field, 0, (size_t)kNameFieldSize);
    const auto* utf8 = name.toRawUTF8();
    // The cut counts bytes: a 40-letter ASCII name keeps its first 32, and field[32] stays the
    // terminating 0.
    const auto length = juce::jmin ((size_t)kMaxNameBytes, std::strlen (utf8));
    std::memcpy (field, utf8, length); // field[length..32] stay 0: the NUL and the zeros
}
} // namespace

bool beginsAsFirstBlock (const void* data, size_t size) noexcept
{
    return beginsWith (data, size, kFirstBlockTag);
}

bool beginsAsFollowingBlock (const void* data, size_t size) noexcept
{
    return beginsWith (data, size, kFollowingBlockTag);
}

int followingBlockCount (const juce::MemoryBlock& firstBlock) noexcept
{
    if (firstBlock.getSize() < (size_t)kBlockSize ||
        !beginsAsFirstBlock (firstBlock.getData(), firstBlock.getSize()))
        return -1;
    // The count is one unsigned byte, 0 to 255, so 0xFF comes out as 255 and cannot be mistaken
    // for the -1 of a refused block.
    return (int)static_cast<const juce::uint8*> (firstBlock.getData())[kFollowingCountOffset];
}

juce::String nameInBlock (const void* data, size_t size, int maxCharacters)
{
    if (data == nullptr || size < (size_t)kBlockSize || maxCharacters <= 0)
        return {};

    const auto* field = static_cast<const juce::uint8*> (data) + kNameOffset;
    juce::String name;
    for (int i = 0; i < kNameFieldSize && i < maxCharacters && field[i] != 0; ++i)
    {
        const auto b = field[i];
        name << juce::String::charToString ((b >= 0x20 && b < 0x7f) ? (juce::juce_wchar)b
                                                                    : (juce::juce_wchar)'?');
    }
    return name;
}

bool writeNameIntoBlock (juce::MemoryBlock& block, const juce::String& name)
{
    if (block.getSize() < (size_t)kBlockSize)
        return false;
    fillNameField (static_cast<juce::uint8*> (block.getData()) + kNameOffset, name);
    return true;
}

BlockFileHeader readBlockFileHeader (const juce::File& file, int maxNameCharacters)
{
    BlockFileHeader header;
    juce::MemoryBlock block;
    if (infra::FileTools::readRegularFileStart (file, block, (size_t)kBlockSize).failed() ||
        block.getSize() != (size_t)kBlockSize ||
        !beginsAsFirstBlock (block.getData(), (size_t)kBlockSize))
        return header;

    header.isBlockFile = true;
    header.name = nameInBlock (block.getData(), (size_t)kBlockSize, maxNameCharacters);
    header.followingCount =
        static_cast<const juce::uint8*> (block.getData())[kFollowingCountOffset];
    return header;
}

eRenameResult renameItemInFile (const juce::File& file, const juce::String& name)
{
    // POSIX calls rather than a FileOutputStream: the file must already exist (it is never
    // created), and the check of its header and the write go to the very same open file.
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return eRenameResult::kNotABlockFile;

    const int fd = retrying ([&] { return ::open (path.toRawUTF8(), O_RDWR | O_CLOEXEC); });
    if (fd < 0)
        return (errno == ENOENT || errno == EISDIR) ? eRenameResult::kNotABlockFile
                                                    : eRenameResult::kWriteFailed;

    auto result = eRenameResult::kRenamed;
    struct stat info
    {
    };
    juce::uint8 tag[2] = {};
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_size < kBlockSize ||
        retrying ([&] { return ::pread (fd, tag, 2, 0); }) != 2 || !beginsAsFirstBlock (tag, 2))
    {
        result = eRenameResult::kNotABlockFile;
    }
    else
    {
        juce::uint8 field[kNameFieldSize];
        fillNameField (field, name);
        if (infra::CheckedFileWrite::writeAllToDescriptorAt (fd, kNameOffset, field,
                                                             (size_t)kNameFieldSize)
                .failed())
            result = eRenameResult::kWriteFailed;
    }

    if (::close (fd) != 0 && result == eRenameResult::kRenamed)
        result = eRenameResult::kWriteFailed;
    return result;
}
} // namespace library
