/*
 * Connects the device layer to a peer process over a Unix socket, with one connection standing for
 * one device. runLoopOnce() does all the work in turn: it tries to connect when a retry is due,
 * otherwise polls the wake descriptor and the socket, then passes on one datagram or handles a
 * disconnect. m_device is null exactly while there is no connection, and with m_retryNow it
 * decides whether to connect, wait for the retry interval or wait without limit. Output is sent
 * directly from setOutputReport(), outside the run loop.
 */
#include "hid/pelora_socket_HidPlatform.h"

#include "hid/pelora_posix_HidTools.h"
#include "infra/ZnqLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelora
{
namespace
{
using posix_hid::kErrorShortWrite;
constexpr int kReportLength = 1024;

class SocketDevice : public posix_hid::FdPlatformDevice
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SocketDevice>;

    SocketDevice (PlatformDeviceProperties properties, int fd)
        : FdPlatformDevice (std::move (properties), fd)
    {
    }

    std::int32_t setOutputReport (std::uint8_t, const std::uint8_t* data, int length) override
    {
        // Checked before the cast to size_t, where a negative length would turn into a huge one. A
        // null pointer is accepted only with length 0.
        if (length < 0 || (length > 0 && data == nullptr))
            return kErrorShortWrite;

        // MSG_NOSIGNAL makes a send to a closed peer fail with an error; without it SIGPIPE could
        // end the process.
        return writeWhole (data, (size_t)length,
                           [] (int fd, const std::uint8_t* bytes, size_t n)
                           { return ::send (fd, bytes, n, MSG_NOSIGNAL); });
    }

    // Run-loop thread: receives one datagram. False when the peer has gone.
    bool receive()
    {
        // With no report buffer registered the datagram is still read, into scratch, and dropped.
        // Left in the socket, it would make every poll return at once.
        std::uint8_t scratch[kReportLength];
        auto* buffer = m_reportBuffer != nullptr ? m_reportBuffer : scratch;
        const auto size = m_reportBuffer != nullptr ? (size_t)m_reportBufferSize : sizeof (scratch);

        // MSG_TRUNC gives the datagram's real length, so a wrong-sized one is seen as such.
        const auto n = ::recv (getFd(), buffer, size, MSG_TRUNC | MSG_DONTWAIT);

        // Nothing to read or an interrupted call leaves the connection up; any other error counts
        // as a lost peer.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        if (n == 0)
            return false; // end of file

        if (m_reportBuffer != nullptr)
            deliverBufferedReport ((long)n);

        return true;
    }
};

class SocketHidPlatform : public HidPlatformBase
{
public:
    explicit SocketHidPlatform (juce::String path) : m_path (std::move (path)) {}

    ~SocketHidPlatform() override { closeManager(); }

    bool createManager() override
    {
        sockaddr_un address{};

        // The byte count leaves out the terminating zero, so a path as long as sun_path is already
        // too long. On Linux sun_path has 108 bytes, so 107 is the longest path accepted.
        if (m_path.isEmpty() || (size_t)m_path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        {
            infra::ZnqLog::print ("instrument socket path is empty or too long");
            return false;
        }

        return m_wake.isValid();
    }

    std::int32_t openManager() override
    {
        m_opened = true;
        // Makes the first runLoopOnce() connect without waiting. Opening succeeds even when no
        // peer is listening, as no connection is tried here.
        m_retryNow = true;
        return 0;
    }

    void runLoopOnce() override
    {
        if (m_opened && m_device == nullptr && m_retryNow)
        {
            // Cleared before the attempt, so a failure falls through to the timed poll below and
            // does not retry in a tight loop.
            m_retryNow = false;

            if (tryConnect())
                return;
        }

        pollfd fds[2] = {{m_wake.getFd(), POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;

        if (m_device != nullptr)
        {
            fds[1].fd = m_device->getFd();
            count = 2;
        }

        // The time-out applies only while open and unconnected. Otherwise -1 waits until the
        // socket or wakeUp() has something.
        const int timeout = (m_opened && m_device == nullptr) ? kSocketRetryIntervalMs : -1;
        const int ready = ::poll (fds, count, timeout);

        if (ready == 0)
        {
            m_retryNow = true;
            return;
        }

        // An interrupted or failed poll leaves nothing to act on; the next call polls again.
        if (ready < 0)
            return;

        // The wake descriptor must be emptied, or the next poll would return immediately.
        if ((fds[0].revents & POLLIN) != 0)
            m_wake.drain();

        if (count == 2 && fds[1].revents != 0)
        {
            bool alive = true;

            // Input is tested before hang-up, so datagrams the peer sent just before closing are
            // still delivered, one per pass. The disconnect follows when receive() reports the
            // end.
            if ((fds[1].revents & POLLIN) != 0)
                alive = m_device->receive();
            else if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                alive = false;

            if (!alive)
                disconnect();
        }
    }

    void closeManager() override
    {
        // Closed explicitly, because others may still hold references to the device when m_device
        // is dropped.
        if (m_device != nullptr)
            m_device->close();

        m_device = nullptr;
        m_opened = false;
    }

    void wakeUp() override { m_wake.signal(); }

private:
    bool tryConnect()
    {
        // SOCK_SEQPACKET keeps message boundaries, so one send is one report. SOCK_CLOEXEC keeps
        // the descriptor out of programs this process starts.
        const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-filled and the last byte is left out of the copy, so the path stays
        // terminated.
        std::strncpy (address.sun_path, m_path.toRawUTF8(), sizeof (address.sun_path) - 1);

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return false;
        }

        ucred peer{};
        socklen_t peerSize = sizeof (peer);

        // Checked before the device exists, so no report is exchanged with a refused peer. Failing
        // to read the credentials is treated like a foreign user.
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
            peer.uid != ::geteuid())
        {
            if (!m_reportedForeignPeer)
                infra::ZnqLog::print ("instrument socket peer runs as another user: refused");

            m_reportedForeignPeer = true;
            ::close (fd);
            return false;
        }

        // From here the descriptor is closed through the device; the failure paths above close it
        // themselves.
        m_device = new SocketDevice (socketBridgeProperties (m_vendorId, m_productId), fd);

        notifyMatched (m_device.get());

        return true;
    }

    void disconnect()
    {
        // The local reference keeps the device alive until notifyRemoved() returns. m_device is
        // cleared first, so the platform already counts as unconnected during the callback.
        SocketDevice::Ptr device = m_device;
        m_device = nullptr;
        device->close();

        notifyRemoved (device.get());

        m_retryNow = false; // the next attempt after the retry interval
    }

    juce::String m_path;
    posix_hid::WakeEventFd m_wake;
    bool m_opened = false;
    bool m_retryNow = false;
    bool m_reportedForeignPeer = false;
    SocketDevice::Ptr m_device;
};
} // namespace

PlatformFactory makeSocketHidPlatformFactory (const juce::String& socketPath)
{
    return [socketPath]() -> std::unique_ptr<IHidPlatform>
    { return std::make_unique<SocketHidPlatform> (socketPath); };
}

PlatformDeviceProperties socketBridgeProperties (long vendorId, long productId)
{
    PlatformDeviceProperties p;
    p.vendorId = vendorId;
    p.productId = productId;
    p.versionNumber = 0x0100;
    p.locationId = 0;
    p.maxInputReportSize = kReportLength;
    p.maxOutputReportSize = kReportLength;
    p.reportInterval = 1000;
    p.manufacturer = "VESKAR";
    p.product = "Morlaine";
    p.serialNumber = "BRIDGE";
    return p;
}
} // namespace pelora
