// The small files of the sign-in and the Information page: written through the checked write,
// private in the application data folder, and the stored credential only ever keyed by a real
// machine id.
#include "common/FileLimits.h"
#include "common/TestSupport.h"

#include "infra/MachineId.h"
#include "online/service/NoticeSetting.h"
#include "online/service/OnlineIo.h"
#include "online/service/StoredCredential.h"

#include <gtest/gtest.h>

namespace
{
int permissions (const juce::File& f)
{
    return morlaine::test::permissionsOf (f.getFullPathName().toRawUTF8());
}
} // namespace

TEST (OnlineFiles, AWriteCutByAFullDiskFailsAndKeepsTheOldContent)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile (".userInfo.bin");
    ASSERT_TRUE (online::writeWholeFile (file, juce::String ("old"), 0600));

    bool written = true;
    {
        morlaine::test::ScopedFileSizeLimit limit (100);
        ASSERT_TRUE (limit.isActive());
        written = online::writeWholeFile (file, juce::String::repeatedString ("n", 1000), 0600);
    }
    EXPECT_FALSE (written);
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (OnlineFiles, TheNoticeChoiceIsAPrivateFile)
{
    morlaine::test::ScopedUmask mask (022);
    morlaine::test::ScopedTempFolder folder;
    online::NoticeSetting notice (folder.get());
    ASSERT_TRUE (notice.shouldShowNotice());
    ASSERT_TRUE (notice.setDoNotShowAgain());
    EXPECT_FALSE (notice.shouldShowNotice());
    EXPECT_EQ (permissions (notice.file()), 0600);
}

TEST (OnlineFiles, TheCredentialIsStoredOnlyUnderARealMachineId)
{
    struct Case
    {
        const char* name;
        juce::String machineId;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"a machine id", "0123456789abcdef0123456789abcdef", true},
        {"an empty file", "", false},
        {"only white space", " \n", false},
        {"another tool's id", "not-a-machine-id", true},
        {"an id and a line feed", "0123456789abcdef0123456789abcdef\n", true},
        {"an id and more", "0123456789abcdef0123456789abcdef0", true},
        {"longer than an id may be", juce::String::repeatedString ("z", 61), false},
        {"a control character", "0123456789abcdef\x01", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::ScopedUmask mask (022);
        morlaine::test::ScopedTempFolder folder;
        ASSERT_TRUE (folder.get().getChildFile (".machineID.bin").replaceWithText (c.machineId));

        online::StoredCredential credential (folder.get());
        credential.write ("uid-1", "user@example.invalid");
        juce::String uid, email;
        EXPECT_EQ (credential.read (uid, email), c.stored);
        EXPECT_EQ (credential.credentialFile().existsAsFile(), c.stored);
        if (c.stored)
        {
            EXPECT_EQ (uid, "uid-1");
            EXPECT_EQ (email, "user@example.invalid");
            EXPECT_EQ (permissions (credential.credentialFile()), 0600);
            EXPECT_EQ (permissions (credential.secretFile()), 0600);
            EXPECT_EQ (permissions (credential.folder()), 0700);
        }
    }
}

TEST (OnlineFiles, TheCredentialKeyIsTheIdTheUsageLinesCarry)
{
    morlaine::test::ScopedTempFolder folder;
    const auto idFile = folder.get().getChildFile (".machineID.bin");
    const juce::String id = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE (idFile.replaceWithText (id + "\n", false, false, "\n"));
    ASSERT_EQ (infra::MachineId::readOrCreate (idFile), id);

    online::StoredCredential credential (folder.get());
    credential.write ("uid-1", "user@example.invalid");
    const auto secret = credential.secretFile().loadFileAsString();
    juce::String uid, email;
    ASSERT_TRUE (online::StoredCredential::decode (online::StoredCredential::makeKey (id, secret),
                                                   credential.credentialFile().loadFileAsString(),
                                                   uid, email));
    EXPECT_EQ (uid, "uid-1");

    // The same id without its line end, or with blanks around it, is the same installation.
    for (const auto& text : {id, " " + id + "\r\n"})
    {
        ASSERT_TRUE (idFile.replaceWithText (text, false, false, "\n"));
        EXPECT_TRUE (credential.read (uid, email));
    }
    // Another id is another installation.
    ASSERT_TRUE (idFile.replaceWithText (id.replaceCharacter ('0', '1')));
    EXPECT_FALSE (credential.read (uid, email));
}
