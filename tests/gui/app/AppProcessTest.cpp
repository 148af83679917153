// The real application, twice at once: the second start exits at once and changes nothing.
#include "ProcessTestTools.h"
#include "common/FileLimits.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using process_test::lockIsFreeFor;
using process_test::waitFor;

struct FileState
{
    juce::int64 size;
    juce::int64 modified;
    bool operator== (const FileState& o) const { return size == o.size && modified == o.modified; }
};

// Every file and folder under the folder, with size and modification time.
std::map<juce::String, FileState> snapshot (const juce::File& root)
{
    std::map<juce::String, FileState> state;
    for (const auto& entry :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& f = entry.getFile();
        state[f.getRelativePathFrom (root)] = {f.getSize(),
                                               f.getLastModificationTime().toMilliseconds()};
    }
    return state;
}

class AppInstance
{
public:
    explicit AppInstance (const juce::File& home)
    {
        m_started = m_process.start (
            juce::StringArray{"env", "HOME=" + home.getFullPathName(),
                              "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                              MORLAINE_APP_EXECUTABLE},
            0);
    }
    ~AppInstance()
    {
        if (m_process.isRunning())
            m_process.kill();
    }

    bool started() const noexcept { return m_started; }
    juce::ChildProcess& process() noexcept { return m_process; }

private:
    juce::ChildProcess m_process;
    bool m_started = false;
};

// Whether a window of this title is mapped on the test's X server.
bool windowIsShown (const juce::String& title)
{
    juce::ChildProcess search;
    if (!search.start (
            juce::StringArray{"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}))
        return false;
    const auto output = search.readAllProcessOutput();
    return search.getExitCode() == 0 && output.trim().isNotEmpty();
}

} // namespace

TEST (ApplicationProcess, ASecondStartWhileOneRunsExitsAtOnceAndChangesNothing)
{
    morlaine::test::ScopedTempFolder home;
    const auto appData = home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
        "Morlaine Manager");

    AppInstance first (home.get());
    ASSERT_TRUE (first.started());
    // Running: the lock is held, the window's content has made the machine id, and the window is
    // shown, which its constructor does just before the log writer's start-up tidy; only after
    // that tidy may the files of a running instance be laid down.
    ASSERT_TRUE (waitFor (
        [&]
        {
            return appData.getChildFile (".machineID.bin").existsAsFile() &&
                   !lockIsFreeFor (appData) && windowIsShown ("Morlaine Manager");
        },
        30000));
    juce::Thread::sleep (300);

    // Under any umask the application's own folder and files are private.
    EXPECT_EQ (morlaine::test::permissionsOf (appData.getFullPathName().toRawUTF8()), 0700);
    EXPECT_EQ (morlaine::test::permissionsOf (
                   appData.getChildFile (".machineID.bin").getFullPathName().toRawUTF8()),
               0600);

    // Files of the running instance that a start-up tidy would delete.
    const auto temp = appData.getChildFile ("Temp");
    temp.createDirectory();
    const auto tempFile = temp.getChildFile ("import.prj.tmp");
    ASSERT_TRUE (tempFile.replaceWithText ("in use"));
    const auto logFolder = appData.getChildFile (".log");
    logFolder.createDirectory();
    const auto writing =
        logFolder.getChildFile ("20240101000000_0123456789abcdef0123456789abcdef_0.writing");
    ASSERT_TRUE (writing.replaceWithText ("{}\n"));
    const auto staleSibling = appData.getChildFile (".DirectorySetting.bin.0123456789abcdef");
    ASSERT_TRUE (staleSibling.replaceWithText ("cut short"));
    ASSERT_TRUE (staleSibling.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)));

    const auto before = snapshot (home.get());

    AppInstance second (home.get());
    ASSERT_TRUE (second.started());
    ASSERT_TRUE (second.process().waitForProcessToFinish (20000));
    EXPECT_EQ (second.process().getExitCode(), 0u);

    EXPECT_TRUE (snapshot (home.get()) == before);
    EXPECT_TRUE (tempFile.existsAsFile());
    EXPECT_TRUE (writing.existsAsFile());
    EXPECT_TRUE (staleSibling.existsAsFile());
    EXPECT_TRUE (first.process().isRunning());

    // Once the first has ended, the lock is free for a new start.
    first.process().kill();
    ASSERT_TRUE (first.process().waitForProcessToFinish (10000));
    EXPECT_TRUE (waitFor ([&] { return lockIsFreeFor (appData); }, 5000));
}

