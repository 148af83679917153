#include "LibraryTestTools.h"
#include "common/NamedPipeTrap.h"
#include "common/TestSupport.h"
#include "library/ItemBlock.h"

#include <gtest/gtest.h>

using namespace librarytest;

TEST (ItemBlock, NameFieldHoldsTheNameANulAndZeros)
{
    auto block = firstBlock ("Demo", 2);
    const auto* b = static_cast<const juce::uint8*> (block.getData());

    EXPECT_EQ (b[0], 0x83);
    EXPECT_EQ (b[1], 0x49);
    EXPECT_EQ (std::memcmp (b + 4020, "Demo", 4), 0);
    // The filler of firstBlock lay here before, so this shows that the rest of the field is
    // cleared and not merely ended by one zero.
    for (int i = 4024; i < 4053; ++i)
        EXPECT_EQ (b[i], 0) << "offset " << i;
    EXPECT_EQ (library::followingBlockCount (block), 2);
    EXPECT_EQ (library::nameInBlock (block.getData(), block.getSize(), 12), "Demo");

    // A 40-character name keeps its first 32 bytes and the terminator: byte 4052 stays 0.
    ASSERT_TRUE (library::writeNameIntoBlock (block, juce::String::repeatedString ("x", 40)));
    EXPECT_EQ (b[4051], 'x');
    EXPECT_EQ (b[4052], 0);
    // 1 + 4053 * 7 is 28372, which is 0xD4 in one byte, so a zero written past the field would
    // show.
    EXPECT_EQ (b[4053], (juce::uint8) (1 + 4053 * 7)); // the byte after the field is untouched
}

TEST (ItemBlock, ReadersTakeTheNameUpToTheNulAndTheirOwnLengthAndMarkNonAsciiBytes)
{
    auto block = firstBlock ("ABCDEFGHIJKLMNOPQRS", 0);
    // The 19 letters fit the 32-byte field, so the cut comes from the reader: 12 characters for a
    // project, 15 for a chordset.
    EXPECT_EQ (
        library::nameInBlock (block.getData(), block.getSize(), library::kMaxProjectNameLength),
        "ABCDEFGHIJKL");
    EXPECT_EQ (
        library::nameInBlock (block.getData(), block.getSize(), library::kMaxChordsetNameLength),
        "ABCDEFGHIJKLMNO");

    // Byte 4021 is the second character of the name. 0xE9 is outside ASCII and comes back as a
    // question mark.
    static_cast<juce::uint8*> (block.getData())[4021] = 0xE9;
    EXPECT_EQ (library::nameInBlock (block.getData(), block.getSize(), 5), "A?CDE");
    // With a size one byte below a block the name is empty, although the field itself ends well
    // before that.
    EXPECT_EQ (library::nameInBlock (block.getData(), 4095, 5), "");
}

TEST (ItemBlock, OnlyWholeBlocksBeginning0x83IAreBlockFiles)
{
    morlaine::test::ScopedTempFolder temp;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool isBlockFile;
    };

    auto wrongTag = firstBlock ("Demo", 0);
    // The rest of the block stays intact and at full size, so this case is refused for its second
    // byte alone.
    static_cast<juce::uint8*> (wrongTag.getData())[1] = 0x48;
    auto shortBlock = firstBlock ("Demo", 0);
    shortBlock.setSize (4095);

    const Case cases[] = {
        {"a first block", firstBlock ("Demo", 3), true},
        {"4095 bytes", shortBlock, false},
        {"beginning 0x83 0x48", wrongTag, false},
        {"a following block", followingBlock (1), false},
        {"empty", juce::MemoryBlock(), false},
    };

    // The cases share one path; writeBytes replaces what the case before it left there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = temp.get().getChildFile ("item.prj");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        const auto header = library::readBlockFileHeader (file, library::kMaxProjectNameLength);
        EXPECT_EQ (header.isBlockFile, c.isBlockFile);
        if (c.isBlockFile)
        {
            EXPECT_EQ (header.name, "Demo");
            EXPECT_EQ (header.followingCount, 3);
        }
    }

    EXPECT_FALSE (
        library::readBlockFileHeader (temp.get().getChildFile ("missing.prj"), 12).isBlockFile);
}

