// The connection poll and the device layer: matching, ids and their counter, the gate, the
// duplicate filter, the write convention, unplug and re-plug, and start-up failures.
#include "HidTestSupport.h"

using namespace hidtest;

namespace
{
// The location is printed in decimal, so 0x01100000 with counter 5 ends in ",17825792,5". The
// leading word is fixed text and differs from the manufacturer string the layer reads from the
// device.
juce::String expectedId (long locationId, int counter)
{
    return "Morlaine" + juce::String::formatted (",%ld,%d", locationId, counter);
}

// Reads the number after the last comma, so ",17825792,5" gives 5. The location also sits between
// commas, hence the search from the end.
int counterOf (const juce::String& id)
{
    return id.fromLastOccurrenceOf (",", false, false).getIntValue();
}
} // namespace

class HidConnection : public TransportFixture
{
public:
    // The device is plugged in and the listener set, but no poll has run, so each test decides
    // when the first connection happens.
    void SetUp() override { startTransport (kShortWaitMs, false); }
};

TEST_F (HidConnection, WithoutAListenerThePollDoesNothingAtAll)
{
    // The fixture has already plugged in a matching device, so the missing listener is what holds
    // the poll back.
    m_transport->setListener (nullptr);
    m_transport->timerCallback();
    // Asks without creating: getInstance() would make the very object whose absence is checked
    // here.
    EXPECT_EQ (pelora::HidManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_FALSE (m_transport->isConnected());
}

TEST_F (HidConnection, PluggingInConnectsOnceOnTheTransportThread)
{
    // The counter is static and goes on across tests in one process, so the expected id is
    // relative to its value before connecting.
    const int before = pelora::DeviceManagerUtility::s_DeviceCount.load();
    ASSERT_TRUE (connectNow());

    for (int i = 0; i < 3; ++i)
        m_transport->timerCallback();

    // Gives a surplus connect event time to arrive; counting at once could pass too early.
    morlaine::test::pumpMessagesFor (50);
    ASSERT_EQ (m_listener.count (Ev::kConnected), 1);

    const auto connected = m_listener.last (Ev::kConnected);
    // The polls were called from the test's own thread, so this name shows that the transport
    // hands the callback over to its own thread.
    EXPECT_EQ (connected.threadName, "HidDeviceManager");
    EXPECT_EQ (connected.ids, juce::StringArray (expectedId (0x01100000, before + 1)));
    EXPECT_EQ (m_transport->getConnectedIds(), connected.ids);
    EXPECT_TRUE (m_transport->isConnected());
}

TEST_F (HidConnection, UnplugDisconnectsAndReplugConnectsWithTheNextId)
{
    ASSERT_TRUE (connectNow());
    const auto firstId = m_listener.last (Ev::kConnected).ids[0];

    ASSERT_TRUE (unplugNow());
    const auto gone = m_listener.last (Ev::kDisconnected);
    EXPECT_EQ (gone.threadName, "HidDeviceManager");
    EXPECT_EQ (gone.ids, juce::StringArray (firstId));
    EXPECT_FALSE (m_transport->isConnected());

    // Plugging in again yields a new handle. Both m_device, which inject() and unplugNow() use,
    // and the link must follow it, or the engine would still be tied to the removed device.
    m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
    m_link.setDevice (m_device);
    // Events are not cleared in between, so the count is cumulative and the second connection is
    // number two.
    ASSERT_TRUE (connectNow (2));

    const auto secondId = m_listener.last (Ev::kConnected).ids[0];
    EXPECT_NE (secondId, firstId);
    // The location part stays the same while the counter goes up by one, so an id is never reused
    // for a device that returns to the same place.
    EXPECT_EQ (counterOf (secondId), counterOf (firstId) + 1);
    EXPECT_EQ (secondId.upToLastOccurrenceOf (",", false, false),
               firstId.upToLastOccurrenceOf (",", false, false));
    // A completed send shows that the transport writes to the new device and hears its answers,
    // beyond merely reporting it.
    EXPECT_EQ (sendAndWait (0x00, pattern (10)), HidDeviceManager::kSuccess);
}

TEST_F (HidConnection, TheFirstOfTwoInstrumentsIsUsedUntilItGoes)
{
    const int second =
        m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId, 0x02100000));
    // Differs from the fixture's device in vendor but shares its product id, so it would match if
    // the product alone were compared.
    const int other =
        m_bus->plug (pelora::SimHidBus::instrumentProperties (0x1234, kProductId, 0x03100000));
    ASSERT_TRUE (connectNow());

    for (int i = 0; i < 3; ++i)
        m_transport->timerCallback();

    morlaine::test::pumpMessagesFor (50);
    EXPECT_EQ (m_listener.count (Ev::kConnected), 1);
    // 17825792 is 0x01100000, the location of the device plugged in first by the fixture.
    EXPECT_TRUE (m_listener.last (Ev::kConnected).ids[0].contains (",17825792,"));
    EXPECT_EQ (pelora::HidManager::getInstance()->getMatchedIds().size(),
               2); // the other vendor is no match

    // Pulls the fixture's device, as m_device still names it; the second one stays plugged in and
    // needs no new plug event to be picked up.
    ASSERT_TRUE (unplugNow());
    m_link.setDevice (second);
    ASSERT_TRUE (connectNow (2));
    // 34603008 is 0x02100000, the location given to the second device above.
    EXPECT_TRUE (m_listener.last (Ev::kConnected).ids[0].contains (",34603008,"));
    EXPECT_EQ (sendAndWait (0x00, pattern (10)), HidDeviceManager::kSuccess);
    juce::ignoreUnused (other);
}

