/*
 * Bridges the engine to another process over a Unix domain socket, one client at a time. The
 * constructor binds and listens, and start() runs serve() on a thread that polls for a wake-up,
 * new connections and client reports, and passes each report to the engine. Reports from the
 * engine come back through sendReport, called with the engine's lock held. The lock order is
 * therefore engine first, then m_lock, and this class must not call the engine while holding
 * m_lock.
 */
#include "instrument/InstrumentSocketServer.h"

#include "hid/HidFrame.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace instrument
{
InstrumentSocketServer::InstrumentSocketServer (const juce::String& socketPath)
    : m_path (socketPath)
{
    sockaddr_un address{};

    // The name needs room for its terminating zero, so a path as long as sun_path is refused too.
    if (m_path.isEmpty() || (size_t)m_path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return;

    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, m_path.toRawUTF8(), sizeof (address.sun_path) - 1);

    struct stat info
    {
    };

    // Removes a socket left at the path, which would make bind fail. lstat doesn't follow symbolic
    // links, so a link or an ordinary file is left in place.
    if (::lstat (address.sun_path, &info) == 0 && S_ISSOCK (info.st_mode))
        ::unlink (address.sun_path);

    // SOCK_SEQPACKET keeps message boundaries, so one recv in serve() yields one report and no
    // reassembly is needed.
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return;

    // Makes the socket file accessible to its owner only from the moment it exists. The mask
    // belongs to the whole process, so it is restored right after bind.
    const auto oldMask = ::umask (0077);
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    if (!bound || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return;
    }

    // Set once bind and listen have both succeeded; start() and the destructor take a negative
    // value as no server.
    m_listenFd = fd;
    m_wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

InstrumentSocketServer::~InstrumentSocketServer()
{
    // The serving thread must be gone before the descriptors it polls are closed.
    stop();

    if (m_listenFd >= 0)
    {
        ::close (m_listenFd);
        ::unlink (m_path.toRawUTF8());
    }

    if (m_wakeFd >= 0)
        ::close (m_wakeFd);
}

void InstrumentSocketServer::start (InstrumentFrameEngine& engine)
{
    if (m_thread.joinable() || m_listenFd < 0)
        return;

    // Kept as a pointer and used by the serving thread, so the engine must stay alive until stop()
    // returns.
    m_engine = &engine;
    m_quit = false;
    m_thread = std::thread ([this] { serve(); });
}

void InstrumentSocketServer::stop()
{
    if (!m_thread.joinable())
        return;

    // The flag is set before the wake-up; in the other order the thread could wake, see no quit
    // and poll again for up to a second.
    m_quit = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write (m_wakeFd, &one, sizeof (one));
    m_thread.join();

    // Taken after the join, because serve() needs this lock to finish.
    const std::lock_guard<std::mutex> lock (m_lock);
    dropClientLocked();
}

void InstrumentSocketServer::setAccepting (bool accept)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // Affects new connections only; a client already connected stays.
    m_accepting = accept;
}

bool InstrumentSocketServer::waitForClient (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this] { return m_clientFd >= 0; });
}

bool InstrumentSocketServer::hasClient() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_clientFd >= 0;
}

void InstrumentSocketServer::sendReport (const std::uint8_t* report)
{
    const std::lock_guard<std::mutex> lock (m_lock);

    // Holding the lock keeps the descriptor from being closed during the send. MSG_DONTWAIT drops
    // the report when the socket buffer is full instead of blocking the engine, and MSG_NOSIGNAL
    // avoids SIGPIPE when the client has gone.
    if (m_clientFd >= 0)
        ::send (m_clientFd, report, HidFrame::kReadLength, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sends a message of any length past the engine, so its counters and knobs play no part.
void InstrumentSocketServer::sendRaw (const std::uint8_t* data, int length)
{
    const std::lock_guard<std::mutex> lock (m_lock);

    if (m_clientFd >= 0 && length >= 0)
        ::send (m_clientFd, data, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The shutdown makes poll in serve() report the client, which is then dropped and the engine
// reset. Until that happens hasClient() stays true.
void InstrumentSocketServer::unplug()
{
    const std::lock_guard<std::mutex> lock (m_lock);

    // shutdown, not close: the serving thread may be polling the descriptor; it closes it.
    if (m_clientFd >= 0)
        ::shutdown (m_clientFd, SHUT_RDWR);
}

void InstrumentSocketServer::dropClientLocked()
{
    if (m_clientFd >= 0)
        ::close (m_clientFd);

    m_clientFd = -1;
    m_changed.notify_all();
}

void InstrumentSocketServer::serve()
{
    std::uint8_t buffer[4096];

    while (!m_quit.load())
    {
        int clientFd;
        {
            const std::lock_guard<std::mutex> lock (m_lock);
            clientFd = m_clientFd;
        }

        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {clientFd, POLLIN, 0}};
        // The client's entry is last, so it can be left out of the poll when there is none.
        const nfds_t count = clientFd >= 0 ? 3 : 2;

        // The timeout and an interrupted call both lead back to the m_quit test.
        if (::poll (fds, count, 1000) <= 0)
            continue;

        if ((fds[0].revents & POLLIN) != 0)
        {
            std::uint64_t value = 0;
            [[maybe_unused]] auto n = ::read (m_wakeFd, &value, sizeof (value));
        }

        if ((fds[1].revents & POLLIN) != 0)
        {
            const int fd = ::accept4 (m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (fd >= 0)
            {
                ucred peer{};
                socklen_t size = sizeof (peer);
                const bool sameUser =
                    ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                    peer.uid == ::geteuid();

                bool take = false;
                {
                    const std::lock_guard<std::mutex> lock (m_lock);
                    // Refused connections are accepted and closed at once, so they don't linger in
                    // the backlog. A second client is refused while the first is connected.
                    take = sameUser && m_accepting && m_clientFd < 0;
                }

                if (!take)
                {
                    ::close (fd);
                }
                else
                {
                    // Outside the server lock (the engine sends through this server under its
                    // own), and before the client is visible, so a transfer started by a waiting
                    // test is not reset away.
                    m_engine->reset();
                    const std::lock_guard<std::mutex> lock (m_lock);
                    m_clientFd = fd; // only this thread assigns it
                    ++m_accepted;
                    m_changed.notify_all();
                }
            }
        }

        if (count == 3 && fds[2].revents != 0)
        {
            bool gone = (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;

            if ((fds[2].revents & POLLIN) != 0)
            {
                const auto n = ::recv (clientFd, buffer, sizeof (buffer), MSG_DONTWAIT);

                if (n > 0)
                {
                    m_engine->handleReport (buffer, (int)n);
                    // Overrides a hangup seen in the same poll, so reports the client sent before
                    // closing are still read, one per round. A later recv returning 0 then ends
                    // the connection.
                    gone = false;
                }
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                {
                    gone = true;
                }
            }

            if (gone)
            {
                {
                    const std::lock_guard<std::mutex> lock (m_lock);

                    if (m_clientFd == clientFd)
                        dropClientLocked();
                }

                // Called after the lock is released, to keep the lock order. It also clears the
                // engine's unplugged state, so the next client finds it ready.
                m_engine->reset();
            }
        }
    }
}
} // namespace instrument
