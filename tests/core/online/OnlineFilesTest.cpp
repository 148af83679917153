// The small files of the sign-in and the Information page: written through the checked write,
// private in the application data folder, and the stored credential only ever keyed by a real
// machine id.
#include "common/FileLimits.h"
#include "common/NamedPipeTrap.h"
#include "common/TestSupport.h"

#include "infra/MachineId.h"
#include "online/service/AnnouncementService.h"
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

TEST (OnlineFiles, ANamedPipeInPlaceOfASmallFileIsReadAsUnreadableAtOnce)
{
    // Each file is a pipe in turn beside real others; its reader gives what it gives for a broken
    // file, without waiting for a writer (the trap frees a reader that waits, after its limit).
    struct Case
    {
        const char* name;
        std::function<juce::File (const online::StoredCredential&)> fileOf;
        std::function<bool (const juce::File& folder)> readsAsUnreadable;
    };
    auto credentialRead = [] (const juce::File& folder)
    {
        juce::String uid, email;
        return !online::StoredCredential (folder).read (uid, email);
    };
    const std::vector<Case> cases{
        {"the credential", [] (const online::StoredCredential& c) { return c.credentialFile(); },
         credentialRead},
        {"the credential key", [] (const online::StoredCredential& c) { return c.secretFile(); },
         credentialRead},
        {"the notice choice",
         [] (const online::StoredCredential& c)
         { return c.folder().getParentDirectory().getChildFile (".settingShowInformation.bin"); },
         [] (const juce::File& folder)
         { return online::NoticeSetting (folder).shouldShowNotice(); }},
        {"the last update",
         [] (const online::StoredCredential& c)
         { return c.folder().getParentDirectory().getChildFile (".lastupdate.bin"); },
         [] (const juce::File& folder)
         {
             return online::AnnouncementService::readLastUpdate (
                        folder.getChildFile (".lastupdate.bin")) == juce::Time (0);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::ScopedTempFolder folder;
        ASSERT_TRUE (folder.get()
                         .getChildFile (".machineID.bin")
                         .replaceWithText ("0123456789abcdef0123456789abcdef"));
        online::StoredCredential store (folder.get());
        store.write ("uid-42", "user@example.invalid");
        ASSERT_TRUE (
            folder.get().getChildFile (".lastupdate.bin").replaceWithText ("2030-01-01T00:00:00"));
        ASSERT_TRUE (online::NoticeSetting (folder.get()).setDoNotShowAgain());
        ASSERT_FALSE (c.readsAsUnreadable (folder.get())); // readable while it is a file

        const auto file = c.fileOf (store);
        ASSERT_TRUE (file.deleteFile());
        morlaine::test::NamedPipeTrap pipe (file, 2000);
        ASSERT_TRUE (pipe.made());
        EXPECT_TRUE (c.readsAsUnreadable (folder.get()));
        EXPECT_FALSE (pipe.hadToRelease());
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
