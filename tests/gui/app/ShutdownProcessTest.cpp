// The shut-down of whole application processes on an X server of their own: a termination
// signal (a logout, a system shut-down, a closed terminal) ends the real application as its
// close button does, and a thread that never stops cannot keep a closed application (and its
// single-instance lock) alive.
//
// The data folder is changed the way a user changes it: the folder button is clicked, and the
// system's folder chooser (here a stand-in "zenity" first on the PATH) answers with a folder. That
// records usage event 205 and changes the setting that the shut-down writes to
// DirectorySetting.bin.
#include "FreshXServer.h"
#include "ProcessTestTools.h"
#include "XCloseRequest.h"

#include "app/ShutdownWatchdog.h"
#include "common/TestSupport.h"
#include "infra/MachineId.h"
#include "library/DirectorySettingManager.h"
#include "online/service/StoredCredential.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using process_test::lockIsFreeFor;
using process_test::selectedTab;
using process_test::waitFor;

constexpr const char* kTitle = "Morlaine Manager";

// One program, started with its own environment and its output in a file, whose real wait status
// is read (juce::ChildProcess reports 0 for a process that a signal ended).
class Program
{
public:
    Program (const juce::StringArray& command, const std::map<juce::String, juce::String>& setEnv,
             const juce::File& output)
        : m_output (output)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            if (setEnv.count (entry.upToFirstOccurrenceOf ("=", false, false)) == 0)
                environment.emplace_back (*e);
        }
        for (const auto& [key, value] : setEnv)
            environment.push_back ((key + "=" + value).toStdString());

        std::vector<std::string> arguments;
        for (const auto& a : command)
            arguments.push_back (a.toStdString());

        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawn (&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Program()
    {
        if (m_pid > 0 && !m_status)
        {
            ::kill (m_pid, SIGKILL);
            ::waitpid (m_pid, nullptr, 0);
        }
    }

    bool started() const noexcept { return m_pid > 0; }
    void sendSignal (int signalNumber) const { ::kill (m_pid, signalNumber); }

    // The wait status once it has ended within the time, or nothing.
    std::optional<int> waitForEnd (int timeoutMs)
    {
        waitFor (
            [this]
            {
                int status = 0;
                if (!m_status && ::waitpid (m_pid, &status, WNOHANG) == m_pid)
                    m_status = status;
                return m_status.has_value();
            },
            timeoutMs);
        return m_status;
    }

    juce::String output() const { return m_output.loadFileAsString(); }

private:
    pid_t m_pid = 0;
    std::optional<int> m_status;
    juce::File m_output;
};

juce::String describe (const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (WIFEXITED (*status))
        return "exit status " + juce::String (WEXITSTATUS (*status));
    if (WIFSIGNALED (*status))
        return "ended by signal " + juce::String (WTERMSIG (*status));
    return "status " + juce::String (*status);
}

bool exitedWith (const std::optional<int>& status, int code)
{
    return status && WIFEXITED (*status) && WEXITSTATUS (*status) == code;
}

int countLogLinesWithEvent (const juce::File& logFolder, int event)
{
    int count = 0;
    const auto needle = "\"log_id\": " + juce::String (event) + ",";
    for (const auto& f : logFolder.findChildFiles (juce::File::findFiles, false, "*.log"))
    {
        juce::StringArray lines;
        lines.addLines (f.loadFileAsString());
        for (const auto& line : lines)
            count += line.contains (needle) ? 1 : 0;
    }
    return count;
}

juce::String savedDataFolder (const juce::File& settingFile)
{
    juce::MemoryBlock content;
    DirectorySetting setting;
    if (!settingFile.loadFileAsData (content) ||
        !DirectorySettingManager::readSettingFromData (content, setting))
        return {};
    return setting.dataDirectory;
}

class ShutdownProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << "no Xvfb could be started";

        // A user who signed in before: no login form covers the window.
        ASSERT_TRUE (appData.createDirectory());
        ASSERT_TRUE (infra::MachineId::isValid (
            infra::MachineId::readOrCreate (appData.getChildFile (".machineID.bin"))));
        online::StoredCredential credential (appData);
        credential.write ("1001", "user@example.com");

        // The folder chooser: answers with the chosen folder at once and leaves its process id,
        // so the test can tell when the application has taken the answer.
        ASSERT_TRUE (chosenFolder.createDirectory());
        ASSERT_TRUE (bin.createDirectory());
        const auto zenity = bin.getChildFile ("zenity");
        ASSERT_TRUE (zenity.replaceWithText ("#!/bin/sh\necho $$ > '" +
                                                 chooserPid.getFullPathName() + "'\necho '" +
                                                 chosenFolder.getFullPathName() + "'\n",
                                             false, false, "\n"));
        ASSERT_EQ (::chmod (zenity.getFullPathName().toRawUTF8(), 0700), 0);
    }

    std::unique_ptr<Program> start (const juce::StringArray& command, const juce::String& name)
    {
        return std::make_unique<Program> (
            command,
            std::map<juce::String, juce::String>{
                {"DISPLAY", server.display()},
                {"HOME", home.get().getFullPathName()},
                {"XDG_CONFIG_HOME", home.get().getChildFile (".config").getFullPathName()},
                {"PATH", bin.getFullPathName() + ":" +
                             juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin")}},
            home.get().getChildFile (name + ".out"));
    }

    // Waits for the window's first frame, clicks the PROJECT screen's folder button and waits
    // until the chooser's answer has been taken (the application reaps the chooser's process
    // and hands the answer on in the same message-thread call).
    void chooseTheFolderWithTheButton()
    {
        window = server.waitForWindow (kTitle);
        ASSERT_TRUE (window.isNotEmpty());
        // A generous limit: the process tests may share the machine with the whole test run.
        ASSERT_TRUE (server.waitForImage (
            window, [] (const juce::Image& image) { return selectedTab (image) == 0; }, 30000));

        // The button is at (776, 10) in the screen, which sits at (10, 42) in the content.
        // Move, press and release, each a step of its own, as a hand makes them.
        server.run ({"xdotool", "mousemove", "--window", window, "798", "64"});
        server.run ({"xdotool", "mousedown", "1"});
        server.run ({"xdotool", "mouseup", "1"});
        ASSERT_TRUE (
            waitFor ([&] { return chooserPid.loadFileAsString().trim().isNotEmpty(); }, 20000))
            << "the folder chooser was not started";
        const auto procEntry =
            juce::File ("/proc").getChildFile (chooserPid.loadFileAsString().trim());
        ASSERT_TRUE (waitFor ([&] { return !procEntry.exists(); }, 20000))
            << "the chooser's answer was not taken";
    }

    morlaine::test::ScopedTempFolder home;
    shell_test::FreshXServer server;
    juce::String window;
    const juce::File appData =
        home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (kTitle);
    const juce::File chosenFolder = home.get().getChildFile ("chosen data");
    const juce::File bin = home.get().getChildFile ("bin");
    const juce::File chooserPid = home.get().getChildFile ("chooser.pid");
};
} // namespace

