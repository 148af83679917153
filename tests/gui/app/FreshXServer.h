// A virtual X server of the test's own, started fresh: no window manager and no other client, so
// none of the window-manager names exists until a client creates them, and nothing else moves the
// pointer or the keyboard focus. Programs are run on it through the command-line X tools
// (xdotool, xprop, import), as a user's desktop would drive them.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace shell_test
{
class FreshXServer
{
public:
    FreshXServer()
    {
        // The server picks a free display number itself and writes it to its standard output,
        // so parallel tests (and other users of the machine) never race for one.
        auto server = std::make_unique<juce::ChildProcess>();
        if (!server->start (juce::StringArray{"Xvfb", "-displayfd", "1", "-screen", "0",
                                              "1280x1024x24", "-nolisten", "tcp"},
                            juce::ChildProcess::wantStdOut))
            return;

        // One byte at a time: the framework's read waits until its buffer is full, and the
        // server keeps its output open after the number.
        juce::String number;
        char c = 0;
        while (number.length() < 6 && server->readProcessOutput (&c, 1) == 1 && c != '\n')
            number += juce::String::charToString ((juce::juce_wchar) (unsigned char)c);

        if (number.isEmpty() || !number.containsOnly ("0123456789") || !server->isRunning())
        {
            server->kill();
            return;
        }

        m_server = std::move (server);
        m_display = ":" + number;
    }

    ~FreshXServer()
    {
        for (auto& p : m_programs)
            if (p->isRunning())
                p->kill();

        if (m_server != nullptr)
        {
            m_server->kill();
            m_server->waitForProcessToFinish (5000);
        }
    }

    bool isRunning() const { return m_server != nullptr && m_server->isRunning(); }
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
    std::unique_ptr<juce::ChildProcess> m_server;
    juce::String m_display;
    std::vector<std::unique_ptr<juce::ChildProcess>> m_programs;
};
} // namespace shell_test