//==============================================================================
// The layer on its own, with a receiver of its own.
class HidLayer : public ::testing::Test
{
public:
    // Copies each report, since the data pointer belongs to the caller. The lock is there because
    // reports may arrive on another thread than the one that calls take().
    struct Receiver : public pelora::HidInputCallback
    {
        void handleIncomingHidMessage (pelora::HidInput* source, void* data, int length) override
        {
            const std::lock_guard<std::mutex> lock (m_lock);
            m_sources.push_back (source);
            m_reports.emplace_back (data, (size_t)length);
        }

        // Swaps the list out, so a call returns just the reports since the previous one. m_sources
        // is left alone.
        std::vector<juce::MemoryBlock> take()
        {
            const std::lock_guard<std::mutex> lock (m_lock);
            std::vector<juce::MemoryBlock> r;
            r.swap (m_reports);
            return r;
        }

        std::mutex m_lock;
        std::vector<juce::MemoryBlock> m_reports;
        // Gets one entry per report and is not emptied by take(), so its front stays the source of
        // the very first report.
        std::vector<pelora::HidInput*> m_sources;
    };

    void SetUp() override
    {
        pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (m_bus));
        pelora::HidManager::setMatchingIds (kVendorId, kProductId);
    }

    void TearDown() override
    {
        // The input goes before the manager whose device it uses, and the factory is cleared last
        // so that no later test gets this bus.
        m_input = nullptr;
        pelora::HidManager::deleteInstance();
        pelora::HidManager::setPlatformFactory ({});
    }

    // Creates the manager on first use, then waits for it to open and for the bus to settle before
    // asking for matches. Returns null when nothing matched, so callers check the result first.
    pelora::HidDeviceInfo::Ptr plugAndMatch()
    {
        m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
        auto* layer = pelora::HidManager::getInstance();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE (m_bus->waitUntilOpen());
        EXPECT_TRUE (m_bus->sync());
        const auto ids = layer->getMatchedIds();
        return ids.isEmpty() ? nullptr : layer->findDevice (ids[0]);
    }

    static std::vector<std::uint8_t> report (std::uint8_t fill, int length = 1024)
    {
        return std::vector<std::uint8_t> ((size_t)length, fill);
    }

    // Waits for the bus to work the report off, so the caller can look at the receiver straight
    // afterwards.
    void inject (const std::vector<std::uint8_t>& r)
    {
        m_bus->injectInputReport (m_device, r.data(), (int)r.size());
        ASSERT_TRUE (m_bus->sync());
    }

    std::shared_ptr<pelora::SimHidBus> m_bus = pelora::SimHidBus::create();
    int m_device = 0;
    Receiver m_receiver;
    std::unique_ptr<pelora::PlatformHidInput> m_input;
};

