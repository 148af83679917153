// The machine id file: 32 hexadecimal digits or no id at all, never an empty or cut file kept,
// private, made in one place.
#include "InfraTestSupport.h"
#include "common/FileLimits.h"

#include "infra/MachineId.h"

#include <gtest/gtest.h>

using infra::MachineId;

TEST (MachineId, OnlyThirtyTwoHexDigitsCountAsAnIdAndAnythingElseIsReplaced)
{
    const juce::String id = "0123456789abcdef0123456789ABCDEF";
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
        bool kept;
    };
    auto text = [] (const juce::String& t)
    { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    const std::vector<Case> cases = {
        {"an id", text (id), true},
        {"empty (a write that failed earlier)", {}, false},
        {"31 digits", text (id.dropLastCharacters (1)), false},
        {"33 digits", text (id + "0"), false},
        {"an id and a line end", text (id + "\n"), false},
        {"an id and much more", text (id + juce::String::repeatedString ("f", 100000)), false},
        {"not hexadecimal", text ("0123456789abcdef0123456789abcdeg"), false},
        {"bytes outside ASCII",
         juce::MemoryBlock (std::string (30, '\xff').append ("#J").data(), 32), false},
        {"a NUL inside",
         [&]
         {
             auto b = text (id);
             static_cast<char*> (b.getData())[5] = 0;
             return b;
         }(),
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::ScopedTempFolder folder;
        const auto file = folder.get().getChildFile (".machineID.bin");
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));

        EXPECT_EQ (MachineId::read (file), c.kept ? id : juce::String());
        const auto got = MachineId::readOrCreate (file);
        ASSERT_TRUE (MachineId::isValid (got));
        if (c.kept)
            EXPECT_EQ (got, id);
        else
            EXPECT_TRUE (got.containsOnly ("0123456789abcdef"));
        EXPECT_EQ (file.loadFileAsString(), got);
        EXPECT_EQ (MachineId::readOrCreate (file), got); // made once, then kept
    }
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