TEST (ItemBlock, ANamedPipeWithAnItemNameIsNoBlockFileAndNeverWaitedOn)
{
    // A reader that opened it plainly would wait for a writer for good (the list's rebuild runs
    // on the message thread); the trap frees such a reader after its limit.
    morlaine::test::ScopedTempFolder temp;
    morlaine::test::NamedPipeTrap pipe (temp.get().getChildFile ("x.prj"), 2000);
    ASSERT_TRUE (pipe.made());

    EXPECT_FALSE (library::readBlockFileHeader (pipe.file(), 12).isBlockFile);
    EXPECT_EQ (library::renameItemInFile (pipe.file(), "Name"),
               library::eRenameResult::kNotABlockFile);
    EXPECT_FALSE (pipe.hadToRelease());
}

TEST (ItemBlock, RenameInAFileChangesOnlyTheNameField)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("Demo_20250303_140509.prj");

    juce::MemoryBlock original;
    original.append (firstBlock ("Demo", 2).getData(), library::kBlockSize);
    original.append (followingBlock (1).getData(), library::kBlockSize);
    original.append (followingBlock (2).getData(), library::kBlockSize);
    ASSERT_TRUE (writeBytes (file, original));

    ASSERT_EQ (library::renameItemInFile (file, "Bass"), library::eRenameResult::kRenamed);

    const auto after = fileBytes (file);
    ASSERT_EQ (after.getSize(), original.getSize());
    const auto* a = static_cast<const juce::uint8*> (after.getData());
    const auto* o = static_cast<const juce::uint8*> (original.getData());
    for (size_t i = 0; i < after.getSize(); ++i)
    {
        // The count of following blocks and both following blocks lie outside this range, so
        // damage to them is caught as well.
        if (i < 4020 || i > 4052)
        {
            ASSERT_EQ (a[i], o[i]) << "offset " << i;
        }
    }
    EXPECT_EQ (std::memcmp (a + 4020, "Bass", 4), 0);
    // Byte 4052 is included: the terminator has to be there after a rename too.
    for (int i = 4024; i <= 4052; ++i)
        EXPECT_EQ (a[i], 0) << "offset " << i;
    EXPECT_TRUE (file.existsAsFile()); // its name on disk stays

    // An overlong name is cut to 32 bytes; the terminator and the byte after the field stay.
    ASSERT_EQ (library::renameItemInFile (file, juce::String::repeatedString ("y", 100)),
               library::eRenameResult::kRenamed);
    const auto longer = fileBytes (file);
    const auto* l = static_cast<const juce::uint8*> (longer.getData());
    EXPECT_EQ (longer.getSize(), original.getSize());
    EXPECT_EQ (l[4051], 'y');
    EXPECT_EQ (l[4052], 0);
    EXPECT_EQ (l[4053], o[4053]);
}

TEST (ItemBlock, RenameRefusesFilesThatAreNoBlockFilesAndNeverCreatesOne)
{
    morlaine::test::ScopedTempFolder temp;

    const auto missing = temp.get().getChildFile ("gone.prj");
    EXPECT_EQ (library::renameItemInFile (missing, "Bass"), library::eRenameResult::kNotABlockFile);
    EXPECT_FALSE (missing.exists());

    const auto shortFile = temp.get().getChildFile ("short.chs");
    auto block = firstBlock ("Pad", 0);
    // At 4000 bytes the block keeps its two opening bytes but ends before offset 4020, so a rename
    // that wrote the field anyway would lengthen the file.
    block.setSize (4000);
    ASSERT_TRUE (writeBytes (shortFile, block));
    EXPECT_EQ (library::renameItemInFile (shortFile, "Bass"),
               library::eRenameResult::kNotABlockFile);
    EXPECT_EQ (shortFile.getSize(), 4000);

    const auto foreign = temp.get().getChildFile ("foreign.prj");
    const auto other = followingBlock (3);
    ASSERT_TRUE (writeBytes (foreign, other));
    EXPECT_EQ (library::renameItemInFile (foreign, "Bass"), library::eRenameResult::kNotABlockFile);
    EXPECT_EQ (fileBytes (foreign), other);

    // A folder gets the same answer as a missing file.
    EXPECT_EQ (library::renameItemInFile (temp.get(), "Bass"),
               library::eRenameResult::kNotABlockFile);
}