TEST_F (ShutdownProcess, ATerminationSignalClosesTheApplicationAsItsCloseButtonDoes)
{
    const struct
    {
        int signalNumber;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        appData.getChildFile ("DirectorySetting.bin").deleteFile();
        appData.getChildFile (".log").deleteRecursively();
        chooserPid.deleteFile();

        auto app = start ({MORLAINE_APP_EXECUTABLE}, c.name);
        ASSERT_TRUE (app->started());
        chooseTheFolderWithTheButton();
        if (HasFatalFailure())
            return;

        app->sendSignal (c.signalNumber);
        const auto status = app->waitForEnd (60000);
        SCOPED_TRACE (app->output().toStdString());
        EXPECT_TRUE (exitedWith (status, 0)) << describe (status);

        // The shut-down ran: the setting is written, the usage event is in a complete log file,
        // and the lock is free for the next start.
        EXPECT_EQ (savedDataFolder (appData.getChildFile ("DirectorySetting.bin")),
                   chosenFolder.getFullPathName());
        EXPECT_EQ (countLogLinesWithEvent (appData.getChildFile (".log"), 205), 1);
        EXPECT_TRUE (lockIsFreeFor (appData));
    }
}

#if defined(MORLAINE_BRIDGE_APP)
TEST_F (ShutdownProcess, AThreadThatNeverStopsCannotKeepAClosedApplicationAlive)
{
    // The application built with the socket bridge, with short limits: the close stops the
    // engine's threads within 200 ms each, and the whole shut-down is bounded at 3 s.
    const struct
    {
        const char* flag;
        const char* reported; // what the diagnostic output must say about the stuck thread
    } cases[] = {
        // A stop that outlives its limit ends the process at once.
        {"--stick-engine-thread", "thread \"HidSequenceManager\" did not stop within 200 ms"},
        // A wait longer than the bound of the whole shut-down ends it at the bound.
        {"--stick-shutdown", "still waiting for: stuckThrd"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flag);
        appData.getChildFile (".log").deleteRecursively();
        chooserPid.deleteFile();

        auto app =
            start ({MORLAINE_BRIDGE_APP, c.flag, "--stop-limit-ms=200", "--shutdown-bound-ms=3000"},
                   juce::String (c.flag).substring (2));
        ASSERT_TRUE (app->started());
        chooseTheFolderWithTheButton();
        if (HasFatalFailure())
            return;

        ASSERT_TRUE (
            shell_test::sendCloseRequest (server.display().toStdString(), window.toStdString()));
        // The bound, the writer's last write-out and the last steps' own limit, with room.
        const auto status = app->waitForEnd (40000);
        const auto output = app->output();
        SCOPED_TRACE (output.toStdString());
        EXPECT_TRUE (exitedWith (status, ShutdownWatchdog::kOverdueExitCode)) << describe (status);
        EXPECT_TRUE (output.contains (c.reported));

        // The writer wrote out its queue before the end, and the lock went with the process: a
        // new start runs and shows its window.
        EXPECT_EQ (countLogLinesWithEvent (appData.getChildFile (".log"), 205), 1);
        EXPECT_TRUE (lockIsFreeFor (appData));

        auto next = start ({MORLAINE_APP_EXECUTABLE}, "next");
        ASSERT_TRUE (next->started());
        EXPECT_TRUE (server.waitForWindow (kTitle).isNotEmpty());
        EXPECT_TRUE (waitFor ([&] { return !lockIsFreeFor (appData); }, 20000));
        next->sendSignal (SIGTERM);
        EXPECT_TRUE (exitedWith (next->waitForEnd (60000), 0));
    }
}
#else
TEST_F (ShutdownProcess, AThreadThatNeverStopsCannotKeepAClosedApplicationAlive)
{
    GTEST_SKIP() << "needs the socket bridge build of the application";
}
#endif
