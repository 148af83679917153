// A simulated USB HID bus for tests (target hid_sim): devices are plugged in and unplugged by the
// test, input reports are injected, output reports are captured or handed to a handler (the
// instrument-side frame engine), and writes or the HID manager's creation and opening can be made
// to fail. As with a real platform, every matching, removal and input-report callback runs on the
// device layer's run-loop thread, in the order the test caused them.
//
// Use:
//     auto bus = pelora::SimHidBus::create();
//     pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));
//     const int dev = bus->plug (pelora::SimHidBus::instrumentProperties (vid, pid));
//     bus->injectInputReport (dev, report, 1024);
//     bus->sync();   // the run-loop thread has handled everything queued so far
//
// Threads: every operation from any thread. The output handler is called on the writing thread
// (a transfer thread, which holds the transport lock): it must not block and must not call into
// the transport; injecting input reports from it is fine. No bus lock is held while a platform
// callback or the output handler runs.
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pelora
{
class SimHidPlatform;

class SimHidBus : public std::enable_shared_from_this<SimHidBus>
{
public:
    static std::shared_ptr<SimHidBus> create();

    // A factory for pelora::HidManager::setPlatformFactory that creates platforms on this bus.
    static PlatformFactory factory (std::shared_ptr<SimHidBus> bus);

    // Properties of an instrument: the given ids, 1024-byte reports, "Morlaine" by "VESKAR".
    static PlatformDeviceProperties instrumentProperties (long vendorId, long productId,
                                                          long locationId = 0x01100000);

    // Platform error codes of the simulated device.
    static constexpr std::int32_t kErrorNotAttached = 0x000000E1;
    static constexpr std::int32_t kErrorWriteFailed = 0x000000E2;

    //==============================================================================
    // Plugs a device in; returns its number on this bus. A running layer is told on its run-loop
    // thread (when the ids match); a layer opened later matches it then.
    int plug (const PlatformDeviceProperties& properties);

    // Unplugs it: writes to it fail from now on, and the layer is told on its run-loop thread.
    void unplug (int device);
    bool isPlugged (int device) const;

    // Queues one input report of the device for the run-loop thread (dropped when the device is
    // unplugged or not matched).
    void injectInputReport (int device, const void* data, int length);

    // Waits until the run-loop thread has handled everything queued before this call. False on
    // time-out or when no layer is running.
    bool sync (int timeoutMs = 5000);

    //==============================================================================
    struct OutputReport
    {
        int device = 0;
        std::uint8_t reportId = 0;
        juce::MemoryBlock data;
    };

    // Called for every successful output report, on the writing thread (see above).
    using OutputHandler = std::function<void (int device, const std::uint8_t* report, int length)>;
    void setOutputHandler (OutputHandler handler);

    // Output reports are also kept (on by default) for takeOutputReports.
    void setCaptureOutput (bool shouldCapture);
    std::vector<OutputReport> takeOutputReports();
    int getNumOutputReports() const;
    // Waits until at least count reports are kept.
    bool waitForOutputReports (int count, int timeoutMs = 5000);

    // Decides the outcome of each write: 0 lets it through, anything else is returned as the
    // platform's error code. Empty: every write to a plugged device succeeds.
    using WriteFault =
        std::function<std::int32_t (int device, const std::uint8_t* report, int length)>;
    void setWriteFault (WriteFault fault);

    // The next platform created on this bus fails to create / to open its HID manager.
    void setCreateFails (bool fails);
    void setOpenFails (bool fails);

    // True while a platform of this bus has an open manager.
    bool isOpen() const;
    // Waits until a platform of this bus has opened its manager.
    bool waitUntilOpen (int timeoutMs = 5000);

private:
    friend class SimHidPlatform;
    friend class SimPlatformDevice;

    struct Event
    {
        enum Kind
        {
            kArrival,
            kRemoval,
            kReport,
            kMarker
        } kind;
        int device = 0;
        std::vector<std::uint8_t> data;
    };

    struct Slot
    {
        PlatformDeviceProperties properties;
        bool plugged = false;
    };

    SimHidBus() = default;
    void push (Event event);
    std::int32_t write (int device, std::uint8_t reportId, const std::uint8_t* data, int length);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, Slot> m_slots;
    int m_nextDevice = 1;
    std::deque<Event> m_events;
    std::vector<std::vector<std::uint8_t>> m_spareBuffers; // report buffers for reuse
    std::uint64_t m_queued = 0;
    std::uint64_t m_handled = 0;
    bool m_wake = false;
    SimHidPlatform* m_platform = nullptr; // the open one
    std::shared_ptr<const OutputHandler> m_handler;
    WriteFault m_fault;
    bool m_capture = true;
    std::vector<OutputReport> m_outputs;
    bool m_createFails = false;
    bool m_openFails = false;
};
} // namespace pelora