TEST_F (HidLayer, TheGateHoldsReportsBackAndTheFilterDropsRepeats)
{
    auto device = plugAndMatch();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->m_maxInputReportSize, 1024);
    EXPECT_EQ (device->m_manufacturer, "VESKAR");

    // This report is overwritten by the 0x22 below: one report is remembered, the latest, which is
    // why 0x11 never reaches the receiver.
    inject (report (0x11)); // no input yet: remembered only
    m_input = std::make_unique<pelora::PlatformHidInput> (device->m_id, device, &m_receiver);
    inject (report (0x22)); // input made but not started: still the gate is closed
    EXPECT_TRUE (m_receiver.take().empty());

    m_input->start();
    // The gate has two steps: start() sets it to 1, and by the end of the deliveries below it
    // stands at 2.
    EXPECT_EQ (device->m_gate, 1);

    inject (report (0x33)); // the remembered report first, then this one
    inject (report (0x33)); // identical: dropped
    inject (report (0x44));
    // Had this one been taken as the last report seen, the full 0x44 after it would count as a
    // change and be delivered again.
    inject (report (0x44, 1000)); // wrong length: ignored
    inject (report (0x44));       // still identical to the last one seen
    // Comes through although 0x22 was delivered before, because the filter compares with the
    // previous report and not with all earlier ones.
    inject (report (0x22));

    const auto got = m_receiver.take();
    ASSERT_EQ (got.size(), 4u);
    const std::uint8_t expected[] = {0x22, 0x33, 0x44, 0x22};

    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].getSize(), 1024u);
        EXPECT_EQ (static_cast<const std::uint8_t*> (got[i].getData())[0], expected[i]) << i;
    }

    EXPECT_EQ (device->m_gate, 2);
    EXPECT_EQ (m_receiver.m_sources.front(), m_input.get());
}

// The remembered buffer is all zeros until a report arrives, and the opening gate hands it over as
// it is. One injected report therefore gives two deliveries.
TEST_F (HidLayer, OpeningTheGateWithNothingRememberedDeliversAZeroReportFirst)
{
    auto device = plugAndMatch();
    ASSERT_NE (device, nullptr);
    m_input = std::make_unique<pelora::PlatformHidInput> (device->m_id, device, &m_receiver);
    m_input->start();
    inject (report (0x55));

    const auto got = m_receiver.take();
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0], juce::MemoryBlock (1024, true));
    EXPECT_EQ (static_cast<const std::uint8_t*> (got[1].getData())[0], 0x55);
}

TEST_F (HidLayer, WritesSendTheReportAfterTheNumberSlot)
{
    auto device = plugAndMatch();
    ASSERT_NE (device, nullptr);
    // Never started: the gate concerns input, and writing works without it.
    m_input = std::make_unique<pelora::PlatformHidInput> (device->m_id, device, &m_receiver);

    // One byte for the report number plus 1024 bytes of report. The fill makes byte 0 zero, which
    // is the report id expected below, and byte 1 seven, so a shift by one would show.
    std::vector<std::uint8_t> buffer (1025);

    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = (std::uint8_t) (i * 7);

    // The returned length includes the number byte, although 1024 bytes go out. A length of 0
    // returns 0 and sends nothing, hence the single report below.
    EXPECT_EQ (m_input->writeHidMessage (buffer.data(), 1025), 1025);
    EXPECT_EQ (m_input->writeHidMessage (buffer.data(), 0), 0);

    auto sent = m_bus->takeOutputReports();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].reportId, 0);
    EXPECT_EQ (sent[0].data, juce::MemoryBlock (buffer.data() + 1, 1024));

    {
        // The block ends the recorder's life before the removal part. A platform error becomes a
        // return of 0 plus one line with the code in hex.
        DebugLines lines;
        m_bus->setWriteFault ([] (int, const std::uint8_t*, int)
                              { return (std::int32_t)0xE00002ED; });
        EXPECT_EQ (m_input->writeHidMessage (buffer.data(), 1025), 0);
        EXPECT_EQ (lines.take(), juce::StringArray ("IOHIDDeviceSetReport err(0xE00002ED"));
    }

    // Once removed, writes fail without reaching the platform.
    int platformWrites = 0;
    // Replaces the failing handler with one that reports success, so the 0 returned after removal
    // can't come from the platform; the counter proves that it was not asked.
    m_bus->setWriteFault (
        [&] (int, const std::uint8_t*, int)
        {
            ++platformWrites;
            return 0;
        });
    m_bus->unplug (m_device);
    ASSERT_TRUE (m_bus->sync());
    // The input still holds the device object after removal, so this flag is how a write learns
    // that the device is gone.
    EXPECT_EQ (device->m_connected.load(), 0);
    EXPECT_TRUE (pelora::HidManager::getInstance()->getMatchedIds().isEmpty());
    EXPECT_EQ (m_input->writeHidMessage (buffer.data(), 1025), 0);
    EXPECT_EQ (platformWrites, 0);
}

