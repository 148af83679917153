/*
 * Simulates a HID manager through an event queue shared by the bus and the platform open on it.
 * Bus calls such as plug() and injectInputReport() push events under m_lock, and
 * SimHidPlatform::runLoopOnce() takes them as a batch and turns them into device callbacks with
 * the lock released. Output goes the other way without the queue: a device's setOutputReport()
 * calls SimHidBus::write() directly on the caller's thread. m_queued and m_handled count events in
 * and out, which is what sync() waits on. openManager() succeeds only after createManager() has,
 * and closing discards events still queued.
 */
#include "hid/pelora_sim_HidPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pelora
{
//==============================================================================
class SimPlatformDevice : public PlatformDevice
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SimPlatformDevice>;

    SimPlatformDevice (std::weak_ptr<SimHidBus> bus, int number,
                       PlatformDeviceProperties properties)
        : PlatformDevice (std::move (properties)), m_bus (std::move (bus)), m_number (number)
    {
    }

    std::int32_t setOutputReport (std::uint8_t reportId, const std::uint8_t* data,
                                  int length) override
    {
        if (auto bus = m_bus.lock())
            return bus->write (m_number, reportId, data, length);

        return SimHidBus::kErrorNotAttached;
    }

    // Run-loop thread.
    void deliver (const std::vector<std::uint8_t>& report)
    {
        if (m_reportBuffer == nullptr || m_reportCallback == nullptr)
            return;

        // The copy is cut to the registered buffer, but the full length is passed on, so an
        // oversized report stays recognisable: 1500 bytes into a 1024-byte buffer copies 1024 and
        // announces 1500.
        const auto n = std::min ((size_t)m_reportBufferSize, report.size());
        std::memcpy (m_reportBuffer, report.data(), n);
        deliverBufferedReport ((long)report.size());
    }

private:
    // Weak, so a device object still held elsewhere does not keep the bus alive; once the bus is
    // gone, writes return kErrorNotAttached.
    std::weak_ptr<SimHidBus> m_bus;
    int m_number;
};

//==============================================================================
class SimHidPlatform : public HidPlatformBase
{
public:
    explicit SimHidPlatform (std::shared_ptr<SimHidBus> bus) : m_bus (std::move (bus)) {}

    // The bus keeps a raw pointer to the open platform, so it must be cleared before this object
    // goes away.
    ~SimHidPlatform() override { closeManager(); }

    bool createManager() override
    {
        const std::lock_guard<std::mutex> lock (m_bus->m_lock);
        m_created = !m_bus->m_createFails;
        return m_created;
    }

    std::int32_t openManager() override
    {
        const std::lock_guard<std::mutex> lock (m_bus->m_lock);

        if (!m_created || m_bus->m_openFails)
            return SimHidBus::kErrorWriteFailed;

        // From here on plug(), unplug() and injectInputReport() queue events, since each of them
        // tests m_platform first.
        m_bus->m_platform = this;
        m_bus->m_events.clear();

        // Devices already present are matched from the run loop, as with a real manager.
        for (const auto& [number, slot] : m_bus->m_slots)
        {
            if (slot.plugged)
            {
                // Queued under the same lock that set m_platform, so a device plugged in by
                // another thread is either found here or queued by plug(), not both.
                m_bus->m_events.push_back ({SimHidBus::Event::kArrival, number, {}});
                ++m_bus->m_queued;
            }
        }

        m_bus->m_changed.notify_all();
        return 0;
    }

    void runLoopOnce() override
    {
        // Events are swapped out and handled without the lock, because callbacks may call back
        // into the bus (write() takes m_lock) and the mutex is not recursive.
        std::deque<SimHidBus::Event> batch;
        {
            std::unique_lock<std::mutex> lock (m_bus->m_lock);
            m_bus->m_changed.wait (lock,
                                   [this] {
                                       // m_wake ends the wait even with no events, so wakeUp()
                                       // also works on a platform that is not open. Events count
                                       // only for the platform that is open on the bus.
                                       return m_bus->m_wake || (m_bus->m_platform == this &&
                                                                !m_bus->m_events.empty());
                                   });
            m_bus->m_wake = false;

            if (m_bus->m_platform == this)
                batch.swap (m_bus->m_events);
        }

        for (auto& event : batch)
        {
            handle (event);

            // Counted only after handle() has returned, so a sync() that sees the count knows the
            // callbacks have finished.
            const std::lock_guard<std::mutex> lock (m_bus->m_lock);
            ++m_bus->m_handled;

            // The report's vector goes back to injectInputReport() with its capacity, which saves
            // an allocation per report; the cap of 64 limits the memory kept after a burst.
            if (event.kind == SimHidBus::Event::kReport && m_bus->m_spareBuffers.size() < 64)
                m_bus->m_spareBuffers.push_back (std::move (event.data));

            m_bus->m_changed.notify_all();
        }
    }

