// The operating system's USB HID access as the device layer needs it: a HID manager that matches
// devices by vendor and product id and reports their arrival and removal, input reports written
// into a buffer the layer owns, synchronous output reports, and a run loop that a signal from
// another thread stops.
//
// The device layer (pelora_HidManager) keeps all of its own logic (matching list, ids, gate,
// duplicate filter, delivery, write convention) above this interface. Backends, one file each:
//   pelora_linux_HidPlatform  - libudev + hidraw, the production backend (target hid);
//   pelora_sim_HidPlatform    - a simulated bus for tests (target hid_sim);
//   pelora_socket_HidPlatform - a client of a Unix SOCK_SEQPACKET socket bridge to an instrument
//                               in another process (target hid_socket).
// The layer creates its backend through the factory set with
// pelora::HidManager::setPlatformFactory; without one it uses the Linux backend.
//
// Threads: everything except wakeUp() and PlatformDevice::setOutputReport is called on the
// layer's run-loop thread only, or after that thread has ended. Every callback is made on the
// run-loop thread from inside runLoopOnce().
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelora
{
//==============================================================================
// What the platform knows of one device. Numbers are 0 and texts empty when unknown.
struct PlatformDeviceProperties
{
    long vendorId = 0;
    long productId = 0;
    long versionNumber = 0;
    long locationId = 0;
    long maxInputReportSize = 0;
    long maxOutputReportSize = 0;
    long reportInterval = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

enum class ReportType
{
    kInput,
    kOutput,
    kFeature
};

// Called on the run-loop thread with the report the platform wrote into the registered buffer.
// result is 0 on success.
using InputReportCallback = void (*) (void* context, std::int32_t result, ReportType type,
                                      std::uint32_t reportId, std::uint8_t* report, long length);

//==============================================================================
// One device handle of the platform. It lives while anything refers to it; once the device is
// gone its output reports fail.
class PlatformDevice : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlatformDevice>;

    explicit PlatformDevice (PlatformDeviceProperties properties)
        : m_properties (std::move (properties))
    {
    }

    ~PlatformDevice() override = default;

    const PlatformDeviceProperties& getProperties() const noexcept { return m_properties; }

    // Sends one output report synchronously; any thread. Returns 0 on success, otherwise a
    // platform error code.
    virtual std::int32_t setOutputReport (std::uint8_t reportId, const std::uint8_t* data,
                                          int length) = 0;

    // Registers the buffer that input reports are written into and the callback that is told of
    // each; a null callback stops the calls. Run-loop thread only (or after it has ended).
    void registerInputReportCallback (std::uint8_t* buffer, int size, InputReportCallback callback,
                                      void* context) noexcept
    {
        m_reportBuffer = buffer;
        m_reportBufferSize = size;
        m_reportCallback = callback;
        m_reportContext = context;
    }

protected:
    // For backends, on the run-loop thread: the registration in force.
    std::uint8_t* m_reportBuffer = nullptr;
    int m_reportBufferSize = 0;
    InputReportCallback m_reportCallback = nullptr;
    void* m_reportContext = nullptr;

    // Calls the registered callback (if any) for a report of the given length already in the
    // buffer.
    void deliverBufferedReport (long length) noexcept
    {
        if (m_reportCallback != nullptr && m_reportBuffer != nullptr)
            m_reportCallback (m_reportContext, 0, ReportType::kInput, 0, m_reportBuffer, length);
    }

private:
    PlatformDeviceProperties m_properties;
};

// Device arrival and removal, on the run-loop thread.
using DeviceCallback = void (*) (void* context, std::int32_t result, PlatformDevice* device);

//==============================================================================
class IHidPlatform
{
public:
    virtual ~IHidPlatform() = default;

    // Run-loop thread. Creates the HID manager; false when the platform has none to give.
    virtual bool createManager() = 0;

    // Only devices with this vendor and product id are matched.
    virtual void setDeviceMatching (long vendorId, long productId) = 0;
    virtual void registerDeviceMatchingCallback (DeviceCallback callback, void* context) = 0;
    virtual void registerDeviceRemovalCallback (DeviceCallback callback, void* context) = 0;

    // Opens the manager: devices already present are matched from the following runs of the run
    // loop. Returns 0 on success, otherwise an error code.
    virtual std::int32_t openManager() = 0;

    // Waits for platform events and dispatches them (callbacks), returning after a batch or when
    // woken. Works also when the manager could not be created or opened (then it only waits to be
    // woken).
    virtual void runLoopOnce() = 0;

    // Closes the manager: no callback follows.
    virtual void closeManager() = 0;

    // Any thread: makes a running or the next runLoopOnce() return soon.
    virtual void wakeUp() = 0;
};

//==============================================================================
// What every backend does alike: keeps the matching ids and the two device callbacks, tests a
// device's properties against the ids and reports an arrival or a removal. Run-loop thread only.
class HidPlatformBase : public IHidPlatform
{
public:
    void setDeviceMatching (long vendorId, long productId) override
    {
        m_vendorId = vendorId;
        m_productId = productId;
    }

    void registerDeviceMatchingCallback (DeviceCallback callback, void* context) override
    {
        m_matching = callback;
        m_matchingContext = context;
    }

    void registerDeviceRemovalCallback (DeviceCallback callback, void* context) override
    {
        m_removal = callback;
        m_removalContext = context;
    }

protected:
    bool hasMatchingIds (const PlatformDeviceProperties& properties) const noexcept
    {
        return properties.vendorId == m_vendorId && properties.productId == m_productId;
    }

    // Calls the matching / removal callback, if one is registered.
    void notifyMatched (PlatformDevice* device)
    {
        if (m_matching != nullptr)
            m_matching (m_matchingContext, 0, device);
    }

    void notifyRemoved (PlatformDevice* device)
    {
        if (m_removal != nullptr)
            m_removal (m_removalContext, 0, device);
    }

    long m_vendorId = 0;
    long m_productId = 0;

private:
    DeviceCallback m_matching = nullptr;
    void* m_matchingContext = nullptr;
    DeviceCallback m_removal = nullptr;
    void* m_removalContext = nullptr;
};

using PlatformFactory = std::function<std::unique_ptr<IHidPlatform>()>;
} // namespace pelora