TEST_F (HidLayer, AManagerThatCannotBeCreatedOrOpenedIsReportedAndStopsPromptly)
{
    struct Case
    {
        bool createFails;
        const char* line;
    };

    const Case cases[] = {
        {true, "void pelora::HidManager::initializeHID(): Could not create a IOHIDManager."},
        {false, "void pelora::HidManager::initializeHID(): Could not open IOHIDManager."}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // Exactly one of the two steps fails in each round, so each line is tied to its own cause.
        m_bus->setCreateFails (c.createFails);
        m_bus->setOpenFails (!c.createFails);
        // With a matching device present, the empty match list below comes from the failed
        // start-up and not from an empty bus.
        m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));

        // Must exist before getInstance(), or a line written during start-up could be missed.
        DebugLines lines;
        auto* layer = pelora::HidManager::getInstance();
        ASSERT_TRUE (lines.waitFor (c.line, 2000));
        morlaine::test::pumpMessagesFor (30);
        EXPECT_TRUE (layer->getMatchedIds().isEmpty());

        const auto started = juce::Time::getMillisecondCounter();
        // Also lets the next round create a fresh manager that runs start-up again.
        pelora::HidManager::deleteInstance();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
    }
}

TEST_F (HidLayer, StoppingClosesTheManagerBeforeReturning)
{
    plugAndMatch();
    EXPECT_TRUE (m_bus->isOpen());
    pelora::HidManager::deleteInstance();
    // Checked without waiting for the bus, so the close must be complete when deleteInstance()
    // returns.
    EXPECT_FALSE (m_bus->isOpen());
}

//==============================================================================
// A platform whose run loop can be made to hang inside the platform (a call that does not
// return), to see what the layer's deletion does with a thread that will not stop in time.
namespace
{
class StuckPlatform : public pelora::HidPlatformBase
{
public:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        bool stuck = true;
        bool inside = false;
        bool closed = false;
        bool woken = false;
    };

    explicit StuckPlatform (std::shared_ptr<Shared> shared) : m_shared (std::move (shared)) {}

    bool createManager() override { return true; }
    std::int32_t openManager() override { return 0; }

    void runLoopOnce() override
    {
        std::unique_lock<std::mutex> l (m_shared->lock);
        m_shared->inside = true;
        m_shared->changed.notify_all();
        // Stuck: only the test lets it go (a wake-up does not); once let go it behaves.
        m_shared->changed.wait (l, [&] { return !m_shared->stuck && m_shared->woken; });
        m_shared->woken = false;
    }

    void closeManager() override
    {
        const std::lock_guard<std::mutex> l (m_shared->lock);
        m_shared->closed = true;
        m_shared->changed.notify_all();
    }

    void wakeUp() override
    {
        const std::lock_guard<std::mutex> l (m_shared->lock);
        m_shared->woken = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};
} // namespace

TEST (HidLayerShutdown, ARunLoopThatDoesNotStopInTimeKeepsTheLayerItUses)
{
    auto shared = std::make_shared<StuckPlatform::Shared>();
    pelora::HidManager::setPlatformFactory ([shared]
                                            { return std::make_unique<StuckPlatform> (shared); });
    pelora::HidManager::setRunLoopStopTimeout (100);

    pelora::HidManager::getInstance();
    {
        std::unique_lock<std::mutex> l (shared->lock);
        ASSERT_TRUE (
            shared->changed.wait_for (l, std::chrono::seconds (5), [&] { return shared->inside; }));
    }

    hidtest::DebugLines lines;
    pelora::HidManager::deleteInstance(); // returns after the stop limit
    EXPECT_TRUE (lines.contains ("static void pelora::HidManager::deleteInstance() - 1"))
        << lines.take().joinIntoString ("\n");
    EXPECT_EQ (pelora::HidManager::getInstanceWithoutCreating(), nullptr);

    // Let go, the loop thread goes on with the layer it runs in: it sees the stop and closes the
    // platform's manager (a freed layer would be a use after free here).
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->stuck = false;
        shared->woken = true;
        shared->changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> l (shared->lock);
        EXPECT_TRUE (
            shared->changed.wait_for (l, std::chrono::seconds (5), [&] { return shared->closed; }));
    }

    // Its thread ends now: the next deletion frees the kept layer.
    pelora::HidManager::setRunLoopStopTimeout (pelora::HidManager::kRunLoopStopTimeoutMs);
    juce::Thread::sleep (50);
    pelora::HidManager::deleteInstance();
    pelora::HidManager::setPlatformFactory ({});
}
