// The checked write: every form either puts every byte on the disk or reports failure, under a
// real file-size limit and on a device that is always full; a failure of the atomic replace keeps
// the old file; private files are 0600 whatever the umask.
#include "common/FileLimits.h"
#include "common/TestSupport.h"

#include "infra/CheckedFileWrite.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <unistd.h>

using infra::CheckedFileWrite;
using Access = infra::CheckedFileWrite::Access;

namespace
{
juce::MemoryBlock pattern (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<unsigned char*> (block.getData())[i] =
            (unsigned char)((i * 7 + (size_t)seed) & 0xff);
    return block;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

int permissions (const juce::File& file)
{
    return morlaine::test::permissionsOf (file.getFullPathName().toRawUTF8());
}

// Files of the folder whose names begin with a full stop (what a replace leaves beside a file).
juce::StringArray hiddenSiblings (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (f.getFileName().startsWith ("."))
            names.add (f.getFileName());
    return names;
}
} // namespace

TEST (CheckedFileWrite, EveryFormStopsAtAFileSizeLimitWithoutLeavingACutFile)
{
    // An old file of 1000 bytes, then 8192 new bytes under a 6000-byte limit.
    struct Case
    {
        const char* name;
        std::function<juce::Result (const juce::File&, const juce::MemoryBlock&)> write;
        juce::int64 sizeAfterFailure; // -1: the old content must stay exactly
    };
    const std::vector<Case> cases = {
        {"writeWhole",
         [] (const juce::File& f, const juce::MemoryBlock& d)
         { return CheckedFileWrite::writeWhole (f, d, Access::kPrivate); },
         6000},
        {"append",
         [] (const juce::File& f, const juce::MemoryBlock& d)
         { return CheckedFileWrite::append (f, d.getData(), d.getSize(), Access::kShared); },
         -1},
        {"replaceAtomically",
         [] (const juce::File& f, const juce::MemoryBlock& d)
         { return CheckedFileWrite::replaceAtomically (f, d, Access::kPrivate); },
         -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        morlaine::test::ScopedTempFolder folder;
        const auto file = folder.get().getChildFile ("data.bin");
        const auto old = pattern (1000, 1);
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

        juce::Result result = juce::Result::ok();
        {
            morlaine::test::ScopedFileSizeLimit limit (6000);
            ASSERT_TRUE (limit.isActive());
            result = c.write (file, pattern (8192, 2));
        }
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (file.getFileName()))
            << result.getErrorMessage();

        if (c.sizeAfterFailure < 0)
            EXPECT_EQ (contentOf (file), old);
        else
            EXPECT_EQ (file.getSize(), c.sizeAfterFailure);
        EXPECT_TRUE (hiddenSiblings (folder.get()).isEmpty());

        // Without the limit the same write goes through whole.
        ASSERT_TRUE (c.write (file, pattern (8192, 2)).wasOk());
        if (juce::String (c.name) == "append")
        {
            auto expected = old;
            expected.append (pattern (8192, 2).getData(), 8192);
            EXPECT_EQ (contentOf (file), expected);
        }
        else
        {
            EXPECT_EQ (contentOf (file), pattern (8192, 2));
        }
    }
}

TEST (CheckedFileWrite, AShortWriteIsRetriedAndTheShortfallReported)
{
    // Under the limit the first write stops at 6000 bytes and the retry gets EFBIG: the loop went
    // on after the short count and says how far it came.
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("cut.bin");
    juce::Result result = juce::Result::ok();
    {
        morlaine::test::ScopedFileSizeLimit limit (6000);
        result = CheckedFileWrite::writeWhole (file, pattern (20000, 3), Access::kShared);
    }
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("wrote 6000 of 20000 bytes"))
        << result.getErrorMessage();

