// A virtual X server of the test's own, started fresh: no window manager and no other client, so
// none of the window-manager names exists until a client creates them, and nothing else moves the
// pointer or the keyboard focus. Programs are run on it through the command-line X tools
// (xdotool, xprop, import), as a user's desktop would drive them.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shell_test
{
class FreshXServer
{
public:
    FreshXServer()
    {
        // The server picks a free display number itself and writes it to a pipe (-displayfd), so
        // tests started at once, by one test run or by several, never race for a number.
        int fds[2] = {-1, -1};
        if (::pipe (fds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
        ::posix_spawn_file_actions_addclose (&actions, fds[0]);
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp", nullptr};
        pid_t pid = 0;
        const bool spawned = ::posix_spawnp (&pid, "Xvfb", &actions, nullptr,
                                             const_cast<char* const*> (argv), environ) == 0;
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        juce::String number;
        if (spawned)
        {
            // One line with the number once the server is ready; nothing for 10 s is a failure.
            pollfd ready{fds[0], POLLIN, 0};
            char c = 0;
            while (number.length() < 6 && ::poll (&ready, 1, 10000) == 1 &&
                   ::read (fds[0], &c, 1) == 1 && c != '\n')
                number += juce::String::charToString ((juce::juce_wchar) (unsigned char)c);
        }
        ::close (fds[0]);

        if (!spawned)
            return;

        if (number.isEmpty() || !number.containsOnly ("0123456789"))
        {
            stopServer (pid);
            return;
        }

        m_serverPid = pid;
        m_display = ":" + number;
    }

    ~FreshXServer()
    {
        for (auto& p : m_programs)
            if (p->isRunning())
                p->kill();

        if (m_serverPid > 0)
            stopServer (m_serverPid);
    }

    bool isRunning() const
    {
        return m_serverPid > 0 && ::waitpid (m_serverPid, nullptr, WNOHANG) == 0;
    }
    const juce::String& display() const noexcept { return m_display; }

    // Starts a program on this server in the given home (HOME and XDG_CONFIG_HOME); it is killed
    // with the server if it still runs.
    juce::ChildProcess* start (const juce::File& home, const juce::StringArray& command)
    {
        auto process = std::make_unique<juce::ChildProcess>();
        juce::StringArray args{"env", "DISPLAY=" + m_display, "HOME=" + home.getFullPathName(),
                               "XDG_CONFIG_HOME=" +
                                   home.getChildFile (".config").getFullPathName()};
        args.addArray (command);

        if (!process->start (args, 0))
            return nullptr;

        m_programs.push_back (std::move (process));
        return m_programs.back().get();
    }

    // Runs an X tool on this server to its end (at most the time limit) and returns what it
    // printed on its standard output.
    juce::String run (const juce::StringArray& command, int timeoutMs = 20000)
    {
        juce::StringArray args{"timeout", juce::String (juce::jmax (1, timeoutMs / 1000)), "env",
                               "DISPLAY=" + m_display};
        args.addArray (command);
        juce::ChildProcess tool;

        if (!tool.start (args, juce::ChildProcess::wantStdOut))
            return {};

        return tool.readAllProcessOutput();
    }

    // The id of the first shown (mapped) top-level window with exactly this title, waiting for it
    // to appear. A window that is not shown does not count: the framework makes the main window's
    // first X window before it switches to the native title bar, which makes a new one, so on a
    // loaded machine a search that took any window could find the first one just before it goes.
    juce::String waitForWindow (const juce::String& title)
    {
        return run ({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"})
            .trim()
            .upToFirstOccurrenceOf ("\n", false, false);
    }

    // What the window shows now, read back from the server.
    juce::Image capture (const juce::String& windowId)
    {
        const auto file =
            juce::File::createTempFile (".png"); // the X tool writes it, the test reads it
        run ({"import", "-window", windowId, "png:" + file.getFullPathName()});
        auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        return image;
    }

    // Captures the window until the condition holds for what it shows, or the time passes.
    bool waitForImage (const juce::String& windowId,
                       const std::function<bool (const juce::Image&)>& condition,
                       int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        do
        {
            const auto image = capture (windowId);
            if (image.isValid() && condition (image))
                return true;
            juce::Thread::sleep (100);
        } while (juce::Time::getMillisecondCounter() < end);

        return false;
    }

private:
    // Ends the server the polite way, so that it removes its lock and socket itself.
    static void stopServer (pid_t pid)
    {
        ::kill (pid, SIGTERM);
        for (int i = 0; i < 250; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return;
            juce::Thread::sleep (20);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    pid_t m_serverPid = 0;
    juce::String m_display;
    std::vector<std::unique_ptr<juce::ChildProcess>> m_programs;
};
} // namespace shell_test