TEST (ApplicationProcess, AStartRemovesTheStaleTemporariesThatACrashedReplaceLeftAndNothingElse)
{
    morlaine::test::ScopedTempFolder home;
    const auto appData = home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
        "Morlaine Manager");
    const auto userData = appData.getChildFile (".UserData");
    ASSERT_TRUE (userData.createDirectory());
    const auto longAgo = juce::Time (2020, 0, 1, 0, 0);

    struct Laid
    {
        juce::File file;
        juce::Time changed;
        bool removed;
    };
    const std::vector<Laid> laid{
        {appData.getChildFile (".machineID.bin.00c0ffee00c0ffee"), longAgo, true},
        {appData.getChildFile (".DirectorySetting.bin.0123456789abcdef"), longAgo, true},
        {userData.getChildFile (".userInfo.bin.fedcba9876543210"), longAgo, true},
        {appData.getChildFile (".lastupdate.bin.0123456789abcdef"), juce::Time::getCurrentTime(),
         false}, // young: may belong to a write under way
        {appData.getChildFile (".notes.keep"), longAgo, false},
    };
    for (const auto& l : laid)
    {
        ASSERT_TRUE (l.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (l.file.replaceWithText ("laid"));
        ASSERT_TRUE (l.file.setLastModificationTime (l.changed));
    }
    const auto keptBelow = appData.getChildFile (".log").getChildFile (".x.log.0123456789abcdef");
    ASSERT_TRUE (keptBelow.getParentDirectory().createDirectory());
    ASSERT_TRUE (keptBelow.replaceWithText ("laid"));
    ASSERT_TRUE (keptBelow.setLastModificationTime (longAgo));

    AppInstance app (home.get());
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (waitFor (
        [&]
        {
            return appData.getChildFile (".machineID.bin").existsAsFile() &&
                   !lockIsFreeFor (appData) && windowIsShown ("Morlaine Manager");
        },
        30000));

    for (const auto& l : laid)
    {
        SCOPED_TRACE (l.file.getFullPathName());
        EXPECT_EQ (!l.file.exists(), l.removed);
    }
    EXPECT_TRUE (keptBelow.existsAsFile()); // only the folders replaces happen in
    app.process().kill();
    ASSERT_TRUE (app.process().waitForProcessToFinish (10000));
}

#if defined(MORLAINE_BRIDGE_APP)
TEST (ApplicationProcess, AfterACloseThroughTheCloseButtonTheLockIsFreeAndANewStartProceeds)
{
    morlaine::test::ScopedTempFolder home;
    const auto appData = home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
        "Morlaine Manager");

    // The socket-bridge build closes itself through the close button once it has painted.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        juce::ChildProcess app;
        ASSERT_TRUE (
            app.start (juce::StringArray{"env", "HOME=" + home.get().getFullPathName(),
                                         "XDG_CONFIG_HOME=" +
                                             home.get().getChildFile (".config").getFullPathName(),
                                         MORLAINE_BRIDGE_APP, "--measure-idle", "--settle-ms=50",
                                         "--idle-ms=50", "--give-up-ms=50000"},
                       0));
        ASSERT_TRUE (app.waitForProcessToFinish (60000));
        EXPECT_EQ (app.getExitCode(), 0u);
        // It ran fully (its settings file is written at the very end) and let the lock go.
        EXPECT_TRUE (appData.getChildFile ("DirectorySetting.bin").existsAsFile());
        EXPECT_TRUE (lockIsFreeFor (appData));
    }
}

TEST (ApplicationProcess, TheDemoBuildRunsUntilItsWindowIsClosed)
{
    // The README offers the socket-bridge build for trying the application: without a limit on
    // its command line it must not quit by itself (it once did after 30 s).
    morlaine::test::ScopedTempFolder home;
    const auto appData = home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
        "Morlaine Manager");
    juce::ChildProcess demo;
    ASSERT_TRUE (
        demo.start (juce::StringArray{"env", "HOME=" + home.get().getFullPathName(),
                                      "XDG_CONFIG_HOME=" +
                                          home.get().getChildFile (".config").getFullPathName(),
                                      MORLAINE_BRIDGE_APP, "--sign-in"},
                    0));
    ASSERT_TRUE (waitFor ([&] { return !lockIsFreeFor (appData); }, 30000));

    const auto started = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - started < 32000 && demo.isRunning())
        juce::Thread::sleep (200);
    EXPECT_TRUE (demo.isRunning()) << "the demo quit by itself";
    demo.kill();
    demo.waitForProcessToFinish (10000);
}
#endif
