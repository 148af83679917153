#include "app/ShutdownWatchdog.h"

#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Read by the signal handler: lock-free atomics only, constant-initialised, never destroyed.
std::atomic<int> s_wakeFd{-1};
std::atomic<bool> s_begun{false};
std::atomic<bool> s_overdue{false};
std::atomic<bool> s_finished{false};

struct State
{
    std::mutex lock; // guards started, thread and the writer
    bool started = false;
    std::thread thread;

    std::mutex writerLock; // held while the watchdog lets the writer write out
    juce::Thread* writer = nullptr;

    static State& get()
    {
        static auto* state = new State(); // never freed: see the header
        return *state;
    }
};

void wake() noexcept
{
    const int fd = s_wakeFd.load();
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

// The names of the process's threads other than the watchdog's own, from /proc (cut to 15
// characters by the system).
juce::String threadsStillAlive()
{
    juce::StringArray names;
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (dir))
        {
            const juce::String tid (entry->d_name);
            if (!tid.containsOnly ("0123456789") || tid.isEmpty())
                continue;
            const auto path = "/proc/self/task/" + tid + "/comm";
            char name[32] = {};
            const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const auto n = ::read (fd, name, sizeof (name) - 1);
            ::close (fd);
            const auto threadName =
                juce::String::fromUTF8 (name, (int)juce::jmax ((ssize_t)0, n)).trim();
            if (threadName.isNotEmpty() && !threadName.startsWith ("Shutdown"))
                names.add (threadName);
        }
        ::closedir (dir);
    }
    return names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ");
}

[[noreturn]] void endTheProcess (const char* reason, const ShutdownWatchdog::Limits& limits)
{
    // If anything below hangs (the disk, a lock held by a stuck thread), the process still ends.
    std::thread (
        [ms = limits.finalStepsMs]
        {
            ::pthread_setname_np (::pthread_self(), "ShutdownFinal");
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            ::_exit (ShutdownWatchdog::kOverdueExitCode);
        })
        .detach();

    const auto stops = infra::ThreadTools::stopsInProgress();
    infra::ZnqLog::fprintf ("Shut-down: %s; still waiting for: %s; threads still running: %s",
                            reason,
                            stops.isEmpty() ? "nothing" : stops.joinIntoString (", ").toRawUTF8(),
                            threadsStillAlive().toRawUTF8());

    // The writer writes out every queued line when asked to end (and nothing of it waits on the
    // threads that are stuck); it stays listed until its owner deletes it.
    {
        auto& state = State::get();
        const std::lock_guard<std::mutex> guard (state.writerLock);
        if (state.writer != nullptr && state.writer->isThreadRunning())
        {
            state.writer->signalThreadShouldExit();
            state.writer->notify();
            if (!state.writer->waitForThreadToExit (limits.writeOutMs))
                infra::ZnqLog::fprintf ("Shut-down: the usage-log writer did not write out its "
                                        "queue within %d ms",
                                        limits.writeOutMs);
        }
    }

    infra::ZnqLog::fprintf ("Shut-down: ending the process (status %d); the single-instance lock "
                            "goes with it",
                            ShutdownWatchdog::kOverdueExitCode);
    ::_exit (ShutdownWatchdog::kOverdueExitCode);
}

void watch (ShutdownWatchdog::Limits limits)
{
    ::pthread_setname_np (::pthread_self(), "ShutdownWatch");

    bool armed = false;
    Clock::time_point deadline;
    for (;;)
    {
        if (s_finished.load())
            return;

        int timeoutMs = -1; // idle: no wake-ups until the shut-down begins
        if (s_begun.load())
        {
            if (!armed)
            {
                armed = true;
                deadline = Clock::now() + std::chrono::milliseconds (limits.wholeShutdownMs);
            }
            if (s_overdue.load())
                endTheProcess ("a thread did not stop within its limit", limits);

            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
            if (left.count() <= 0)
            {
                const auto reason = juce::String::formatted ("the shut-down took longer than %d ms",
                                                             limits.wholeShutdownMs);
                endTheProcess (reason.toRawUTF8(), limits);
            }
            timeoutMs = (int)left.count();
        }

        pollfd ready{s_wakeFd.load(), POLLIN, 0};
        if (::poll (&ready, 1, timeoutMs) > 0)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read (ready.fd, &count, sizeof (count));
        }
    }
}

void onOverdueStop (const juce::String&, const juce::String&)
{
    // While the application runs the owner waits on (its log line says which thread); once the
    // shut-down has begun, nothing is worth a process that never ends.
    if (!s_begun.load())
        return;
    s_overdue.store (true);
    wake();
}
} // namespace

//==============================================================================
void ShutdownWatchdog::start (Limits limits)
{
    auto& state = State::get();
    const std::lock_guard<std::mutex> guard (state.lock);
    if (state.started)
        return;

    // Created once and never closed: a signal handler may write to it at any moment.
    const int fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
    {
        infra::ZnqLog::fprintf ("ShutdownWatchdog: no eventfd; the shut-down is not bounded");
        return;
    }
    s_wakeFd.store (fd);
    state.started = true;
    infra::ThreadTools::setOverdueStopHandler (&onOverdueStop);
    state.thread = std::thread (&watch, limits);
}

void ShutdownWatchdog::finish()
{
    auto& state = State::get();
    const std::lock_guard<std::mutex> guard (state.lock);
    if (!state.started || !state.thread.joinable())
        return;

    infra::ThreadTools::setOverdueStopHandler ({});
    s_finished.store (true);
    wake();
    state.thread.join();
}

void ShutdownWatchdog::shutdownBegins()
{
    shutdownBeginsFromSignal();
}

void ShutdownWatchdog::shutdownBeginsFromSignal() noexcept
{
    s_begun.store (true);
    wake();
}

void ShutdownWatchdog::setLogWriter (juce::Thread* writer)
{
    auto& state = State::get();
    const std::lock_guard<std::mutex> guard (state.writerLock);
    state.writer = writer;
}
