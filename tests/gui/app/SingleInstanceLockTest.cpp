// The single-instance lock across two real processes, and the file it uses.
#include "app/SingleInstanceLock.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Both processes must be given the same name and folder, since together they decide which file is
// locked. The file test also expects the lock file to bear exactly this name.
const juce::String kName ("appLock_Morlaine Manager");

// Runs the probe and returns its exit code (-1 when it did not finish in time).
int runProbe (const juce::String& mode, const juce::File& folder)
{
    juce::ChildProcess probe;
    // A probe that can't be started gives -2, which stays distinct from a timeout (-1) and from
    // the probe's own codes: 0 taken, 1 not taken, 2 wrong arguments.
    if (!probe.start (
            juce::StringArray{MORLAINE_LOCK_PROBE, mode, folder.getFullPathName(), kName}))
        return -2;
    if (!probe.waitForProcessToFinish (10000))
    {
        // A probe that is still running after 10 s is ended here, so that it can't go on holding
        // the lock during later checks.
        probe.kill();
        return -1;
    }
    return (int)probe.getExitCode();
}

// Returns the permission bits of the file, or 0 when it can't be examined, a value that no test
// here expects. lstat looks at a link itself instead of its target. The mask 07777 drops the file
// type: a regular file's 0100600 becomes 0600.
mode_t fileMode (const juce::File& f)
{
    struct stat st
    {
    };
    if (lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}
} // namespace

TEST (SingleInstanceLock, AnotherProcessCannotTakeItWhileHeldAndCanAfterRelease)
{
    morlaine::test::ScopedTempFolder temp;
    SingleInstanceLock lock (kName, temp.get());

    ASSERT_TRUE (lock.enter (0));
    // Exit code 1 means that the probe ran properly and was refused the lock, so a probe that
    // fails to start can't pass for a refusal.
    EXPECT_EQ (runProbe ("try", temp.get()), 1);

    lock.exit();
    EXPECT_FALSE (lock.isHeld());
    EXPECT_EQ (runProbe ("try", temp.get()), 0);
}

TEST (SingleInstanceLock, HeldByAnotherProcessTheTryFailsAtOnceAndWorksOnceItEnds)
{
    morlaine::test::ScopedTempFolder temp;
    juce::ChildProcess holder;
    // The holder runs alongside the test, and the two processes signal each other through files in
    // the temporary folder: "held" from the probe, "release" from the test.
    ASSERT_TRUE (holder.start (
        juce::StringArray{MORLAINE_LOCK_PROBE, "hold", temp.get().getFullPathName(), kName}));
    // The probe creates "held" once it has the lock.
    const auto held = temp.get().getChildFile ("held");
    // Polls for at most 1000 x 10 ms = 10 s. Trying the lock before "held" exists could win it
    // from a probe that is still starting.
    for (int i = 0; i < 1000 && !held.exists(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (held.exists());

    SingleInstanceLock lock (kName, temp.get());
    // The time is taken to show that a timeout of 0 means one attempt: the refusal must come
    // within a second although the holder keeps the lock.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (lock.enter (0));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);

    // The holder looks for this file every 10 ms, then releases the lock and returns 0. Waiting
    // for its end before entering again removes any race with that release.
    temp.get().getChildFile ("release").create();
    ASSERT_TRUE (holder.waitForProcessToFinish (10000));
    EXPECT_EQ (holder.getExitCode(), 0u);
    EXPECT_TRUE (lock.enter (0));
}

TEST (SingleInstanceLock, FileIsPrivateToTheUserAndNamedAfterTheLock)
{
    morlaine::test::ScopedTempFolder temp;
    // The test creates neither of these two subfolders, so taking the lock has to create them.
    const auto folder = temp.get().getChildFile ("VESKAR").getChildFile ("Morlaine Manager");
    // With the mask at 0, the 0600 found below must come from the lock's own doing. A mask such as
    // 077 would turn a plain 0666 into 0600 and hide a missing restriction.
    const auto oldMask = umask (0);
    {
        // The inner scope destroys this lock before a second one is taken on the same file.
        SingleInstanceLock lock (kName, folder);
        ASSERT_TRUE (lock.enter (0));
        EXPECT_EQ (lock.getLockFile(), folder.getChildFile (kName));
        EXPECT_EQ (fileMode (lock.getLockFile()), (mode_t)0600);
    }
    umask (oldMask);

    // An existing file that others could read is made private when the lock is taken.
    const auto file = folder.getChildFile (kName);
    chmod (file.getFullPathName().toRawUTF8(), 0666);
    SingleInstanceLock lock (kName, folder);
    ASSERT_TRUE (lock.enter (0));
    EXPECT_EQ (fileMode (file), (mode_t)0600);
}

TEST (SingleInstanceLock, PlantedLinkIsNeitherFollowedNorTaken)
{
    morlaine::test::ScopedTempFolder temp;
    const auto target = temp.get().getChildFile ("victim");
    ASSERT_TRUE (target.replaceWithText ("untouched"));
    chmod (target.getFullPathName().toRawUTF8(), 0644);
    // The link sits at the very path where the lock expects its file, and points to a file with
    // known text and mode.
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(),
                        temp.get().getChildFile (kName).getFullPathName().toRawUTF8()),
               0);

    SingleInstanceLock lock (kName, temp.get());
    EXPECT_FALSE (lock.enter (0));
    EXPECT_EQ (target.loadFileAsString(), "untouched");
    // The mode is compared as well as the text, because taking a lock tightens its file to 0600.
    // Had that gone through the link, 0644 would have changed.
    EXPECT_EQ (fileMode (target), (mode_t)0644);

    // A dangling link is not followed either: nothing gets created at its target.
    const auto dangling = temp.get().getChildFile ("nowhere");
    // A second folder is needed because the first already has a link under the lock's name.
    const auto other = temp.get().getChildFile ("sub");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_EQ (symlink (dangling.getFullPathName().toRawUTF8(),
                        other.getChildFile (kName).getFullPathName().toRawUTF8()),
               0);
    SingleInstanceLock lock2 (kName, other);
    EXPECT_FALSE (lock2.enter (0));
    EXPECT_FALSE (dangling.exists());
}

TEST (SingleInstanceLock, EntriesCountAndTheLastExitReleases)
{
    morlaine::test::ScopedTempFolder temp;
    SingleInstanceLock lock (kName, temp.get());
    // Two entries need two exits. After the first exit the count is 1 and another process is still
    // refused; the second brings it to 0 and the probe succeeds.
    ASSERT_TRUE (lock.enter (0));
    ASSERT_TRUE (lock.enter (0));
    lock.exit();
    EXPECT_TRUE (lock.isHeld());
    EXPECT_EQ (runProbe ("try", temp.get()), 1);
    lock.exit();
    EXPECT_EQ (runProbe ("try", temp.get()), 0);
}
