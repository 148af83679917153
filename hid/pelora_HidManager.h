// The HID device layer: finds the instrument among the USB HID devices, keeps the list of matched
// devices with their properties and a text id each, receives their input reports on a run-loop
// thread of its own, filters them and hands them to a registered receiver, and writes output
// reports.
//
// The layer's own logic lives here and is the same on every platform: the matching list and its
// lock, the ids ("<product>,<location id>,<counter>"), the gate that holds reports back until an
// input is started, the filter that drops a report identical to the one before, delivery under a
// per-device lock, and the write convention (byte 0 of the buffer is the report number slot and
// is not sent). The operating system's part sits behind pelora::IHidPlatform.
//
// Choosing a backend: production code does nothing and gets the Linux backend (libudev +
// hidraw). Before the first getInstance(), tests and demo builds call
//     pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));   (target hid_sim)
//     pelora::HidManager::setPlatformFactory (pelora::makeSocketHidPlatformFactory (path));
//                                                                         (target hid_socket)
//
// Threads: getInstance() and the destructor on the message thread (or the thread that owns the
// transport); the device list is read under getDeviceListLock() from any thread; writeHidMessage,
// start and stop of an input from any thread; every platform callback runs on the run-loop thread.
// Lock order: device-list lock, then a device's gate lock; a device's delivery lock, then whatever
// the receiver takes. The layer never takes the device-list lock while holding a delivery lock.
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace pelora
{
class HidInput;
class HidManager;

//==============================================================================
// The receiver of a device's reports (the transport implements it).
class HidInputCallback
{
public:
    virtual void handleIncomingHidMessage (HidInput* source, void* data, int length) = 0;
    virtual ~HidInputCallback() = default;
};

// A device's identity as getDeviceNotification reports it.
struct DeviceNotification
{
    long vendorId = 0;
    long productId = 0;
    long versionNumber = 0;
    std::string manufacturer;
    std::string product;
    juce::String id;
};

//==============================================================================
// An open device input: writes output reports and lets the device's reports through.
class HidInput
{
public:
    explicit HidInput (const juce::String& id) : m_id (id) {}
    virtual ~HidInput() = default;

    // Writes one output report from a buffer whose first byte is the report number slot (not
    // sent). Returns length on success, 0 on failure.
    virtual int writeHidMessage (void* buffer, int length) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual int getInputSize() = 0;
    virtual int getOutputSize() = 0;
    virtual void getDeviceNotification (DeviceNotification& notification) = 0;

    const juce::String& getId() const noexcept { return m_id; }

protected:
    juce::String m_id;

private:
    JUCE_DECLARE_NON_COPYABLE (HidInput)
};

//==============================================================================
// Process-wide counter behind the last number of every device id; never reset.
struct DeviceManagerUtility
{
    static std::atomic<int> s_DeviceCount;
};

//==============================================================================
// One matched device.
class HidDeviceInfo : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<HidDeviceInfo>;

    explicit HidDeviceInfo (PlatformDevice* device);
    ~HidDeviceInfo() override = default;

    // Delivers one report: holding the delivery lock, hands it to the receiver if one is set.
    void storeInputData (void* data, int length);

    //==============================================================================
    PlatformDevice::Ptr m_device;
    long m_vendorId = 0;
    long m_productId = 0;
    long m_versionNumber = 0;
    long m_locationId = 0;
    long m_maxInputReportSize = 0;
    long m_maxOutputReportSize = 0;
    long m_reportInterval = 0;
    std::string m_manufacturer;
    std::string m_product;
    std::string m_serialNumber;
    juce::String m_id;

    // Guarded by m_deliveryLock, which is held while a report is delivered.
    HidInputCallback* m_pReceiver = nullptr;
    HidInput* m_pInput = nullptr;
    juce::CriticalSection m_deliveryLock;

    // Touched by the run-loop thread only.
    juce::HeapBlock<std::uint8_t> m_reportBuffer;
    juce::HeapBlock<std::uint8_t> m_previousReport;

    // 1 from matching, 0 once removed.
    std::atomic<int> m_connected{0};

    // 0 closed, 1 opened (the remembered report goes first), 2 open. Guarded by m_gateLock.
    int m_gate = 0;
    juce::CriticalSection m_gateLock;

private:
    JUCE_DECLARE_NON_COPYABLE (HidDeviceInfo)
};

