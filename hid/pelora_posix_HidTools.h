// Pieces the descriptor-based backends (hidraw, socket bridge) share: a device handle over one
// file descriptor with a locked, signal-safe write, and the eventfd that wakes the run loop's
// poll from another thread.
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelora::posix_hid
{
constexpr std::int32_t kErrorNoDevice = 0x000000E1;
constexpr std::int32_t kErrorShortWrite = 0x000000E2;

//==============================================================================
// A device reached through one descriptor, owned and closed by the handle.
class FdPlatformDevice : public PlatformDevice
{
public:
    FdPlatformDevice (PlatformDeviceProperties properties, int fd)
        : PlatformDevice (std::move (properties)), m_fd (fd)
    {
    }

    ~FdPlatformDevice() override { close(); }

    // Run-loop thread only.
    int getFd() const noexcept { return m_fd; }

    void close()
    {
        const std::lock_guard<std::mutex> lock (m_writeLock);

        if (m_fd >= 0)
            ::close (m_fd);

        m_fd = -1;
    }

protected:
    // Any thread: under the write lock, writes the bytes with one call of
    // write (fd, bytes, length), again when a signal interrupts it. 0 when every byte went,
    // kErrorNoDevice once closed, otherwise errno or kErrorShortWrite.
    template <typename WriteCall>
    std::int32_t writeWhole (const std::uint8_t* bytes, std::size_t length, WriteCall write)
    {
        const std::lock_guard<std::mutex> lock (m_writeLock);

        if (m_fd < 0)
            return kErrorNoDevice;

        ssize_t written;

        do
            written = write (m_fd, bytes, length);
        while (written < 0 && errno == EINTR);

        if (written < 0)
            return errno != 0 ? (std::int32_t)errno : kErrorShortWrite;

        return written == (ssize_t)length ? 0 : kErrorShortWrite;
    }

private:
    int m_fd;
    std::mutex m_writeLock;
};

//==============================================================================
// Non-blocking eventfd for waking a poll: signal() from any thread, drain() on the polling one.
class WakeEventFd
{
public:
    WakeEventFd() noexcept : m_fd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~WakeEventFd()
    {
        if (m_fd >= 0)
            ::close (m_fd);
    }

    // -1 when no eventfd could be made.
    int getFd() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }

    void signal() noexcept
    {
        if (m_fd >= 0)
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write (m_fd, &one, sizeof (one));
        }
    }

    void drain() noexcept
    {
        std::uint64_t value = 0;
        [[maybe_unused]] auto n = ::read (m_fd, &value, sizeof (value));
    }

private:
    const int m_fd;

    WakeEventFd (const WakeEventFd&) = delete;
    WakeEventFd& operator= (const WakeEventFd&) = delete;
};
} // namespace pelora::posix_hid
