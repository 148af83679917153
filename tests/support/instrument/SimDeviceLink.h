// Connects an InstrumentFrameEngine to a device of the simulated HID bus: the engine's reports
// become the device's input reports, and the device's output reports go to the engine.
//
// Threads: any. The engine sees the application's reports on the writing thread (a transfer
// thread of the transport) and answers from there unless it has a delay set.
#pragma once

#include "hid/pelora_sim_HidPlatform.h"
#include "instrument/InstrumentFrameEngine.h"

#include <atomic>
#include <memory>

namespace instrument
{
class SimDeviceLink : public ReportLink
{
public:
    SimDeviceLink (std::shared_ptr<pelora::SimHidBus> bus, int device);
    ~SimDeviceLink() override;

    // Routes the bus's output reports of this link's device to the engine (replaces the bus's
    // output handler).
    void attach (InstrumentFrameEngine& engine);
    void detach();

    // The device the link talks to (after a re-plug, set the new number).
    void setDevice (int device) noexcept { m_device = device; }
    int getDevice() const noexcept { return m_device.load(); }

    void sendReport (const std::uint8_t* report) override;
    void unplug() override;

private:
    std::shared_ptr<pelora::SimHidBus> m_bus;
    std::atomic<int> m_device;
    bool m_attached = false;
};
} // namespace instrument
