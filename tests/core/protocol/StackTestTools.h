// The protocol engine over the real transport, the simulated device layer and the instrument
// simulator: the whole stack of the application below the screens, with the instrument replaced
// by its simulation.
#pragma once

#include "ProtocolTestTools.h"

#include "hid/HidDeviceManager.h"
#include "hid/pelora_sim_HidPlatform.h"
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/SimDeviceLink.h"
#include "simulator/InstrumentSimulator.h"

class InstrumentStack
{
public:
    static constexpr long kVendorId = 0x1209;
    static constexpr long kProductId = 0x0001;

    explicit InstrumentStack (HidSequenceManager::Timing timing, int transportWaitMs = 150);
    ~InstrumentStack();

    // Runs the connection poll until the engine reports the instrument connected.
    bool connect (int timeoutMs = 5000);
    bool isLinkFree() const { return engine->getRequestor()->isLinkFree(); }

    std::shared_ptr<pelora::SimHidBus> bus = pelora::SimHidBus::create();
    int device = 0;
    instrument::SimDeviceLink link{bus, 0};
    instrument::InstrumentFrameEngine frame{link};
    instrument::InstrumentSimulator sim{frame, &link};
    std::unique_ptr<HidDeviceManager> transport;
    std::unique_ptr<HidSequenceManager> engine;
};

class StackTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool waitForCall (const juce::String& call, int timeoutMs = 5000);
    bool waitForCount (const juce::String& prefix, int count, int timeoutMs = 5000);
    juce::Array<juce::File> dataFiles (const juce::String& pattern) const;
    juce::String receivedHex (int index) const;

    std::unique_ptr<morlaine::test::ScopedTempFolder> dataFolder;
    std::unique_ptr<InstrumentStack> stack;
    RecordingListener listener;
};
