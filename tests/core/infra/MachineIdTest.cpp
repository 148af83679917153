// The machine id file: an existing file's text is the id as it is (outer white space ignored),
// made only when the file is missing or empty, never replaced; never an empty or cut file kept,
// private, made in one place.
#include "InfraTestSupport.h"
#include "common/FileLimits.h"

#include "infra/MachineId.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using infra::MachineId;

namespace
{
juce::MemoryBlock bytesOf (const std::string& content)
{
    return juce::MemoryBlock (content.data(), content.size());
}
} // namespace

TEST (MachineId, AnExistingFilesTextIsTheIdAndOnlyAMissingOrEmptyFileGetsANewOne)
{
    const std::string id = "0123456789abcdef0123456789ABCDEF";
    enum class eOutcome
    {
        kUsed,   // the id is the text, the file stays as it is
        kMade,   // a new id replaces an empty file
        kRefused // no id, the file stays as it is
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
        eOutcome outcome;
        std::string expected; // the id, for kUsed
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"an id", bytesOf (id), eOutcome::kUsed, id},
        {"an id and a line feed", bytesOf (id + "\n"), eOutcome::kUsed, id},
        {"an id between blanks, tabs and CR LF", bytesOf (" \t" + id + "\r\n\n"), eOutcome::kUsed,
         id},
        {"31 digits", bytesOf (id.substr (0, 31)), eOutcome::kUsed, id.substr (0, 31)},
        {"a uuid with dashes", bytesOf ("01234567-89ab-cdef-0123-456789abcdef"), eOutcome::kUsed,
         "01234567-89ab-cdef-0123-456789abcdef"},
        {"any printable text, inner blanks kept", bytesOf ("my machine #1"), eOutcome::kUsed,
         "my machine #1"},
        {"one character", bytesOf ("x"), eOutcome::kUsed, "x"},
        {"the longest id", bytesOf (std::string (60, 'z')), eOutcome::kUsed, std::string (60, 'z')},
        {"the longest id in white space up to the cap",
         bytesOf (std::string (482, ' ') + std::string (60, 'z') + std::string (482, '\n')),
         eOutcome::kUsed, std::string (60, 'z')},
        {"empty (a write that failed earlier)", {}, eOutcome::kMade, {}},
        {"only white space", bytesOf (" \r\n\t"), eOutcome::kMade, {}},
        {"one character too long", bytesOf (std::string (61, 'z')), eOutcome::kRefused, {}},
        {"an id and much more", bytesOf (id + std::string (100000, 'f')), eOutcome::kRefused, {}},
        {"white space beyond the cap",
         bytesOf (id + std::string (1024, '\n')),
         eOutcome::kRefused,
         {}},
        {"bytes outside ASCII", bytesOf (std::string (30, '\xff') + "#J"), eOutcome::kRefused, {}},
        {"a NUL inside",
         bytesOf (id.substr (0, 5) + "\0"s + id.substr (6)),
         eOutcome::kRefused,
         {}},
        {"an id, a NUL and more", bytesOf (id + "\0"s + "more"), eOutcome::kRefused, {}},
        {"a control character inside",
         bytesOf ("abc\x01"
                  "def"),
         eOutcome::kRefused,
         {}},
        {"DEL inside", bytesOf ("abc\x7f" + id), eOutcome::kRefused, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::ScopedTempFolder folder;
        const auto file = folder.get().getChildFile (".machineID.bin");
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));

        const auto before = MachineId::read (file);
        const auto got = MachineId::readOrCreate (file);
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        switch (c.outcome)
        {
        case eOutcome::kUsed:
            EXPECT_EQ (before, juce::String (c.expected));
            EXPECT_EQ (got, juce::String (c.expected));
            EXPECT_TRUE (MachineId::isValid (got));
            EXPECT_EQ (after, c.content); // used as it is, never rewritten
            break;
        case eOutcome::kMade:
            EXPECT_EQ (before, "");
            ASSERT_EQ (got.length(), MachineId::kLength);
            EXPECT_TRUE (got.containsOnly ("0123456789abcdef"));
            EXPECT_EQ (after, bytesOf (got.toStdString())); // no line end
            break;
        case eOutcome::kRefused:
            EXPECT_EQ (before, "");
            EXPECT_EQ (got, "");
            EXPECT_EQ (after, c.content); // kept for good, not replaced
            break;
        }
        EXPECT_EQ (MachineId::readOrCreate (file), got); // made once, then kept
    }
}

TEST (MachineId, AMissingFileGetsAnIdOnceAndSomethingThatCannotBeReadIsNeverReplaced)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile (".machineID.bin");
    const auto made = MachineId::readOrCreate (file);
    ASSERT_EQ (made.length(), MachineId::kLength);
    EXPECT_EQ (file.loadFileAsString(), made);
    EXPECT_EQ (MachineId::readOrCreate (file), made);

    // A folder in the file's place: no id, and it stays.
    const auto other = folder.get().getChildFile ("other").getChildFile (".machineID.bin");
    ASSERT_TRUE (other.getChildFile ("inside").create());
    EXPECT_EQ (MachineId::readOrCreate (other), "");
    EXPECT_TRUE (other.getChildFile ("inside").existsAsFile());
}

TEST (MachineId, IsValidTakesWhatTheFileRuleTakes)
{
    EXPECT_TRUE (MachineId::isValid (MachineId::makeNew()));
    EXPECT_TRUE (MachineId::isValid ("a b"));
    EXPECT_TRUE (MachineId::isValid (juce::String::repeatedString ("z", MachineId::kMaxLength)));
    EXPECT_FALSE (MachineId::isValid (""));
    EXPECT_FALSE (MachineId::isValid (" ab"));
    EXPECT_FALSE (MachineId::isValid ("ab\n"));
    EXPECT_FALSE (MachineId::isValid ("a\tb"));
    EXPECT_FALSE (
        MachineId::isValid (juce::String::repeatedString ("z", MachineId::kMaxLength + 1)));
    EXPECT_FALSE (MachineId::isValid (juce::String (juce::CharPointer_UTF8 ("t\xc3\xa9st"))));
}

TEST (MachineId, AFailedWriteLeavesNoFileAndNoIdSoALaterStartMakesOne)
{
    infra::test::LogCapture log;
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("data").getChildFile (".machineID.bin");

    juce::String got = "unset";
    {
        morlaine::test::ScopedFileSizeLimit limit (10); // the disk is full after 10 bytes
        ASSERT_TRUE (limit.isActive());
        got = MachineId::readOrCreate (file);
    }
    EXPECT_EQ (got, "");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (
        file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    const auto later = MachineId::readOrCreate (file);
    EXPECT_TRUE (MachineId::isValid (later));
    EXPECT_EQ (file.loadFileAsString(), later);
}

TEST (MachineId, TheFileIsPrivateInAPrivateFolder)
{
    morlaine::test::ScopedUmask mask (022);
    morlaine::test::ScopedTempFolder folder;
    const auto dataFolder = folder.get().getChildFile ("VESKAR").getChildFile ("Morlaine Manager");
    const auto file = dataFolder.getChildFile (".machineID.bin");
    ASSERT_TRUE (MachineId::isValid (MachineId::readOrCreate (file)));
    EXPECT_EQ (morlaine::test::permissionsOf (file.getFullPathName().toRawUTF8()), 0600);
    EXPECT_EQ (morlaine::test::permissionsOf (dataFolder.getFullPathName().toRawUTF8()), 0700);
    EXPECT_EQ (MachineId::file().getFileName(), ".machineID.bin");
}
