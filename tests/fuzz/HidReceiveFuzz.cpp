// The HID transport's receive path over the simulated bus. The first byte chooses the mode:
//   even: the instrument sends one clean message (the next byte is its command, the rest its
//         payload, 1 byte to 64 KiB: a header of length 0 is no header) through its own frame
//         engine: it must arrive intact, once;
//   odd:  the rest is cut into 1024-byte reports that the instrument sends as they are (any
//         bytes, no waiting for answers): every receive that starts ends with one result, the
//         transport falls idle again, and a clean message after the junk still arrives intact.
#include "FuzzSupport.h"

#include "hid/HidDeviceManager.h"
#include "hid/pelora_sim_HidPlatform.h"
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/SimDeviceLink.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace morlaine::fuzz;

namespace
{
constexpr long kVendorId = 0x1209;
constexpr long kProductId = 0x0001;

class Listener : public HidDeviceManager::IHidDeviceManagerListener
{
public:
    struct Completed
    {
        HidDeviceManager::eResult result;
        unsigned char command;
        juce::MemoryBlock payload;
    };

    void onHidConnected (juce::StringArray&) override { ++connected; }
    void onHidDisconnected (juce::StringArray&) override {}
    void onHidSendCompleted (HidDeviceManager::eResult) override {}
    void onHidRecvStarted() override
    {
        const std::lock_guard<std::mutex> l (lock);
        ++started;
    }
    void onHidRecvCompleted (HidDeviceManager::eResult result, unsigned char command,
                             juce::MemoryBlock& payload) override
    {
        const std::lock_guard<std::mutex> l (lock);
        completed.push_back ({result, command, payload});
    }

    std::mutex lock;
    int started = 0;
    std::vector<Completed> completed;
    std::atomic<int> connected{0};
};

struct Rig
{
    std::shared_ptr<pelora::SimHidBus> bus = pelora::SimHidBus::create();
    instrument::SimDeviceLink link{bus, 0};
    instrument::InstrumentFrameEngine engine{link};
    Listener listener;
    std::unique_ptr<HidDeviceManager> transport;
    int device = 0;

    Rig()
    {
        pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));
        device = bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
        link.setDevice (device);
        link.attach (engine);
        HidDeviceManager::Settings settings;
        settings.vendorId = kVendorId;
        settings.productId = kProductId;
        settings.waitMs = 15;
        settings.maxWaits = 2;
        transport = std::make_unique<HidDeviceManager> (settings);
        transport->setListener (&listener);
        require (pumpUntil (
                     [&]
                     {
                         transport->timerCallback();
                         bus->sync (1000);
                         return listener.connected.load() > 0;
                     },
                     5000),
                 "the simulated instrument does not connect");
    }

    bool idle()
    {
        return transport->m_pSendThread->m_status.load() == HidDeviceSendThread::kDoNothing &&
               transport->m_pRecvThread->m_status.load() == HidDeviceRecvThread::kDoNothing;
    }

    size_t completedCount()
    {
        const std::lock_guard<std::mutex> l (listener.lock);
        return listener.completed.size();
    }

    // The instrument sends one message through its frame engine; it must arrive as it was sent.
    void cleanMessage (unsigned char command, const juce::MemoryBlock& payload)
    {
        const auto before = completedCount();
        engine.sendMessage (command, payload);
        require (pumpUntil ([&] { return completedCount() > before; }, 10000),
                 "a clean message never arrived");
        require (pumpUntil ([&] { return idle(); }, 5000), "the transport did not fall idle");
        pumpFor (1);
        const std::lock_guard<std::mutex> l (listener.lock);
        require (listener.completed.size() == before + 1, "a clean message arrived more than once");
        const auto& c = listener.completed.back();
        require (c.result == HidDeviceManager::kSuccess, "a clean message failed");
        require (c.command == command, "a clean message changed its command");
        require (c.payload == payload, "a clean message changed its payload");
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    auto& r = rig();
    if (size < 3)
        return 0;

    if ((data[0] & 1) == 0)
    {
        const auto length = std::min<size_t> (size - 2, (size_t)HidFrame::kMaxRecvPayloadLength);
        r.cleanMessage (data[1], block (data + 2, length));
        return 0;
    }

    // Raw reports, at most eight of them.
    {
        const std::lock_guard<std::mutex> l (r.listener.lock);
        r.listener.started = 0;
        r.listener.completed.clear();
    }
    r.engine.reset();
    const auto* p = data + 1;
    size_t left = size - 1;
    for (int n = 0; n < 8 && left > 0; ++n)
    {
        std::vector<std::uint8_t> report ((size_t)HidFrame::kReadLength, 0);
        const auto take = std::min (left, report.size());
        std::memcpy (report.data(), p, take);
        p += take;
        left -= take;
        r.bus->injectInputReport (r.device, report.data(), (int)report.size());
        r.bus->sync (1000);
    }

    require (pumpUntil ([&] { return r.idle(); }, 5000), "the transport did not fall idle");
    pumpFor (1);
    {
        const std::lock_guard<std::mutex> l (r.listener.lock);
        require ((int)r.listener.completed.size() <= std::max (r.listener.started, 1),
                 "more results than receives");
        for (const auto& c : r.listener.completed)
            require (c.result != HidDeviceManager::kSuccess ||
                         c.payload.getSize() <= (size_t)HidFrame::kMaxRecvPayloadLength,
                     "a payload above the limit was accepted");
    }
    r.engine.reset();
    r.cleanMessage (0x50, block (data, std::min<size_t> (size, 3000)));
    return 0;
}
