// A named pipe laid where a reader expects a file, for tests that a reader never blocks on one.
//
// A plain open() of a pipe for reading waits until a writer comes, for good. So that a reader
// without its guard fails the test instead of hanging it, a watchdog thread waits up to the given
// limit (on a condition, woken at once when the trap goes) and then, until the trap goes, keeps
// opening the pipe's writing end without blocking and closing it again: a reader stuck in open()
// or read() gets its end of file and goes on. hadToRelease() says whether that was needed, which
// a guarded reader never makes it (it opens without blocking and never reads a pipe).
//
// A reader that renames the pipe before it reads (the uploader's ".log" to ".reading") names the
// other path too, so that the trap finds the pipe there.
//
// Make the trap before the reader runs, on any thread; the reader may run on any thread too.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morlaine::test
{
class NamedPipeTrap
{
public:
    NamedPipeTrap (const juce::File& file, int limitMs, const juce::File& renamedTo = {})
        : m_file (file), m_renamedTo (renamedTo)
    {
        m_made = ::mkfifo (m_file.getFullPathName().toRawUTF8(), 0600) == 0;
        if (m_made)
            m_watchdog = std::thread ([this, limitMs] { watch (limitMs); });
    }

    ~NamedPipeTrap()
    {
        {
            const std::lock_guard<std::mutex> sl (m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
        if (m_made)
        {
            ::unlink (m_file.getFullPathName().toRawUTF8());
            if (m_renamedTo != juce::File())
                ::unlink (m_renamedTo.getFullPathName().toRawUTF8());
        }
    }

    NamedPipeTrap (const NamedPipeTrap&) = delete;
    NamedPipeTrap& operator= (const NamedPipeTrap&) = delete;

    bool made() const noexcept { return m_made; }
    bool hadToRelease() const noexcept { return m_released.load(); }
    const juce::File& file() const noexcept { return m_file; }

private:
    void watch (int limitMs)
    {
        std::unique_lock<std::mutex> sl (m_lock);
        if (m_wake.wait_for (sl, std::chrono::milliseconds (limitMs), [this] { return m_stop; }))
            return;

        // Past the limit: free whoever is stuck on the reading end, until the trap goes.
        while (!m_stop)
        {
            for (const auto& path : {m_file, m_renamedTo})
            {
                if (path == juce::File())
                    continue;
                const int fd =
                    ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    m_released = true;
                    ::close (fd);
                }
            }
            m_wake.wait_for (sl, std::chrono::milliseconds (10), [this] { return m_stop; });
        }
    }

    juce::File m_file;
    juce::File m_renamedTo;
    bool m_made = false;
    std::atomic<bool> m_released{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false; // guarded by m_lock
    std::thread m_watchdog;
};
} // namespace morlaine::test