    void closeManager() override
    {
        {
            const std::lock_guard<std::mutex> lock (m_bus->m_lock);

            // A platform that never opened, or was already closed, leaves the bus alone. This
            // makes the second call from the destructor harmless to a platform opened since.
            if (m_bus->m_platform == this)
            {
                m_bus->m_platform = nullptr;
                // The discarded events will not be handled, so they are counted as done; otherwise
                // a sync() in progress would wait until its time-out.
                m_bus->m_handled = m_bus->m_queued;
                m_bus->m_events.clear();
                m_bus->m_changed.notify_all();
            }
        }

        // The devices are released without a removal callback.
        m_devices.clear();
        m_created = false;
    }

    void wakeUp() override
    {
        const std::lock_guard<std::mutex> lock (m_bus->m_lock);
        // The flag is kept until runLoopOnce() reads it, so a wake-up sent before the wait begins
        // is not lost. Several of them before one pass merge into one.
        m_bus->m_wake = true;
        m_bus->m_changed.notify_all();
    }

private:
    void handle (const SimHidBus::Event& event)
    {
        switch (event.kind)
        {
        case SimHidBus::Event::kArrival:
        {
            PlatformDeviceProperties properties;
            {
                const std::lock_guard<std::mutex> lock (m_bus->m_lock);
                auto it = m_bus->m_slots.find (event.device);

                // The device may have been unplugged after the arrival was queued. It is then not
                // announced, and the removal that follows finds nothing in m_devices and is silent
                // too.
                if (it == m_bus->m_slots.end() || !it->second.plugged)
                    return;

                // Copied so that the lock can be released before notifyMatched() runs.
                properties = it->second.properties;
            }

            if (!hasMatchingIds (properties) || m_devices.count (event.device) != 0)
                return;

            SimPlatformDevice::Ptr device (new SimPlatformDevice (m_bus, event.device, properties));
            m_devices[event.device] = device;

            notifyMatched (device.get());
            return;
        }

        case SimHidBus::Event::kRemoval:
        {
            auto it = m_devices.find (event.device);

            if (it == m_devices.end())
                return;

            // This reference keeps the device alive through notifyRemoved() after the map has let
            // go of its own.
            SimPlatformDevice::Ptr device = it->second;
            m_devices.erase (it);

            notifyRemoved (device.get());
            return;
        }

        case SimHidBus::Event::kReport:
        {
            auto it = m_devices.find (event.device);

            // Reports for a device that did not match the ids are dropped here, yet runLoopOnce()
            // still counts them and reuses their buffers.
            if (it != m_devices.end())
                it->second->deliver (event.data);
            return;
        }

        // Nothing to do: a marker matters only because runLoopOnce() counts it, which releases the
        // sync() that queued it.
        case SimHidBus::Event::kMarker:
            return;
        }
    }

    std::shared_ptr<SimHidBus> m_bus;
    bool m_created = false;
    std::map<int, SimPlatformDevice::Ptr> m_devices; // run-loop thread only
};

//==============================================================================
std::shared_ptr<SimHidBus> SimHidBus::create()
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<SimHidBus> (new SimHidBus());
}

PlatformFactory SimHidBus::factory (std::shared_ptr<SimHidBus> bus)
{
    // The lambda holds its own shared pointer, so the bus lives at least as long as the factory.
    return
        [bus]() -> std::unique_ptr<IHidPlatform> { return std::make_unique<SimHidPlatform> (bus); };
}

PlatformDeviceProperties SimHidBus::instrumentProperties (long vendorId, long productId,
                                                          long locationId)
{
    PlatformDeviceProperties p;
    p.vendorId = vendorId;
    p.productId = productId;
    p.versionNumber = 0x0100;
    p.locationId = locationId;
    p.maxInputReportSize = 1024;
    p.maxOutputReportSize = 1024;
    p.reportInterval = 1000;
    p.manufacturer = "VESKAR";
    p.product = "Morlaine";
    p.serialNumber = "SIM0001";
    return p;
}

int SimHidBus::plug (const PlatformDeviceProperties& properties)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // Numbers are not reused, and a slot stays in the map after unplugging. Plugging twice gives 1
    // and 2; after unplugging 1, the next device is 3.
    const int number = m_nextDevice++;
    m_slots[number] = {properties, true};

    // With no open platform nothing is queued; openManager() later finds the device in m_slots.
    if (m_platform != nullptr)
    {
        m_events.push_back ({Event::kArrival, number, {}});
        ++m_queued;
        m_changed.notify_all();
    }

    return number;
}