    // The same for a write at an offset through an open descriptor: 10 of the 33 bytes fit.
    const auto block = folder.get().getChildFile ("block.prj");
    ASSERT_TRUE (block.replaceWithData (pattern (4096, 9).getData(), 4096));
    const int fd = ::open (block.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    const char name[33] = "Bass";
    {
        morlaine::test::ScopedFileSizeLimit limit (4030);
        result = CheckedFileWrite::writeAllToDescriptorAt (fd, 4020, name, sizeof (name));
    }
    const auto whole = CheckedFileWrite::writeAllToDescriptorAt (fd, 4020, name, sizeof (name));
    ::close (fd);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("wrote 10 of 33 bytes"))
        << result.getErrorMessage();
    EXPECT_TRUE (whole.wasOk());
    EXPECT_EQ (block.getSize(), 4096);
}

TEST (CheckedFileWrite, AFullDeviceFailsTheWrite)
{
    const juce::File full ("/dev/full");
    if (!full.exists())
        GTEST_SKIP() << "no /dev/full";

    const auto data = pattern (100, 4);
    EXPECT_TRUE (CheckedFileWrite::writeWhole (full, data, Access::kPrivate).failed());
    EXPECT_TRUE (
        CheckedFileWrite::append (full, data.getData(), data.getSize(), Access::kShared).failed());

    const int fd = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    const auto r = CheckedFileWrite::writeAllToDescriptor (fd, data.getData(), data.getSize());
    ::close (fd);
    ASSERT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("wrote 0 of 100 bytes")) << r.getErrorMessage();

    // The device keeps its rights: a private write never narrows anything but a regular file.
    EXPECT_EQ (permissions (full), 0666);
}

TEST (CheckedFileWrite, AFailureBetweenTheSiblingAndTheRenameKeepsTheOldFileReadable)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("DirectorySetting.bin");
    const auto old = pattern (300, 5);
    const auto fresh = pattern (500, 6);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    juce::MemoryBlock seenOld, seenSibling;
    juce::File sibling;
    CheckedFileWrite::setBeforeRenameHookForTests (
        [&] (const juce::File& s, const juce::File& target)
        {
            sibling = s;
            seenOld = contentOf (target);
            seenSibling = contentOf (s);
            return false;
        });
    const auto failed = CheckedFileWrite::replaceAtomically (file, fresh, Access::kPrivate);
    CheckedFileWrite::setBeforeRenameHookForTests ({});

    // At the last moment before the rename the old file is whole and the new one complete
    // beside it in the same folder, hidden.
    EXPECT_EQ (seenOld, old);
    EXPECT_EQ (seenSibling, fresh);
    EXPECT_EQ (sibling.getParentDirectory(), folder.get());
    EXPECT_TRUE (sibling.getFileName().startsWith ("." + file.getFileName()));

    ASSERT_TRUE (failed.failed());
    EXPECT_EQ (contentOf (file), old);
    EXPECT_FALSE (sibling.exists());

    ASSERT_TRUE (CheckedFileWrite::replaceAtomically (file, fresh, Access::kPrivate).wasOk());
    EXPECT_EQ (contentOf (file), fresh);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_TRUE (hiddenSiblings (folder.get()).isEmpty());
}

