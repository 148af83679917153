#include "hid/pelora_HidManager.h"

#include "hid/pelora_linux_HidPlatform.h"
#include "infra/ZnqLog.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace pelora
{
HidManager* gHidManager = nullptr;
std::atomic<int> DeviceManagerUtility::s_DeviceCount{0};

namespace
{
struct LayerConfig
{
    std::mutex lock;
    PlatformFactory factory;
    long vendorId = 0;
    long productId = 0;
    int stopTimeoutMs = HidManager::kRunLoopStopTimeoutMs;
};

LayerConfig& layerConfig()
{
    static LayerConfig config;
    return config;
}

// Layers whose run loop did not stop when they were deleted.
struct KeptLayers
{
    std::mutex lock;
    std::vector<HidManager*> layers;
};

KeptLayers& keptLayers()
{
    static KeptLayers kept;
    return kept;
}
} // namespace

//==============================================================================
HidDeviceInfo::HidDeviceInfo (PlatformDevice* device) : m_device (device)
{
    // A null device leaves the numbers 0 and the strings empty; with an input report size of 0 no
    // report buffers are made for it.
    if (device == nullptr)
        return;

    const auto& p = device->getProperties();
    m_vendorId = p.vendorId;
    m_productId = p.productId;
    m_versionNumber = p.versionNumber;
    m_locationId = p.locationId;
    m_maxInputReportSize = p.maxInputReportSize;
    m_maxOutputReportSize = p.maxOutputReportSize;
    m_reportInterval = p.reportInterval;
    m_manufacturer = p.manufacturer;
    m_product = p.product;
    m_serialNumber = p.serialNumber;
}

void HidDeviceInfo::storeInputData (void* data, int length)
{
    // Held across the receiver's call, so an input being destroyed on another thread waits here
    // until the running delivery has returned.
    const juce::ScopedLock sl (m_deliveryLock);

    if (m_pReceiver != nullptr)
        m_pReceiver->handleIncomingHidMessage (m_pInput, data, length);
}

//==============================================================================
PlatformHidInput::PlatformHidInput (const juce::String& id, HidDeviceInfo::Ptr device,
                                    HidInputCallback* receiver)
    : HidInput (id), m_device (std::move (device)), m_pReceiver (receiver)
{
    if (m_device != nullptr)
    {
        // Receiver and input are set under one lock, so a delivery sees both or neither. Reports
        // stay held back while the gate is 0, until start() is called.
        const juce::ScopedLock sl (m_device->m_deliveryLock);
        m_device->m_pReceiver = m_pReceiver;
        m_device->m_pInput = this;
    }
}

PlatformHidInput::~PlatformHidInput()
{
    if (m_device != nullptr)
    {
        // Once this lock has been taken and the receiver cleared, later reports find no receiver
        // and end in storeInputData.
        const juce::ScopedLock sl (m_device->m_deliveryLock);
        m_device->m_pReceiver = nullptr;

        if (m_device->m_pInput == this)
            m_device->m_pInput = nullptr;
    }

    // Dropped only after the lock's scope has closed: the lock lives inside the record, and this
    // may be the last reference to it.
    m_device = nullptr;
}

int PlatformHidInput::writeHidMessage (void* buffer, int length)
{
    if (length < 1 || buffer == nullptr || m_device == nullptr ||
        m_device->m_connected.load() != 1 || m_device->m_device == nullptr)
        return 0;

    // Byte 0 is skipped and the length shortened to match: a 1025-byte buffer sends 1024 bytes,
    // yet success returns 1025, the caller's own length.
    const auto* bytes = static_cast<const std::uint8_t*> (buffer);
    const auto err = m_device->m_device->setOutputReport (0, bytes + 1, length - 1);

    if (err != 0)
    {
        infra::ZnqLog::printf ("IOHIDDeviceSetReport err(0x%08X", (unsigned int)err);
        return 0;
    }

    return length;
}

// Sets the gate to 1, also when it was already 2, so the next report is again preceded by the
// remembered one. Nothing is delivered from here; that waits for the next report on the run-loop
// thread.
void PlatformHidInput::start()
{
    if (m_device == nullptr)
        return;

    if (auto* manager = HidManager::getInstanceWithoutCreating())
    {
        const juce::ScopedLock listLock (manager->getDeviceListLock());
        const juce::ScopedLock gateLock (m_device->m_gateLock);
        m_device->m_gate = 1;
    }
    else
    {
        const juce::ScopedLock gateLock (m_device->m_gateLock);
        m_device->m_gate = 1;
    }
}

// Does nothing: the gate stays as it is, and delivery ends when the input is destroyed or the
// device is removed.
void PlatformHidInput::stop() {}

int PlatformHidInput::getInputSize()
{
    return m_device != nullptr ? (int)m_device->m_maxInputReportSize : 0;
}

int PlatformHidInput::getOutputSize()
{
    return m_device != nullptr ? (int)m_device->m_maxOutputReportSize : 0;
}

void PlatformHidInput::getDeviceNotification (DeviceNotification& notification)
{
    if (m_device == nullptr)
        return;

    notification.vendorId = m_device->m_vendorId;
    notification.productId = m_device->m_productId;
    notification.versionNumber = m_device->m_versionNumber;
    notification.manufacturer = m_device->m_manufacturer;
    notification.product = m_device->m_product;
    notification.id = m_device->m_id;
}

//==============================================================================
HidRunLoop::HidRunLoop (HidManager& owner) : juce::Thread ("HidRunLoop"), owner_ (owner) {}

HidRunLoop::~HidRunLoop()
{
    stop (HidManager::runLoopStopTimeoutMs());
}

bool HidRunLoop::start()
{
    // Cleared before the thread starts; a flag left set would make run() leave its loop at once.
    shuldStop_ = false;
    return startThread (juce::Thread::Priority::highest);
}

bool HidRunLoop::stop (int timeoutMs)
{
    if (!isThreadRunning())
        return true;

    // Set before the wake-up, so that a loop returning from the platform finds the flag and does
    // not go back to waiting.
    shuldStop_ = true;
    signalThreadShouldExit();

    if (owner_.m_platform != nullptr)
        owner_.m_platform->wakeUp();

    // Bounded: a loop that does not end in time is left alone rather than waited for forever.
    return waitForThreadToExit (timeoutMs);
}

// Setup, pumping and shutdown share this thread. A failed setup does not end it: the loop goes on
// until stop() is called.
void HidRunLoop::run()
{
    owner_.initializeHID();

    while (!shuldStop_.load())
        owner_.runLoopOnce();

    owner_.shutdownHID();
    shuldStop_ = false;
}

//==============================================================================
HidManager* HidManager::getInstance()
{
    if (gHidManager == nullptr)
    {
        // The thread is started only after the constructor has returned, so it works on a complete
        // manager. If the start fails, the manager is still returned, but no run loop serves it.
        gHidManager = new HidManager();

        if (!gHidManager->m_runLoop->start())
            infra::ZnqLog::printf ("%s: Could not start the HID run loop.",
                                   "static HidManager *pelora::HidManager::getInstance()");
        else
            gHidManager->m_runLoopEnded = false;
    }

    return gHidManager;
}

HidManager* HidManager::getInstanceWithoutCreating() noexcept
{
    return gHidManager;
}

void HidManager::deleteInstance()
{
    auto* manager = gHidManager;
    gHidManager = nullptr;

    // Layers kept earlier are freed once their threads have ended after all.
    {
        auto& kept = keptLayers();
        const std::lock_guard<std::mutex> lock (kept.lock);

        for (auto it = kept.layers.begin(); it != kept.layers.end();)
        {
            if ((*it)->m_runLoop == nullptr || (*it)->m_runLoop->stop (0))
            {
                delete *it;
                it = kept.layers.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    if (manager == nullptr)
        return;

    // The run-loop thread calls into the layer for as long as it runs: a loop stuck inside the
    // platform keeps the whole layer, which is kept (and freed by a later deleteInstance once the
    // thread has ended) instead of being freed under it.
    if (manager->m_runLoop != nullptr && !manager->m_runLoop->stop (runLoopStopTimeoutMs()))
    {
        infra::ZnqLog::assertion ("static void pelora::HidManager::deleteInstance()", 1);
        auto& kept = keptLayers();
        const std::lock_guard<std::mutex> lock (kept.lock);
        kept.layers.push_back (manager);
        return;
    }

    delete manager;
}

void HidManager::setRunLoopStopTimeout (int timeoutMs)
{
    auto& config = layerConfig();
    const std::lock_guard<std::mutex> lock (config.lock);
    config.stopTimeoutMs = timeoutMs;
}

int HidManager::runLoopStopTimeoutMs()
{
    auto& config = layerConfig();
    const std::lock_guard<std::mutex> lock (config.lock);
    return config.stopTimeoutMs;
}

void HidManager::setPlatformFactory (PlatformFactory factory)
{
    auto& config = layerConfig();
    const std::lock_guard<std::mutex> lock (config.lock);
    config.factory = std::move (factory);
}

void HidManager::setMatchingIds (long vendorId, long productId)
{
    auto& config = layerConfig();
    const std::lock_guard<std::mutex> lock (config.lock);
    config.vendorId = vendorId;
    config.productId = productId;
}

HidManager::HidManager()
{
    // The factory is copied under the lock and called after its release, since the mutex is not
    // recursive and a factory calling one of the setters would deadlock.
    PlatformFactory factory;
    {
        auto& config = layerConfig();
        const std::lock_guard<std::mutex> lock (config.lock);
        factory = config.factory;
    }

    m_platform = factory ? factory() : createLinuxHidPlatform();
    m_runLoop = std::make_unique<HidRunLoop> (*this);
}

HidManager::~HidManager()
{
    // The run loop stops first, so that no platform callback runs while the devices are being
    // forgotten from this thread.
    // (deleteInstance has stopped it already; a layer whose loop does not stop is never deleted.)
    if (m_runLoop != nullptr && !m_runLoop->stop (runLoopStopTimeoutMs()))
    {
        infra::ZnqLog::assertion ("virtual pelora::HidManager::~HidManager()", 1);
        m_runLoop.release();
        m_platform.release();
        return;
    }

    m_runLoop = nullptr;

    for (;;)
    {
        PlatformDevice::Ptr first;
        {
            const juce::ScopedLock sl (m_deviceListLock);

            if (m_devices.empty())
                break;

            first = m_devices.front()->m_device;
        }

        if (first == nullptr)
        {
            const juce::ScopedLock sl (m_deviceListLock);
            m_devices.front()->m_connected = 0;
            m_devices.pop_front();
            continue;
        }

        disconnectHID (first.get());
    }

    m_platform = nullptr;
}

//==============================================================================
void HidManager::initializeHID()
{
    if (m_platform == nullptr || !m_platform->createManager())
    {
        infra::ZnqLog::printf ("%s: Could not create a IOHIDManager.",
                               "void pelora::HidManager::initializeHID()");
        // Tells shutdownHID that there is nothing to unregister or close.
        m_managerCreated = false;
        return;
    }

    m_managerCreated = true;

    long vendorId = 0, productId = 0;
    {
        auto& config = layerConfig();
        const std::lock_guard<std::mutex> lock (config.lock);
        vendorId = config.vendorId;
        productId = config.productId;
    }

    m_platform->setDeviceMatching (vendorId, productId);
    // Both callbacks are in place before the manager opens, so a match reported during opening is
    // not lost. A failed open is only logged; the manager still counts as created and is closed at
    // shutdown.
    m_platform->registerDeviceMatchingCallback (&HidManager::Handle_DeviceMatchingCallback, this);
    m_platform->registerDeviceRemovalCallback (&HidManager::Handle_RemovalCallback, this);

    if (m_platform->openManager() != 0)
        infra::ZnqLog::printf ("%s: Could not open IOHIDManager.",
                               "void pelora::HidManager::initializeHID()");
}

void HidManager::runLoopOnce()
{
    if (m_platform != nullptr)
        m_platform->runLoopOnce();
    else
        juce::Thread::sleep (50);
}

void HidManager::shutdownHID()
{
    if (m_managerCreated && m_platform != nullptr)
    {
        // Unregistered before closing, so that closing cannot call back into this manager. The
        // records stay in the list for the destructor to remove.
        m_platform->registerDeviceMatchingCallback (nullptr, nullptr);
        m_platform->registerDeviceRemovalCallback (nullptr, nullptr);
        m_platform->closeManager();
    }

    m_managerCreated = false;
}

//==============================================================================
juce::StringArray HidManager::getMatchedIds()
{
    juce::StringArray ids;
    const juce::ScopedLock sl (m_deviceListLock);

    for (const auto& device : m_devices)
        if (device != nullptr && device->m_id.isNotEmpty())
            ids.add (device->m_id);

    return ids;
}

// The counted pointer keeps the record valid after the lock is released, even if the device is
// then removed; its m_connected reads 0 in that case.
HidDeviceInfo::Ptr HidManager::findDevice (const juce::String& id)
{
    const juce::ScopedLock sl (m_deviceListLock);

    for (const auto& device : m_devices)
        if (device != nullptr && (device->m_id == id || device->m_id.equalsIgnoreCase (id)))
            return device;

    return nullptr;
}

void HidManager::disconnectHID (PlatformDevice* device)
{
    const juce::ScopedLock sl (m_deviceListLock);

    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
    {
        if ((*it)->m_device.get() != device)
            continue;

        HidDeviceInfo::Ptr record = *it;
        // Cleared first: from here on writeHidMessage returns 0 and the report callback drops what
        // still arrives.
        record->m_connected = 0;

        // The callback holds the record as a bare pointer, so it must be unregistered before the
        // list gives up its reference.
        if (record->m_device != nullptr)
            record->m_device->registerInputReportCallback (
                record->m_reportBuffer.get(), (int)record->m_maxInputReportSize, nullptr, nullptr);
        m_devices.erase (it);
        return;
    }
}

//==============================================================================
void HidManager::Handle_DeviceMatchingCallback (void* context, std::int32_t, PlatformDevice* device)
{
    auto* self = static_cast<HidManager*> (context);

    if (self == nullptr || device == nullptr)
        return;

    // Held to the end, so readers of the list cannot meet a record that is listed but not yet
    // marked connected.
    const juce::ScopedLock sl (self->m_deviceListLock);

    HidDeviceInfo::Ptr record (new HidDeviceInfo (device));

    // A device without input reports gets no buffers and no report callback, but it is still
    // listed and can be written to.
    if (record->m_maxInputReportSize >= 1)
    {
        record->m_reportBuffer.calloc ((size_t)record->m_maxInputReportSize);
        record->m_previousReport.calloc ((size_t)record->m_maxInputReportSize);
    }

    // The counter sets apart two matches of the same product at the same place: product "X" at
    // location 5 as third match gives "X,5,3", and after replugging "X,5,4".
    const int count = ++DeviceManagerUtility::s_DeviceCount;
    record->m_id = juce::String (juce::CharPointer_UTF8 (record->m_product.c_str())) +
                   juce::String::formatted (",%ld,%d", record->m_locationId, count);

    self->m_devices.push_back (record);
    record->m_connected = 1;
    record->m_gate = 0;

    // The context is the bare record pointer, which adds no reference; the list's reference keeps
    // it valid until disconnectHID unregisters the callback.
    if (record->m_reportBuffer != nullptr)
        device->registerInputReportCallback (
            record->m_reportBuffer.get(), (int)record->m_maxInputReportSize,
            &HidManager::Handle_IOHIDDeviceIOHIDReportCallback, record.get());
}

void HidManager::Handle_RemovalCallback (void* context, std::int32_t, PlatformDevice* device)
{
    if (auto* self = static_cast<HidManager*> (context))
        self->disconnectHID (device);
}

void HidManager::Handle_IOHIDDeviceIOHIDReportCallback (void* context, std::int32_t result,
                                                        ReportType type, std::uint32_t,
                                                        std::uint8_t* report, long length)
{
    auto* device = static_cast<HidDeviceInfo*> (context);

    if (device == nullptr || result != 0 || type != ReportType::kInput || report == nullptr)
        return;

    // Both buffers are exactly m_maxInputReportSize bytes, so requiring that length keeps the
    // compare and copies below within bounds. Shorter reports are dropped, not padded.
    if (device->m_connected.load() == 0 || length != device->m_maxInputReportSize ||
        device->m_previousReport == nullptr)
        return;

    // The gate is copied and its lock released, so the receiver is not called with the gate lock
    // held.
    int gate = 0;
    {
        const juce::ScopedLock sl (device->m_gateLock);
        gate = device->m_gate;
    }

    auto* previous = device->m_previousReport.get();
    const auto size = (size_t)length;

    if (gate == 0)
    {
        // Only the newest report is kept while the gate is closed: after A then B, B is
        // remembered.
        std::memcpy (previous, report, size);
        return;
    }

    if (gate == 1)
    {
        // With B remembered, an arriving C delivers B here and C below; an arriving B is delivered
        // once, because the compare then drops it. If nothing came before start(), the remembered
        // report is the zero-filled buffer.
        device->storeInputData (previous, (int)length);

        const juce::ScopedLock sl (device->m_gateLock);
        device->m_gate = 2;
    }

    if (std::memcmp (report, previous, size) == 0)
        return;

    // Remembered before delivery, and the receiver gets this copy rather than the platform's
    // buffer. The next report overwrites it, so the receiver must copy what it keeps.
    std::memcpy (previous, report, size);
    device->storeInputData (previous, (int)length);
}
} // namespace pelora
