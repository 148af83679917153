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
        // A display number that no live server uses; a few tries in case two tests race. A lock
        // left by a server that has died is stale: the new server takes its place.
        const int first = 150 + (int)(juce::Random::getSystemRandom().nextInt (40)) * 2;

        for (int n = first; n < first + 40 && m_display.isEmpty(); ++n)
        {
            const juce::File lock ("/tmp/.X" + juce::String (n) + "-lock");
            const juce::File socket ("/tmp/.X11-unix/X" + juce::String (n));

            if (lock.exists())
            {
                const int holder = lock.loadFileAsString().trim().getIntValue();
                if (holder > 0 && (::kill (holder, 0) == 0 || errno == EPERM))
                    continue; // a live server
                lock.deleteFile();
                socket.deleteFile();
            }

            const auto display = ":" + juce::String (n);
            const char* argv[] = {"Xvfb",         display.toRawUTF8(), "-screen", "0",
                                  "1280x1024x24", "-nolisten",         "tcp",     nullptr};
            pid_t pid = 0;
            if (::posix_spawnp (&pid, "Xvfb", nullptr, nullptr, const_cast<char* const*> (argv),
                                environ) != 0)
                continue;

            // Ready once its lock names it and its socket is there.
            const auto ours = [&] { return lock.loadFileAsString().trim().getIntValue() == pid; };
            bool ready = false;
            for (int i = 0; i < 250 && !ready && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            {
                ready = ours() && socket.exists();
                if (!ready)
                    juce::Thread::sleep (20);
            }

            if (ready)
            {
                m_serverPid = pid;
                m_display = display;
            }
            else
            {
                stopServer (pid);
            }
        }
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

    // The id of the first top-level window with exactly this title, waiting for it to appear.
    juce::String waitForWindow (const juce::String& title)
    {
        return run ({"xdotool", "search", "--sync", "--name", "^" + title + "$"})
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
