// .prj and .chs files: the first byte chooses the kind and the length of a new name, then come
// the name's bytes, the rest is the file. Reading its header follows the first block's layout,
// and a rename rewrites bytes 4020 to 4052 only (the name's first 32 bytes, a NUL, zeros),
// refusing and never creating a file that is not a block file.
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "library/ItemBlock.h"

#include <algorithm>
#include <vector>

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const bool project = (data[0] & 0x80) == 0;
    const size_t nameLength = std::min<size_t> (data[0] & 0x3f, size - 1);
    const auto name =
        infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (data + 1), nameLength);
    const std::vector<std::uint8_t> content (data + 1 + nameLength, data + size);

    const auto file = scratch().getChildFile (project ? "item.prj" : "item.chs");
    file.deleteFile();
    if (!content.empty())
        require (file.replaceWithData (content.data(), content.size()), "cannot write the file");
    else
        file.create();

    const int maxCharacters =
        project ? library::kMaxProjectNameLength : library::kMaxChordsetNameLength;
    const bool isBlockFile =
        content.size() >= (size_t)library::kBlockSize && content[0] == 0x83 && content[1] == 0x49;
    const auto header = library::readBlockFileHeader (file, maxCharacters);
    require (header.isBlockFile == isBlockFile, "block file test");
    if (isBlockFile)
    {
        require (header.followingCount == content[(size_t)library::kFollowingCountOffset],
                 "count is byte 4092");
        require (header.name.length() <= maxCharacters, "name longer than allowed");
        require (isPrintableAscii (header.name), "name not printable ASCII");
    }

    const auto result = library::renameItemInFile (file, name);
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    const auto* a = static_cast<const std::uint8_t*> (after.getData());
    require (after.getSize() == content.size(), "the size changed");

    if (!isBlockFile)
    {
        require (result == library::eRenameResult::kNotABlockFile, "not a block file, renamed");
        require (content.empty() || std::equal (content.begin(), content.end(), a),
                 "a refused file changed");
        return 0;
    }

    require (result == library::eRenameResult::kRenamed, "a block file not renamed");
    const auto utf8 = name.toRawUTF8();
    const size_t written = std::min<size_t> (std::strlen (utf8), library::kMaxNameBytes);
    for (size_t i = 0; i < content.size(); ++i)
    {
        const auto offset = i - (size_t)library::kNameOffset;
        if (i < (size_t)library::kNameOffset || offset >= (size_t)library::kNameFieldSize)
            require (a[i] == content[i], "a byte outside 4020..4052 changed");
        else if (offset < written)
            require (a[i] == (std::uint8_t)utf8[offset], "the name field holds another name");
        else
            require (a[i] == 0, "the name field is not NUL and zeros after the name");
    }
    return 0;
}
