/*
 * Assembles the application's protocol stack over a simulated device bus and gives each test a
 * connected copy of it. A request travels from the engine through the real transport to the bus,
 * where the link and frame layers hand it to the simulator; replies return the same way and end in
 * the recording listener. The platform factory, the project and chordset lists and the library
 * managers are process-wide, so set-up and tear-down put them into a known state. Destruction
 * follows a fixed order, because the engine and the transport point at each other.
 */
#include "StackTestTools.h"

#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"

InstrumentStack::InstrumentStack (HidSequenceManager::Timing timing, int transportWaitMs)
{
    pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));
    // The link was constructed with device 0 as a placeholder; the id that the bus returns here
    // replaces it before the frame layer is attached.
    device = bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
    link.setDevice (device);
    link.attach (frame);

    HidDeviceManager::Settings settings;
    settings.vendorId = kVendorId;
    settings.productId = kProductId;
    settings.waitMs = transportWaitMs;
    transport = std::make_unique<HidDeviceManager> (settings);
    engine = std::make_unique<HidSequenceManager> (transport.get(), timing);
    transport->setListener (engine.get());
}

InstrumentStack::~InstrumentStack()
{
    // As the application shuts down: the transport goes first, the engine after it.
    transport->stopTimer();
    transport->setListener (nullptr);
    // The engine was built with a raw pointer to the transport and must let go of it before the
    // transport is destroyed.
    engine->detachTransport();
    transport.reset();
    engine.reset();
    link.detach();
    pelora::HidManager::setPlatformFactory ({});
}

bool InstrumentStack::connect (int timeoutMs)
{
    transport->startTimer (100);
    // Connecting happens on the 100 ms timer, so the messages have to be pumped for the flag to
    // change.
    return morlaine::test::pumpMessagesUntil ([&] { return engine->m_isConnected.load(); },
                                              timeoutMs);
}

//==============================================================================
void StackTest::SetUp()
{
    ZarroProjectList::getInstance()->clear();
    ZarroChordsetList::getInstance()->clear();
    dataFolder = std::make_unique<morlaine::test::ScopedTempFolder>();
    DirectorySettingManager::getInstance()->setDataDirectory (dataFolder->get().getFullPathName());
    // These names become the beginning of stored files, which the tests look for as "Demo_*.prj"
    // and "Chords_*.chs".
    ProjectDataManager::getInstance()->setImportName ("Demo");
    ChordsetDataManager::getInstance()->setImportName ("Chords");

    stack = std::make_unique<InstrumentStack> (testTiming());
    stack->engine->addListener (&listener);
    ASSERT_TRUE (stack->connect());
    // The flag can be set before the listener has been told. Waiting for the call as well keeps a
    // late connectionChanged() out of the test's own record, which is then cleared.
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    listener.clear();
}

void StackTest::TearDown()
{
    // The stack goes before the folder, so that no transfer is still writing when the folder is
    // removed.
    stack.reset();
    dataFolder.reset();
    ZarroProjectList::getInstance()->clear();
    ZarroChordsetList::getInstance()->clear();
}

bool StackTest::waitForCall (const juce::String& call, int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return listener.has (call); }, timeoutMs);
}

bool StackTest::waitForCount (const juce::String& prefix, int n, int timeoutMs)
{
    return morlaine::test::pumpMessagesUntil ([&] { return listener.count (prefix) >= n; },
                                              timeoutMs);
}

juce::Array<juce::File> StackTest::dataFiles (const juce::String& pattern) const
{
    // Looks at files directly in the folder and not in subfolders.
    return dataFolder->get().findChildFiles (juce::File::findFiles, false, pattern);
}

juce::String StackTest::receivedHex (int index) const
{
    const auto received = stack->sim.getReceived();
    // An index past the end gives a readable text that fails the comparison instead of an access
    // out of range.
    if (index < 0 || index >= (int)received.size())
        return "<none>";
    const auto& m = received[(size_t)index];
    // Formats a message as command, colon, payload: deleting project 3 reads "01:0003", and a
    // message without payload ends at the colon.
    return juce::String::toHexString ((int)m.command).paddedLeft ('0', 2) + ":" + hexOf (m.payload);
}
