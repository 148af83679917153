#include "hid/pelora_linux_HidPlatform.h"

#include "hid/pelora_linux_HidNodeChoice.h"
#include "hid/pelora_linux_HidProperties.h"
#include "hid/pelora_posix_HidTools.h"
#include "infra/ZnqLog.h"

#include <libudev.h>
#include <linux/hidraw.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace pelora
{
namespace
{
using posix_hid::kErrorNoDevice;
using posix_hid::kErrorShortWrite;
// Room for the report number and 4096 bytes of data.
constexpr int kMaxStackReport = 4097;

//==============================================================================
class LinuxHidDevice : public posix_hid::FdPlatformDevice
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LinuxHidDevice>;

    LinuxHidDevice (PlatformDeviceProperties properties, int fd, std::string syspath)
        : FdPlatformDevice (std::move (properties), fd), m_syspath (std::move (syspath))
    {
    }

    // Builds the report number and the data in one buffer because writeWhole() hands everything
    // over in a single write, which hidraw takes as one report. A length of 0 with null data is
    // accepted and sends the report number alone.
    std::int32_t setOutputReport (std::uint8_t reportId, const std::uint8_t* data,
                                  int length) override
    {
        if (length < 0 || (length > 0 && data == nullptr))
            return kErrorShortWrite;

        std::uint8_t stackBuffer[kMaxStackReport];
        std::vector<std::uint8_t> heapBuffer;
        std::uint8_t* buffer = stackBuffer;

        // A report of 4096 bytes still fits the stack buffer exactly; one of 4097 goes to the
        // heap.
        if (length + 1 > kMaxStackReport)
        {
            heapBuffer.resize ((size_t)length + 1);
            buffer = heapBuffer.data();
        }

        buffer[0] = reportId;

        if (length > 0)
            std::memcpy (buffer + 1, data, (size_t)length);

        return writeWhole (buffer, (size_t)length + 1,
                           [] (int fd, const std::uint8_t* bytes, size_t n)
                           { return ::write (fd, bytes, n); });
    }

    // Run-loop thread only.
    const std::string& getSyspath() const noexcept { return m_syspath; }

    // Reads what is waiting into the registered buffer and delivers it. False when the device is
    // gone.
    bool readReport()
    {
        // Without a registered buffer the report must still be read and dropped, otherwise the
        // descriptor would stay readable and poll would return at once on each pass.
        std::uint8_t scratch[kMaxStackReport];
        auto* buffer = m_reportBuffer != nullptr ? m_reportBuffer : scratch;
        const auto size = m_reportBuffer != nullptr ? (size_t)m_reportBufferSize : sizeof (scratch);

        const auto n = ::read (getFd(), buffer, size);

        // Nothing waiting or an interrupting signal leaves the device in place; other errors count
        // as its loss and make runLoopOnce() remove it.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        if (n == 0)
            return true;

        if (m_reportBuffer != nullptr)
            deliverBufferedReport ((long)n);

        return true;
    }

private:
    std::string m_syspath;
};

//==============================================================================
class LinuxHidPlatform : public HidPlatformBase
{
public:
    ~LinuxHidPlatform() override { closeManager(); }

    bool createManager() override
    {
        if (m_udev == nullptr)
            m_udev = udev_new();

        return m_udev != nullptr;
    }

    std::int32_t openManager() override
    {
        // createManager() must have succeeded first.
        if (m_udev == nullptr)
            return kErrorNoDevice;

        // The "udev" source delivers events after the udev daemon has applied its rules, so the
        // permissions of a new node are set by the time consider() opens it.
        m_monitor = udev_monitor_new_from_netlink (m_udev, "udev");

        if (m_monitor != nullptr)
        {
            udev_monitor_filter_add_match_subsystem_devtype (m_monitor, "hidraw", nullptr);

            if (udev_monitor_enable_receiving (m_monitor) < 0)
            {
                udev_monitor_unref (m_monitor);
                m_monitor = nullptr;
            }
        }

        // Opening still succeeds without a monitor: devices already present are enumerated, and
        // their loss shows on their own descriptors.
        if (m_monitor == nullptr)
            infra::ZnqLog::print (
                "udev monitor unavailable: devices plugged in later are not seen");

        m_opened = true;
        // Enumeration waits for the next runLoopOnce() so that matching callbacks come from inside
        // the run loop. The monitor is already receiving by then, so a device plugged in meanwhile
        // is not missed.
        m_enumeratePending = true;
        return 0;
    }

    void runLoopOnce() override
    {
        if (m_opened && m_enumeratePending)
        {
            m_enumeratePending = false;
            enumerate();
            return;
        }

        std::vector<pollfd> fds;
        std::vector<LinuxHidDevice*> devices;
        fds.reserve (m_devices.size() + 2);
        // Slot 0 is the wake descriptor. If it is -1, poll skips the entry, and the 100 ms timeout
        // below stands in for the wake-up.
        fds.push_back ({m_wake.getFd(), POLLIN, 0});

        const int monitorFd = m_monitor != nullptr ? udev_monitor_get_fd (m_monitor) : -1;

        if (monitorFd >= 0)
            fds.push_back ({monitorFd, POLLIN, 0});

        for (auto& [path, device] : m_devices)
        {
            if (device->getFd() >= 0)
            {
                fds.push_back ({device->getFd(), POLLIN, 0});
                devices.push_back (device.get());
            }
        }

        // Maps a poll slot back to its device: with a monitor, fds[3] belongs to devices[1];
        // without one, to devices[2].
        const int firstDevice = monitorFd >= 0 ? 2 : 1;
        const int ready = ::poll (fds.data(), (nfds_t)fds.size(), m_wake.isValid() ? -1 : 100);

        if (ready <= 0)
            return;

        // Reading resets the eventfd counter; left set, it would end each later poll immediately.
        if ((fds[0].revents & POLLIN) != 0)
            m_wake.drain();

        // Paths are copied and removal waits until the loop is over, because devices holds plain
        // pointers whose references are kept by m_devices.
        std::vector<std::string> gone;

        for (size_t i = (size_t)firstDevice; i < fds.size(); ++i)
        {
            auto* device = devices[i - (size_t)firstDevice];
            const auto revents = fds[i].revents;

            // A good read postpones a hangup flagged at the same time, so reports still queued are
            // delivered before the device is removed.
            if ((revents & POLLIN) != 0 && device->readReport())
                continue;

            // POLLIN is in this mask for the case where the read above failed.
            if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
                gone.push_back (device->getSyspath());
        }

        for (const auto& path : gone)
            removeDevice (path);

        // Takes one event per pass; further ones keep the monitor readable, so the next poll
        // returns for them.
        if (monitorFd >= 0 && (fds[1].revents & POLLIN) != 0)
            receiveMonitorEvent();
    }

    // Closes each descriptor explicitly, since others may still hold references to the handles;
    // their writes then return kErrorNoDevice. No removal callback is made. Clearing the pointers
    // makes a second call harmless, which the destructor relies on.
    void closeManager() override
    {
        for (auto& [path, device] : m_devices)
            device->close();

        m_devices.clear();

        if (m_monitor != nullptr)
            udev_monitor_unref (m_monitor);

        if (m_udev != nullptr)
            udev_unref (m_udev);

        m_monitor = nullptr;
        m_udev = nullptr;
        m_opened = false;
    }

    // A signal sent while no poll is running stays in the eventfd counter and ends the next poll.
    void wakeUp() override { m_wake.signal(); }

private:
    void enumerate()
    {
        auto* e = udev_enumerate_new (m_udev);

        if (e == nullptr)
            return;

        udev_enumerate_add_match_subsystem (e, "hidraw");
        udev_enumerate_scan_devices (e);

        for (auto* entry = udev_enumerate_get_list_entry (e); entry != nullptr;
             entry = udev_list_entry_get_next (entry))
        {
            if (auto* dev = udev_device_new_from_syspath (m_udev, udev_list_entry_get_name (entry)))
            {
                // consider() copies what it keeps, so the udev device can be released right after.
                consider (dev);
                udev_device_unref (dev);
            }
        }

        udev_enumerate_unref (e);
    }

    void receiveMonitorEvent()
    {
        auto* dev = udev_monitor_receive_device (m_monitor);

        if (dev == nullptr)
            return;

        const char* action = udev_device_get_action (dev);
        const char* syspath = udev_device_get_syspath (dev);

        if (syspath != nullptr)
        {
            switch (linux_hid::monitorActionFor (action))
            {
            case linux_hid::MonitorAction::kConsider:
                consider (dev);
                break;
            case linux_hid::MonitorAction::kRemove:
                removeDevice (syspath);
                break;
            case linux_hid::MonitorAction::kIgnore:
                break;
            }
        }

        udev_device_unref (dev);
    }

    void consider (udev_device* dev)
    {
        const char* syspath = udev_device_get_syspath (dev);
        const char* devnode = udev_device_get_devnode (dev);

        if (syspath == nullptr || devnode == nullptr || m_devices.count (syspath) != 0)
            return;

        auto* hid = udev_device_get_parent_with_subsystem_devtype (dev, "hid", nullptr);
        const char* hidPath = hid != nullptr ? udev_device_get_syspath (hid) : nullptr;

        if (hidPath == nullptr)
            return;

        PlatformDeviceProperties properties;

        if (!linux_hid::readSysfsProperties (juce::File (hidPath), properties))
            return;

        if (!hasMatchingIds (properties))
            return;

        const int fd = ::open (devnode, O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
        {
            infra::ZnqLog::printf (
                "Could not open %s (%s): is the udev rule 70-morlaine.rules installed?", devnode,
                std::strerror (errno));
            return;
        }

        // The descriptor read through the node is the authority when sysfs had none.
        if (properties.maxInputReportSize == 0 || properties.maxOutputReportSize == 0)
        {
            int descriptorSize = 0;

            if (::ioctl (fd, HIDIOCGRDESCSIZE, &descriptorSize) == 0 && descriptorSize > 0)
            {
                hidraw_report_descriptor descriptor{};
                descriptor.size = (__u32)std::min (descriptorSize, (int)HID_MAX_DESCRIPTOR_SIZE);

                if (::ioctl (fd, HIDIOCGRDESC, &descriptor) == 0)
                {
                    const auto sizes =
                        linux_hid::parseReportDescriptor (descriptor.value, descriptor.size);
                    properties.maxInputReportSize = sizes.maxInput;
                    properties.maxOutputReportSize = sizes.maxOutput;
                }
            }
        }

        // Of a device with several HID interfaces only the one with the instrument's reports
        // carries the link.
        const auto verdict = linux_hid::judgeNode (devnode, properties.maxInputReportSize,
                                                   properties.maxOutputReportSize);
        infra::ZnqLog::print (verdict.line);

        if (!verdict.take)
        {
            ::close (fd);
            return;
        }

        LinuxHidDevice::Ptr device (new LinuxHidDevice (std::move (properties), fd, syspath));
        m_devices[syspath] = device;

        notifyMatched (device.get());
    }

    // The local reference keeps the handle alive after the erase. Closing before the callback
    // means that output reports already fail when the layer learns of the removal. An unknown path
    // returns early, so a hangup and a udev event for one device give one callback.
    void removeDevice (const std::string& syspath)
    {
        auto it = m_devices.find (syspath);

        if (it == m_devices.end())
            return;

        LinuxHidDevice::Ptr device = it->second;
        m_devices.erase (it);
        device->close();

        notifyRemoved (device.get());
    }

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    // Lives as long as the platform object, so wakeUp() works before createManager() and after
    // closeManager().
    posix_hid::WakeEventFd m_wake;
    bool m_opened = false;
    bool m_enumeratePending = false;
    std::map<std::string, LinuxHidDevice::Ptr> m_devices;
};
} // namespace

std::unique_ptr<IHidPlatform> createLinuxHidPlatform()
{
    return std::make_unique<LinuxHidPlatform>();
}
} // namespace pelora
