#include "app/TerminationSignals.h"

#include "infra/ZnqLog.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Read by the handler: lock-free atomics, constant-initialised, never destroyed.
std::atomic<int> s_writeFd{-1};
std::atomic<TerminationSignals::SignalSafeHook> s_hook{nullptr};

int s_readFd = -1; // message thread
bool s_listening = false;
std::function<void()>& callback()
{
    static auto* onSignal = new std::function<void()>(); // message thread; never freed
    return *onSignal;
}

extern "C" void onTerminationSignal (int signalNumber)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char> (signalNumber);
    const int fd = s_writeFd.load();
    if (fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    if (auto hook = s_hook.load())
        hook();
    errno = savedErrno;
}

void onPipeReadable (int fd)
{
    unsigned char buffer[64];
    while (::read (fd, buffer, sizeof (buffer)) > 0)
    {
    }
    if (auto& onSignal = callback())
        onSignal();
}
} // namespace

bool TerminationSignals::install (std::function<void()> onSignal, SignalSafeHook hook)
{
    callback() = std::move (onSignal);
    s_hook.store (hook);

    if (s_readFd < 0)
    {
        int fds[2] = {-1, -1};
        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            infra::ZnqLog::printf ("TerminationSignals: no pipe (%s); signals keep their default",
                                   std::strerror (errno));
            return false;
        }
        s_readFd = fds[0];
        s_writeFd.store (fds[1]);

        struct sigaction action
        {
        };
        action.sa_handler = &onTerminationSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : kSignals)
            ::sigaction (signalNumber, &action, nullptr);
    }

    if (!s_listening)
    {
        juce::LinuxEventLoop::registerFdCallback (s_readFd, &onPipeReadable);
        s_listening = true;
    }
    return true;
}

void TerminationSignals::stopListening()
{
    if (!s_listening)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (s_readFd);
    s_listening = false;
}
