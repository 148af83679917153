// File helpers, enumerator names, text helpers and the CRC.
#include "InfraTestSupport.h"

#include "infra/AppConfig.h"
#include "infra/CrcTools.h"
#include "infra/EnumUtility.h"
#include "infra/FileTools.h"
#include "infra/MachineId.h"
#include "infra/TextTools.h"
#include "infra/ValueTreeTools.h"

#include "common/NamedPipeTrap.h"

#include <gtest/gtest.h>

#include <cstring>

using infra::FileTools;

// Compares the helpers with literal expected results: folder creation and moves on a real disk
// folder, the splitting of enumerator text, the CRC and text conversion. Tests that touch the disk
// or expect a diagnostic open a LogCapture first; its folder holds the paths, and its recorded
// lines tell a reported refusal from a silent one. The names of an enum are kept per enum type
// once they have been split, so the two enums here belong to one test apiece and must not be
// shared with another.
TEST (FileTools, CreateParentsMakesEveryMissingLevel)
{
    infra::test::LogCapture log;
    const auto deep = log.folder().getChildFile ("a").getChildFile ("b").getChildFile ("c");
    EXPECT_TRUE (FileTools::createParents (deep, false));
    EXPECT_TRUE (deep.isDirectory());
    EXPECT_TRUE (FileTools::createParents (deep, false)); // already there
    EXPECT_TRUE (log.lines().empty());
}

TEST (FileTools, CreateParentsRefusesAnEmptyPathWithOneLineAndADriveNameSilently)
{
    infra::test::LogCapture log;
    EXPECT_FALSE (FileTools::createParents (juce::File(), false));
    EXPECT_EQ (log.lines(),
               (std::vector<juce::String>{"static bool infra::FileTools::createParents(const File "
                                          "&, bool) - dir.getFullPathName().isNotEmpty()"}));

    // The line from the empty path must go first, or the check for silence below would find it.
    log.clear();
    EXPECT_FALSE (FileTools::createParents (log.folder().getChildFile ("C:"), false));
    EXPECT_TRUE (log.lines().empty());
    EXPECT_FALSE (log.folder().getChildFile ("C:").exists());
}

TEST (FileTools, CreateAnyhowMakesAFileForAnExtensionAndFoldersOtherwise)
{
    infra::test::LogCapture log;
    const auto root = log.folder();
    // The last path component decides: z.prj has an extension and becomes an empty file with x and
    // y made on the way, while r in p/q/r has none and becomes a folder.
    const auto file = root.getChildFile ("x/y/z.prj");
    EXPECT_TRUE (FileTools::createAnyhow (file, false));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    // Gives the file 11 bytes, so that size 0 afterwards can only mean it was replaced, not left
    // in place.
    ASSERT_TRUE (file.replaceWithText ("old content"));
    EXPECT_TRUE (FileTools::createAnyhow (file, false));
    EXPECT_EQ (file.getSize(), 0); // replaced by a new empty file

    const auto folder = root.getChildFile ("p/q/r");
    EXPECT_TRUE (FileTools::createAnyhow (folder, false));
    EXPECT_TRUE (folder.isDirectory());

    // A parent that is a file cannot become a folder.
    EXPECT_FALSE (FileTools::createAnyhow (file.getChildFile ("inside.txt"), false));
}