void SimHidBus::unplug (int device)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    auto it = m_slots.find (device);

    if (it == m_slots.end() || !it->second.plugged)
        return;

    // Cleared at once, so writes and new input reports are refused while the removal event is
    // still waiting in the queue.
    it->second.plugged = false;

    if (m_platform != nullptr)
    {
        m_events.push_back ({Event::kRemoval, device, {}});
        ++m_queued;
        m_changed.notify_all();
    }
}

bool SimHidBus::isPlugged (int device) const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    auto it = m_slots.find (device);
    return it != m_slots.end() && it->second.plugged;
}

void SimHidBus::injectInputReport (int device, const void* data, int length)
{
    if (data == nullptr || length < 0)
        return;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::unique_lock<std::mutex> lock (m_lock);
    auto it = m_slots.find (device);

    if (m_platform == nullptr || it == m_slots.end() || !it->second.plugged)
        return;

    Event event{Event::kReport, device, {}};

    if (!m_spareBuffers.empty())
    {
        event.data = std::move (m_spareBuffers.back());
        m_spareBuffers.pop_back();
    }

    // The bytes are copied, so the caller may reuse its memory on return. assign() overwrites a
    // recycled buffer and keeps its capacity.
    event.data.assign (bytes, bytes + length);
    m_events.push_back (std::move (event));
    ++m_queued;
    lock.unlock(); // the run-loop thread must not wake into a held lock
    m_changed.notify_all();
}

bool SimHidBus::sync (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);

    if (m_platform == nullptr)
        return false;

    m_events.push_back ({Event::kMarker, 0, {}});
    // The marker's position in the count is the goal. With 7 events queued and 5 handled, target
    // becomes 8, and the wait ends once both older events and the marker are done.
    const auto target = ++m_queued;
    m_changed.notify_all();

    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this, target] { return m_handled >= target; });
}

void SimHidBus::setOutputHandler (OutputHandler handler)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // Held by shared pointer so that write() can copy it under the lock and call it afterwards; a
    // handler replaced during a call lives until that call returns. An empty function is stored as
    // null.
    m_handler = handler ? std::make_shared<const OutputHandler> (std::move (handler)) : nullptr;
}

void SimHidBus::setCaptureOutput (bool shouldCapture)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_capture = shouldCapture;
}

std::vector<SimHidBus::OutputReport> SimHidBus::takeOutputReports()
{
    const std::lock_guard<std::mutex> lock (m_lock);
    std::vector<OutputReport> result;
    // The swap leaves m_outputs empty, so getNumOutputReports() and waitForOutputReports() count
    // from the last take.
    result.swap (m_outputs);
    return result;
}

int SimHidBus::getNumOutputReports() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return (int)m_outputs.size();
}

bool SimHidBus::waitForOutputReports (int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this, count] { return (int)m_outputs.size() >= count; });
}

void SimHidBus::setWriteFault (WriteFault fault)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_fault = std::move (fault);
}

void SimHidBus::setCreateFails (bool fails)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // Read by each createManager() call, so the setting holds until it is changed back.
    m_createFails = fails;
}

void SimHidBus::setOpenFails (bool fails)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_openFails = fails;
}

bool SimHidBus::isOpen() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_platform != nullptr;
}

bool SimHidBus::waitUntilOpen (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this] { return m_platform != nullptr; });
}

std::int32_t SimHidBus::write (int device, std::uint8_t reportId, const std::uint8_t* data,
                               int length)
{
    std::shared_ptr<const OutputHandler> handler;
    WriteFault fault;
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        auto it = m_slots.find (device);

        if (it == m_slots.end() || !it->second.plugged)
            return kErrorNotAttached;

        fault = m_fault;
    }

    // The fault runs before capture and handler, so a write it rejects is neither kept nor handed
    // on. It is called on a copy, outside the lock, and may itself use the bus.
    if (fault)
        if (const auto err = fault (device, data, length); err != 0)
            return err;

    {
        const std::lock_guard<std::mutex> lock (m_lock);

        if (m_capture)
        {
            OutputReport report;
            report.device = device;
            report.reportId = reportId;
            // A negative length is stored as an empty report; cast straight to size_t it would
            // become a huge size.
            report.data.append (data, (size_t)std::max (0, length));
            m_outputs.push_back (std::move (report));
            m_changed.notify_all();
        }

        handler = m_handler;
    }

    if (handler != nullptr)
        (*handler) (device, data, length);

    return 0;
}
} // namespace pelora