//==============================================================================
// The device input over the platform interface: registers itself as the device's input and
// receiver for as long as it lives.
class PlatformHidInput : public HidInput
{
public:
    PlatformHidInput (const juce::String& id, HidDeviceInfo::Ptr device,
                      HidInputCallback* receiver);
    ~PlatformHidInput() override;

    int writeHidMessage (void* buffer, int length) override;
    void start() override;
    void stop() override;
    int getInputSize() override;
    int getOutputSize() override;
    void getDeviceNotification (DeviceNotification& notification) override;

    const HidDeviceInfo::Ptr& getDevice() const noexcept { return m_device; }

private:
    HidDeviceInfo::Ptr m_device;
    HidInputCallback* m_pReceiver;
};

//==============================================================================
// The run-loop thread: runs every platform callback; stopped by a signal from another thread.
class HidRunLoop : private juce::Thread
{
public:
    explicit HidRunLoop (HidManager& owner);
    ~HidRunLoop() override;

    // Starts the thread at the highest priority. False when it could not be started.
    bool start();

    // Asks the loop to stop, wakes it and waits at most timeoutMs for the thread to close the HID
    // manager and end. Returns at once when the thread never ran. False when it did not end.
    bool stop (int timeoutMs);

    bool isRunLoopThread() const noexcept { return getCurrentThreadId() == getThreadId(); }

private:
    void run() override;

    HidManager& owner_;
    std::atomic<bool> shuldStop_{false};
};

//==============================================================================
class HidManager
{
public:
    // The singleton: the first call creates the layer and starts its run-loop thread.
    static HidManager* getInstance();
    // The singleton if it exists, without creating it.
    static HidManager* getInstanceWithoutCreating() noexcept;
    // Deletes the singleton (stops the run-loop thread, forgets every device). A run loop that
    // does not stop within the stop limit keeps the layer alive (assertion line): it is never
    // freed while its thread may still call it, and a later call frees it once that thread has
    // ended.
    static void deleteInstance();
    // The stop limit (5000 ms unless set; tests shorten it).
    static void setRunLoopStopTimeout (int timeoutMs);
    static int runLoopStopTimeoutMs();

    // Configuration of the next layer to be created (call before the first getInstance()).
    static void setPlatformFactory (PlatformFactory factory);
    static void setMatchingIds (long vendorId, long productId);

    virtual ~HidManager();

    //==============================================================================
    // Forgets a device: connected flag 0, no more reports, removed from the list. The record
    // lives on while an input refers to it.
    void disconnectHID (PlatformDevice* device);

    // The matched devices, in matching order; read them holding the device-list lock.
    juce::CriticalSection& getDeviceListLock() noexcept { return m_deviceListLock; }
    const std::deque<HidDeviceInfo::Ptr>& getDevices() const noexcept { return m_devices; }

    // The ids of the matched devices, in the list's order, empty ids left out.
    juce::StringArray getMatchedIds();

    // The first device whose id is this one (exactly, or ignoring case); null when none.
    HidDeviceInfo::Ptr findDevice (const juce::String& id);

    // Run-loop stop limit.
    static constexpr int kRunLoopStopTimeoutMs = 5000;

private:
    HidManager();
    friend class HidRunLoop;

    // Run-loop thread: create, configure and open the platform's HID manager.
    void initializeHID();
    void runLoopOnce();
    void shutdownHID();

    static void Handle_DeviceMatchingCallback (void* context, std::int32_t result,
                                               PlatformDevice* device);
    static void Handle_RemovalCallback (void* context, std::int32_t result, PlatformDevice* device);
    static void Handle_IOHIDDeviceIOHIDReportCallback (void* context, std::int32_t result,
                                                       ReportType type, std::uint32_t reportId,
                                                       std::uint8_t* report, long length);

    std::deque<HidDeviceInfo::Ptr> m_devices;
    juce::CriticalSection m_deviceListLock;
    std::unique_ptr<IHidPlatform> m_platform;
    bool m_managerCreated = false;
    std::unique_ptr<HidRunLoop> m_runLoop;
    bool m_runLoopEnded = true;

    JUCE_DECLARE_NON_COPYABLE (HidManager)
};

// The singleton (null until the first getInstance()).
extern HidManager* gHidManager;
} // namespace pelora