// The destination is the first argument and the source the second. Both are juce::File, so swapped
// arguments would still compile.
TEST (FileTools, MoveAnyhowTakesTheDestinationFirstAndSaysWhetherItWorked)
{
    infra::test::LogCapture log;
    const auto root = log.folder();
    const auto source = root.getChildFile ("Temp/import.tmp");
    const auto destination = root.getChildFile ("data/new/folder/Song_20260327_140509.prj");
    // A plain file used as the parent of out.prj, so the folder needed for that destination cannot
    // be made.
    const auto blocked = root.getChildFile ("plain-file");
    ASSERT_TRUE (blocked.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        juce::File destination;
        bool sourceExists;
        bool destinationExists;
        bool expected;
    };
    const std::vector<Case> cases{
        {"into missing folders", destination, true, false, true},
        {"onto an existing file", destination, true, true, true},
        {"source missing", destination, false, false, false},
        {"parent is a file", blocked.getChildFile ("out.prj"), true, false, false},
        {"no destination", juce::File(), true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rows share the same paths, so whatever the row before left at the source is removed
        // before this row sets up its own state.
        source.deleteFile();
        if (c.sourceExists)
        {
            ASSERT_TRUE (source.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (source.replaceWithText ("block data"));
        }
        // Writing "older" relies on the folders that the first row's move created, so that row has
        // to stay ahead of this one.
        if (c.destinationExists)
            ASSERT_TRUE (c.destination.replaceWithText ("older"));
        else if (c.destination != juce::File())
            c.destination.deleteFile();

        EXPECT_EQ (FileTools::moveAnyhow (c.destination, source, false), c.expected);
        if (c.expected)
        {
            // For the row with an existing destination this also shows that "older" was
            // overwritten.
            EXPECT_EQ (c.destination.loadFileAsString(), "block data");
            EXPECT_FALSE (source.exists());
        }
        else if (c.sourceExists)
        {
            EXPECT_TRUE (source.existsAsFile()); // nothing lost
        }
    }
}

TEST (FileTools, ReadingTakesOnlyRegularFilesAndNeverMoreThanTheLimit)
{
    infra::test::LogCapture log;
    const auto root = log.folder();
    const auto ten = root.getChildFile ("ten.bin");
    ASSERT_TRUE (ten.replaceWithText ("0123456789"));
    const auto empty = root.getChildFile ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    const auto folder = root.getChildFile ("folder.prj");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto link = root.getChildFile ("link.bin");
    ASSERT_TRUE (ten.createSymbolicLink (link, true));
    // A plain open of this pipe would wait for a writer for good; the trap frees such a reader
    // after its limit, so a reader without the guard fails here instead of hanging.
    morlaine::test::NamedPipeTrap pipe (root.getChildFile ("pipe.prj"), 2000);
    ASSERT_TRUE (pipe.made());

    struct Case
    {
        const char* name;
        juce::File file;
        size_t limit;
        bool whole; // readRegularFile, otherwise readRegularFileStart from the offset
        juce::int64 offset;
        const char* expected; // nullptr: a failure
    };
    const std::vector<Case> cases{
        {"a whole file at its limit", ten, 10, true, 0, "0123456789"},
        {"a whole file past its limit", ten, 9, true, 0, nullptr},
        {"an empty file", empty, 10, true, 0, ""},
        {"through a link to a file", link, 10, true, 0, "0123456789"},
        {"the start of a larger file", ten, 4, false, 0, "0123"},
        {"from an offset to the end", ten, 100, false, 7, "789"},
        {"from the end", ten, 4, false, 10, ""},
        {"past the end", ten, 4, false, 20, ""},
        {"a missing file", root.getChildFile ("none.bin"), 10, true, 0, nullptr},
        {"a folder", folder, 10, true, 0, nullptr},
        {"the start of a folder", folder, 10, false, 0, nullptr},
        {"a named pipe", pipe.file(), 10, true, 0, nullptr},
        {"the start of a named pipe", pipe.file(), 10, false, 0, nullptr},
        {"a device", juce::File ("/dev/zero"), 10, false, 0, nullptr},
        {"no file", juce::File(), 10, true, 0, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock data ("stale", 5);
        const auto result = c.whole
                                ? FileTools::readRegularFile (c.file, data, c.limit)
                                : FileTools::readRegularFileStart (c.file, data, c.limit, c.offset);
        if (c.expected == nullptr)
        {
            EXPECT_TRUE (result.failed());
            EXPECT_FALSE (result.getErrorMessage().isEmpty());
            EXPECT_EQ (data.getSize(), 0u);
        }
        else
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (data.toString(), c.expected);
        }
    }
    EXPECT_FALSE (pipe.hadToRelease());
    EXPECT_TRUE (log.lines().empty()); // the readers report by their result only

    // The reason names the file and the cause.
    juce::MemoryBlock data;
    const auto refused = FileTools::readRegularFile (pipe.file(), data, 10);
    EXPECT_TRUE (refused.getErrorMessage().startsWith (pipe.file().getFullPathName()));
    EXPECT_TRUE (refused.getErrorMessage().contains ("not a regular file"));
}

TEST (FileTools, TheReadersOfOutsideFilesRefuseANamedPipeWithoutWaiting)
{
    // config.json, the machine id and the settings files, each a pipe: each reader gives what it
    // gives for an unreadable file, at once.
    infra::test::LogCapture log;
    const auto defaults = infra::AppConfig::defaults();
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> readsNothing;
    };
    const std::vector<Case> cases{
        {"config.json", [&] (const juce::File& f)
         { return infra::AppConfig::loadFrom (f).logUser == defaults.logUser; }},
        {"the machine id",
         [] (const juce::File& f) { return infra::MachineId::read (f).isEmpty(); }},
        {"a value-tree file",
         [] (const juce::File& f) { return !infra::ValueTreeTools::readFromFile (f).isValid(); }},
        {"a settings file", [] (const juce::File& f)
         { return !infra::ValueTreeTools::fileToValueTree (f).isValid(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::NamedPipeTrap pipe (log.folder().getChildFile ("pipe"), 2000);
        ASSERT_TRUE (pipe.made());
        EXPECT_TRUE (c.readsNothing (pipe.file()));
        EXPECT_FALSE (pipe.hadToRelease());
    }
}

//==============================================================================
namespace
{
enum class eRecvStatus
{
    kDoNothing,
    kStartDataRecving,
    kDataRecving
};
// A type of its own, because a list already stored for eRecvStatus would hide the case of text
// without names.
enum class eEmpty
{
    kNone
};
} // namespace

TEST (EnumUtility, SplitsTheEnumeratorListOnceAndKeepsTheFirstList)
{
    const auto& names = infra::EnumUtility<eRecvStatus>::refIdentifiers (
        "kDoNothing, kStartDataRecving, kDataRecving");
    ASSERT_EQ (names.size(), 3);
    EXPECT_EQ (names[0].toString(), "kDoNothing");
    EXPECT_EQ (names[1].toString(), "kStartDataRecving");
    EXPECT_EQ (names[2].toString(), "kDataRecving");

    // The list exists by now, so the new text is ignored and the three earlier names come back.
    const auto& again = infra::EnumUtility<eRecvStatus>::refIdentifiers ("kOther, kNames");
    EXPECT_EQ (again, names);
    EXPECT_EQ (infra::EnumUtility<eRecvStatus>::toName (eRecvStatus::kDataRecving, ""),
               "kDataRecving");
    // 9 lies outside the three names (values 0 to 2), so the number itself is returned as text.
    EXPECT_EQ (infra::EnumUtility<eRecvStatus>::toName ((eRecvStatus)9, ""), "9");
}

TEST (EnumUtility, TextWithoutNamesGivesAnAssertionLineAndAnEmptyList)
{
    infra::test::LogCapture log;
    EXPECT_TRUE (infra::EnumUtility<eEmpty>::refIdentifiers (" \t\r\n").isEmpty());
    ASSERT_EQ (log.lines().size(), 1u);
    const auto line = log.lines()[0];
    // Matched in pieces, because the enum's qualified name contains its unnamed namespace, whose
    // spelling is left open here.
    EXPECT_TRUE (line.startsWith ("static void infra::EnumUtility<"));
    EXPECT_TRUE (line.contains (
        "eEmpty>::createIdentifierList(Array<Identifier> &, const StringRef) [EnumType = "));
    EXPECT_TRUE (line.endsWith ("eEmpty] - 0<sa.size()"));
}

//==============================================================================
TEST (CrcTools, XmodemValuesAndContinuation)
{
    struct Case
    {
        const char* name;
        std::string data;
        std::uint16_t expected;
    };
    // With no input the start value 0x0000 comes back unchanged.
    for (const auto& c : {Case{"check string", "123456789", 0x31C3}, Case{"empty", "", 0x0000},
                          Case{"one byte A", "A", 0x58E5}})
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (infra::CrcTools::crc16Xmodem (c.data.data(), c.data.size()), c.expected);
    }

    const std::string whole = "123456789";
    const auto first = infra::CrcTools::crc16Xmodem (whole.data(), 4);
    // The CRC of "1234" is passed in as the start value for "56789", and the result must equal
    // that of the whole text.
    EXPECT_EQ (infra::CrcTools::crc16Xmodem (whole.data() + 4, 5, first), 0x31C3);
    EXPECT_EQ (infra::CrcTools::crc16Xmodem (juce::MemoryBlock (whole.data(), whole.size())),
               0x31C3);
}

TEST (TextTools, FormattingHexAndLossyText)
{
    EXPECT_EQ (infra::TextTools::fourDigits (3), "0003");
    EXPECT_EQ (infra::TextTools::fourDigits (2005), "2005");
    const unsigned char bytes[] = {0x83, 'I', 0x0A};
    EXPECT_EQ (infra::TextTools::toHex (bytes, 3), "83 49 0A");
    // Seven bytes: "ok " is three, the accented letter two, the space one, and the last is a lead
    // byte without its continuation, which becomes one question mark.
    EXPECT_EQ (infra::TextTools::fromUtf8Lossy ("ok \xC3\xA9 \xC3", 7),
               juce::String (juce::CharPointer_UTF8 ("ok \xC3\xA9 ?")));
    // With the third argument true the broken byte is dropped instead of marked.
    EXPECT_EQ (infra::TextTools::fromUtf8Lossy ("ok \xC3\xA9 \xC3", 7, true),
               juce::String (juce::CharPointer_UTF8 ("ok \xC3\xA9 ")));
    EXPECT_EQ (infra::TextTools::fromUtf8Lossy ("\xED\xA0\x80", 3),
               "???"); // a surrogate is not UTF-8
}

TEST (TextTools, Utf8WithSurrogatesTakesOnlyTheSurrogatesBesideWellFormedUtf8)
{
    struct Case
    {
        const char* bytes;
        bool strict, withSurrogates;
    };
    const Case cases[] = {
        {"plain \xC3\xA9 \xF0\x9F\x8E\xB9", true, true},
        {"\xED\x9F\xBF", true, true},              // U+D7FF
        {"\xED\xA0\x80", false, true},             // U+D800
        {"\xED\xBF\xBF", false, true},             // U+DFFF
        {"\xED\xA0\xBD\xED\xB8\x80", false, true}, // a pair, each half on its own
        {"\xEE\x80\x80", true, true},              // U+E000
        {"\xED\xA0", false, false},                // cut short
        {"\xED\xC0\x80", false, false},            // no continuation
        {"\xE0\x9F\xBF", false, false},            // overlong
        {"\xC0\xAF", false, false},                // overlong
        {"\xF4\x90\x80\x80", false, false},        // above U+10FFFF
        {"\xF5\x80\x80\x80", false, false},
        {"\xBF", false, false}, // a continuation alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (infra::TextTools::toHex (c.bytes, std::strlen (c.bytes)));
        EXPECT_EQ (infra::TextTools::isValidUtf8 (c.bytes, std::strlen (c.bytes)), c.strict);
        EXPECT_EQ (infra::TextTools::isUtf8WithSurrogates (c.bytes, std::strlen (c.bytes)),
                   c.withSurrogates);
    }
}
