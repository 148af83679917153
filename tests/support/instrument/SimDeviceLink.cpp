/*
 * Carries reports both ways between an engine and one numbered device of the simulated bus,
 * reading that number anew for each report so a re-plugged device can take over.
 */
#include "instrument/SimDeviceLink.h"

#include "hid/HidFrame.h"

namespace instrument
{
SimDeviceLink::SimDeviceLink (std::shared_ptr<pelora::SimHidBus> bus, int device)
    : m_bus (std::move (bus)), m_device (device)
{
}

SimDeviceLink::~SimDeviceLink()
{
    detach();
}

void SimDeviceLink::attach (InstrumentFrameEngine& engine)
{
    m_attached = true;
    m_bus->setOutputHandler (
        [this, &engine] (int device, const std::uint8_t* report, int length)
        {
            if (device == m_device.load())
                engine.handleReport (report, length);
        });
}

void SimDeviceLink::detach()
{
    // A link that isn't attached leaves the bus alone, since another owner may have set the
    // handler there.
    if (m_attached)
        m_bus->setOutputHandler (nullptr);

    m_attached = false;
}

void SimDeviceLink::sendReport (const std::uint8_t* report)
{
    m_bus->injectInputReport (m_device.load(), report, HidFrame::kReadLength);
}

void SimDeviceLink::unplug()
{
    m_bus->unplug (m_device.load());
}
} // namespace instrument