TEST (CheckedFileWrite, PrivateFilesAre0600AndSharedFilesFollowTheUmask)
{
    morlaine::test::ScopedUmask mask (022);
    morlaine::test::ScopedTempFolder folder;
    const auto data = pattern (10, 7);

    struct Case
    {
        const char* name;
        Access access;
        int expected;
        std::function<juce::Result (const juce::File&, Access)> write;
    };
    const std::vector<Case> cases = {
        {"whole private", Access::kPrivate, 0600,
         [&] (const juce::File& f, Access a) { return CheckedFileWrite::writeWhole (f, data, a); }},
        {"whole shared", Access::kShared, 0644,
         [&] (const juce::File& f, Access a) { return CheckedFileWrite::writeWhole (f, data, a); }},
        {"append private", Access::kPrivate, 0600,
         [&] (const juce::File& f, Access a)
         { return CheckedFileWrite::append (f, data.getData(), data.getSize(), a); }},
        {"replace private", Access::kPrivate, 0600,
         [&] (const juce::File& f, Access a)
         { return CheckedFileWrite::replaceAtomically (f, data, a); }},
        {"replace shared", Access::kShared, 0644,
         [&] (const juce::File& f, Access a)
         { return CheckedFileWrite::replaceAtomically (f, data, a); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fresh = folder.get().getChildFile (juce::String (c.name).replace (" ", "_"));
        ASSERT_TRUE (c.write (fresh, c.access).wasOk());
        EXPECT_EQ (permissions (fresh), c.expected);

        // A file that an earlier version left readable by others is narrowed by a private write.
        const auto older = fresh.getSiblingFile (fresh.getFileName() + "_old");
        ASSERT_TRUE (older.replaceWithText ("old"));
        ASSERT_EQ (::chmod (older.getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (c.write (older, c.access).wasOk());
        EXPECT_EQ (permissions (older), c.expected);
    }
}

TEST (CheckedFileWrite, WriteAtChangesOnlyItsBytesAndNeverCreatesAFile)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("item.prj");
    const auto block = pattern (4096, 8);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    const char name[33] = "Bass";
    ASSERT_TRUE (CheckedFileWrite::writeAt (file, 4020, name, sizeof (name)).wasOk());
    auto expected = block;
    expected.copyFrom (name, 4020, sizeof (name));
    EXPECT_EQ (contentOf (file), expected);

    const auto missing = folder.get().getChildFile ("missing.prj");
    EXPECT_TRUE (CheckedFileWrite::writeAt (missing, 0, name, 4).failed());
    EXPECT_FALSE (missing.exists());

    // Under a limit below the end the write fails (the limit refuses even the first byte past it).
    juce::Result limited = juce::Result::ok();
    {
        morlaine::test::ScopedFileSizeLimit limit (4000);
        limited = CheckedFileWrite::writeAt (file, 4020, name, sizeof (name));
    }
    EXPECT_TRUE (limited.failed());
}

TEST (CheckedFileWrite, AReplaceNeverPutsAFileWhereAFolderIs)
{
    morlaine::test::ScopedTempFolder folder;
    const auto dir = folder.get().getChildFile ("setting");
    ASSERT_TRUE (dir.getChildFile ("inside").create().wasOk());

    EXPECT_TRUE (
        CheckedFileWrite::replaceAtomically (dir, juce::String ("x"), Access::kPrivate).failed());
    EXPECT_TRUE (dir.getChildFile ("inside").existsAsFile());
    EXPECT_TRUE (hiddenSiblings (folder.get()).isEmpty());
    EXPECT_TRUE (
        CheckedFileWrite::writeWhole (juce::File(), juce::String ("x"), Access::kShared).failed());
}

TEST (CheckedFileWrite, AWritePastTheFileSizeLimitIsReportedOnceTheSignalIsTurnedOff)
{
    // In a child of its own: the limit and the signal's handling are the whole process's.
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("cut.bin");
    const pid_t child = ::fork();
    ASSERT_NE (child, -1);
    if (child == 0)
    {
        infra::CheckedFileWrite::reportFileSizeLimitAsFailure();
        struct rlimit limit
        {
        };
        ::getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const std::vector<char> bytes (1000, 'x');
        const auto result = infra::CheckedFileWrite::writeWhole (
            file, bytes.data(), bytes.size(), infra::CheckedFileWrite::Access::kPrivate);
        ::_exit (result.failed() ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the cut write was reported as written";
}

TEST (CheckedFileWrite, TheStartUpTidyRemovesOnlyStaleTemporariesOfTheReplace)
{
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    const auto now = juce::Time::getCurrentTime();
    const auto old = now - juce::RelativeTime::minutes (CheckedFileWrite::kStaleSiblingMinutes) -
                     juce::RelativeTime::seconds (1);
    const auto young = now - juce::RelativeTime::seconds (30);

    // A sibling left by a crash: the writer's own one, kept at its last moment before the rename.
    const auto file = f.getChildFile ("DirectorySetting.bin");
    ASSERT_TRUE (file.replaceWithText ("old"));
    juce::File leftover;
    const auto kept = f.getChildFile ("kept-by-the-crash");
    CheckedFileWrite::setBeforeRenameHookForTests (
        [&] (const juce::File& sibling, const juce::File&)
        {
            leftover = sibling;
            return ::link (sibling.getFullPathName().toRawUTF8(),
                           kept.getFullPathName().toRawUTF8()) == 0 &&
                   false;
        });
    ASSERT_TRUE (CheckedFileWrite::replaceAtomically (file, juce::String ("new"), Access::kPrivate)
                     .failed());
    CheckedFileWrite::setBeforeRenameHookForTests ({});
    ASSERT_TRUE (kept.moveFileTo (leftover));
    ASSERT_TRUE (CheckedFileWrite::isTemporarySiblingName (leftover.getFileName()));
    ASSERT_TRUE (leftover.setLastModificationTime (old));

    struct Entry
    {
        const char* name;
        enum
        {
            kFile,
            kFolder,
            kLink
        } kind;
        juce::Time changed;
        bool removed;
    };
    const std::vector<Entry> entries{
        {".machineID.bin.0123456789abcdef", Entry::kFile, old, true},
        {".a.ffffffffffffffff", Entry::kFile, old, true},
        {".machineID.bin.0123456789abcdef0", Entry::kFile, young, false}, // a write under way
        {".userInfo.bin.00000000000000a1", Entry::kFile, young, false},
        {".machineID.bin.0123456789abcde", Entry::kFile, old, false},  // 15 digits
        {".machineID.bin.0123456789ABCDEF", Entry::kFile, old, false}, // upper case
        {".machineID.bin.0123456789abcdeg", Entry::kFile, old, false}, // not hex
        {"machineID.bin.0123456789abcdef", Entry::kFile, old, false},  // not hidden
        {"..0123456789abcdef", Entry::kFile, old, false},              // no file's name
        {".machineID.bin", Entry::kFile, old, false},                  // the file itself
        {".settings.0123456789abcdef", Entry::kFolder, old, false},    // a folder
        {".link.bin.0123456789abcdef", Entry::kLink, old, false},      // a link, nor its target
        {"notes.txt", Entry::kFile, old, false},
    };
    const auto target = f.getChildFile ("target.bin");
    ASSERT_TRUE (target.replaceWithText ("target"));
    const auto below = f.getChildFile ("sub");
    ASSERT_TRUE (below.createDirectory());
    const auto belowSibling = below.getChildFile (".x.bin.0123456789abcdef");
    ASSERT_TRUE (belowSibling.replaceWithText ("below"));
    ASSERT_TRUE (belowSibling.setLastModificationTime (old));
    for (const auto& e : entries)
    {
        const auto path = f.getChildFile (e.name);
        if (e.kind == Entry::kFolder)
            ASSERT_TRUE (path.createDirectory());
        else if (e.kind == Entry::kLink)
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(),
                                  path.getFullPathName().toRawUTF8()),
                       0);
        else
            ASSERT_TRUE (path.replaceWithText ("x"));
        const struct timespec times[2] = {{(time_t)(e.changed.toMilliseconds() / 1000), 0},
                                          {(time_t)(e.changed.toMilliseconds() / 1000), 0}};
        ASSERT_EQ (
            ::utimensat (AT_FDCWD, path.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW),
            0);
    }
    ASSERT_TRUE (target.setLastModificationTime (old));

    EXPECT_EQ (CheckedFileWrite::removeStaleTemporarySiblings (f, now), 3);

    EXPECT_FALSE (leftover.exists());
    for (const auto& e : entries)
    {
        SCOPED_TRACE (e.name);
        const auto path = f.getChildFile (e.name);
        EXPECT_EQ (!path.exists() && !path.isSymbolicLink(), e.removed);
    }
    EXPECT_EQ (target.loadFileAsString(), "target");
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_TRUE (belowSibling.existsAsFile()); // only the folder itself, never below it

    // A missing folder, or a link in place of one, is left alone.
    EXPECT_EQ (CheckedFileWrite::removeStaleTemporarySiblings (f.getChildFile ("none"), now), 0);
    const auto linkedFolder = f.getChildFile ("linked");
    ASSERT_TRUE (below.createSymbolicLink (linkedFolder, true));
    EXPECT_EQ (CheckedFileWrite::removeStaleTemporarySiblings (linkedFolder, now), 0);
    EXPECT_TRUE (belowSibling.existsAsFile());
}
