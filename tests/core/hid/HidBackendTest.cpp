// The Linux backend's reading of sysfs and report descriptors (on fixture folders shaped like
// sysfs), a smoke test of the Linux backend itself, and the socket bridge backend end to end.
#include "HidTestSupport.h"

#include "hid/pelora_linux_HidNodeChoice.h"
#include "hid/pelora_linux_HidPlatform.h"
#include "hid/pelora_linux_HidProperties.h"
#include "hid/pelora_socket_HidPlatform.h"
#include "instrument/InstrumentSocketServer.h"

#include <sys/un.h>

using namespace hidtest;
namespace lh = pelora::linux_hid;

namespace
{
juce::File fixtures()
{
    return juce::File (MORLAINE_HID_FIXTURES);
}

// A file that cannot be read gives an empty block, not an error, so callers have to check the
// size.
juce::MemoryBlock loadFixture (const juce::String& relative)
{
    juce::MemoryBlock block;
    fixtures().getChildFile (relative).loadFileAsData (block);
    return block;
}
} // namespace

TEST (LinuxHidProperties, SysfsFoldersGiveTheDeviceProperties)
{
    struct Case
    {
        const char* folder;
        bool ok;
        // These initialisers let a failing case give just its folder and false.
        long vendor = 0, product = 0, version = 0, location = 0, maxIn = 0, maxOut = 0,
             interval = 0;
        const char* manufacturer = "";
        const char* productText = "";
        const char* serial = "";
    };

    // The location follows from the folder name: 1-1.2 is bus 1, ports 1 and 2, hence 0x01120000,
    // and 2-3.4 gives 0x02340000. The Bluetooth device has no USB parent folder in its path, and
    // its location, version, report sizes and interval are expected to be 0. The last three
    // folders must be refused.
    const Case cases[] = {
        {"usb-instrument/1-1.2/1-1.2:1.0/0003:1209:0001.0003", true, 0x1209, 0x0001, 0x0105,
         0x01120000, 1024, 1024, 1000, "VESKAR", "Morlaine", "A1B2C3"},
        {"usb-keyboard-highspeed/2-3.4/2-3.4:1.0/0003:046D:C31C.0001", true, 0x046D, 0xC31C, 0x6401,
         0x02340000, 8, 2, 1000, "", "USB Keyboard", ""},
        {"bluetooth-pad/0005:054C:09CC.0007", true, 0x054C, 0x09CC, 0, 0, 0, 0, 0, "",
         "Wireless Controller", "a4:ae:12:00:00:01"},
        {"no-hid-id/0003:1209:0001.0009", false},
        {"bad-hid-id/0003:1209:0001.000A", false},
        {"does-not-exist", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        // A fresh record for each case, so nothing carries over from the one before.
        pelora::PlatformDeviceProperties p;
        ASSERT_EQ (lh::readSysfsProperties (fixtures().getChildFile (c.folder), p), c.ok);

        if (!c.ok)
        {
            // A refused folder must leave the vendor id at 0, so that a half-read device cannot
            // match a real id.
            EXPECT_EQ (p.vendorId, 0);
            continue;
        }

        EXPECT_EQ (p.vendorId, c.vendor);
        EXPECT_EQ (p.productId, c.product);
        EXPECT_EQ (p.versionNumber, c.version);
        EXPECT_EQ (p.locationId, c.location);
        EXPECT_EQ (p.maxInputReportSize, c.maxIn);
        EXPECT_EQ (p.maxOutputReportSize, c.maxOut);
        EXPECT_EQ (p.reportInterval, c.interval);
        EXPECT_EQ (p.manufacturer, c.manufacturer);
        EXPECT_EQ (p.product, c.productText);
        EXPECT_EQ (p.serialNumber, c.serial);
    }
}

TEST (LinuxHidProperties, TextThatIsNotUtf8IsMarkedNotDecodedAsIs)
{
    // uevent texts of devices whose firmware sends broken names: overlong forms, lone
    // continuation bytes, a sequence cut at the end. The names come out with '?' for each bad
    // byte; the ids are still read when they are intact.
    struct Case
    {
        const char* label;
        std::string uevent;
        bool ok;
        const char* product;
    };

    const Case cases[] = {
        {"overlong name",
         "HID_ID=0003:00001209:00000001\nHID_NAME=A\xC0\x8C\xC0\x8C"
         "B\n",
         true, "A????B"},
        {"lone continuation in the id", "HID_ID=\xBAi\nHID_NAME=x\n", false, ""},
        {"surrogate and cut sequence",
         "HID_ID=0003:00001209:00000001\nHID_NAME=\xED\xA0\x80 Pad \xE2\x82", true, "??? Pad ??"},
        {"valid text kept", "HID_ID=0003:00001209:00000001\nHID_NAME=Caf\xC3\xA9\n", true,
         "Caf\xC3\xA9"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::TemporaryFile folder;
        ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
        ASSERT_TRUE (folder.getFile().getChildFile ("uevent").replaceWithData (c.uevent.data(),
                                                                               c.uevent.size()));
        pelora::PlatformDeviceProperties p;
        EXPECT_EQ (lh::readSysfsProperties (folder.getFile(), p), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (p.vendorId, 0x1209);
            EXPECT_EQ (p.product, c.product);
        }
        folder.getFile().deleteRecursively();
    }
}

TEST (LinuxHidProperties, ReportDescriptorsGiveTheLargestReports)
{
    struct Case
    {
        const char* file;
        long maxIn, maxOut, maxFeature;
        bool ids, malformed;
    };

    const Case cases[] = {
        {"usb-instrument/1-1.2/1-1.2:1.0/0003:1209:0001.0003/report_descriptor", 1024, 1024, 0,
         false, false},
        {"usb-keyboard-highspeed/2-3.4/2-3.4:1.0/0003:046D:C31C.0001/report_descriptor", 8, 2, 33,
         true, false},
        {"bluetooth-pad/0005:054C:09CC.0007/report_descriptor", 0, 0, 0, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto block = loadFixture (c.file);
        ASSERT_GT (block.getSize(), 0u);
        const auto sizes = lh::parseReportDescriptor (
            static_cast<const std::uint8_t*> (block.getData()), block.getSize());
        EXPECT_EQ (sizes.maxInput, c.maxIn);
        EXPECT_EQ (sizes.maxOutput, c.maxOut);
        EXPECT_EQ (sizes.maxFeature, c.maxFeature);
        EXPECT_EQ (sizes.usesReportIds, c.ids);
        EXPECT_EQ (sizes.malformed, c.malformed);
    }

    // Arbitrary bytes never read past the end.
    juce::Random random (42);

    for (int i = 0; i < 200; ++i)
    {
        std::vector<std::uint8_t> junk ((size_t)random.nextInt (64));

        for (auto& b : junk)
            b = (std::uint8_t)random.nextInt (256);

        lh::parseReportDescriptor (junk.data(), junk.size());
    }

    EXPECT_EQ (lh::parseReportDescriptor (nullptr, 10).maxInput, 0);

    // Reports larger than the kernel passes on: 65536 bits x 256 = 2 MiB of input, 16385 bytes of
    // output. Neither size is taken, so no buffer of that size is made for the device.
    const std::uint8_t huge[] = {0x77, 0x00, 0x00, 0x01, 0x00, // report size 65536 bits
                                 0x97, 0x00, 0x01, 0x00, 0x00, // report count 256
                                 0x81, 0x02,                   // input
                                 0x75, 0x08,                   // report size 8 bits
                                 0x96, 0x01, 0x40,             // report count 16385
                                 0x91, 0x02,                   // output
                                 0x96, 0x00, 0x04,             // report count 1024
                                 0xB1, 0x02};                  // feature
    const auto sizes = lh::parseReportDescriptor (huge, sizeof (huge));
    EXPECT_EQ (sizes.maxInput, 0);
    EXPECT_EQ (sizes.maxOutput, 0);
    EXPECT_EQ (sizes.maxFeature, 1024);
    EXPECT_TRUE (sizes.malformed);
}

TEST (LinuxHidProperties, LocationIdsAndIntervals)
{
    // The bus number fills the top byte and each port takes one hexadecimal digit below it, from
    // the left. Bus 3 with ports 1.4.2 gives 0x03142000. There is room for six ports, so the
    // seventh in the last case is dropped.
    EXPECT_EQ (lh::makeLocationId (1, "2"), 0x01200000);
    EXPECT_EQ (lh::makeLocationId (1, "1.2"), 0x01120000);
    EXPECT_EQ (lh::makeLocationId (3, "1.4.2"), 0x03142000);
    EXPECT_EQ (lh::makeLocationId (2, ""), 0x02000000);
    EXPECT_EQ (lh::makeLocationId (1, "1.2.3.4.5.6.7"), 0x01123456);

    // The second argument is the speed in Mbit/s. At 12 and below the interval counts
    // milliseconds, so 10 gives 10000 microseconds. From 480 up it is an exponent over units of
    // 125 microseconds: 4 gives 125 x 2^3 = 1000. An interval of 0 gives 0.
    EXPECT_EQ (lh::reportIntervalMicroseconds (1, 12), 1000);
    EXPECT_EQ (lh::reportIntervalMicroseconds (10, 1.5), 10000);
    EXPECT_EQ (lh::reportIntervalMicroseconds (1, 480), 125);
    EXPECT_EQ (lh::reportIntervalMicroseconds (4, 5000), 1000);
    EXPECT_EQ (lh::reportIntervalMicroseconds (0, 12), 0);

    long bus = 0, vendor = 0, product = 0;
    // The id line need not come first, and its three fields are hexadecimal. The refused texts
    // have two fields, four fields, and a field of nine digits, which is more than 32 bits.
    EXPECT_TRUE (lh::parseHidId ("A=1\nHID_ID=0003:00001209:00000001\n", bus, vendor, product));
    EXPECT_EQ (bus, 3);
    EXPECT_EQ (vendor, 0x1209);
    EXPECT_EQ (product, 0x0001);
    EXPECT_FALSE (lh::parseHidId ("HID_ID=0003:1209", bus, vendor, product));
    EXPECT_FALSE (lh::parseHidId ("HID_ID=0003:1209:0001:1", bus, vendor, product));
    EXPECT_FALSE (lh::parseHidId ("HID_ID=0003:123456789:1", bus, vendor, product));
}

TEST (LinuxHidPlatform, OnlyTheInterfaceWithTheInstrumentsReportsIsTaken)
{
    struct Case
    {
        long in, out;
        bool take;
        const char* line;
    };
    const Case cases[] = {
        {1024, 1024, true, "/dev/hidraw3 taken: its reports are 1024 bytes in and out"},
        {0, 0, true, "/dev/hidraw3 taken: its report sizes could not be read"},
        {64, 64, false,
         "/dev/hidraw3 not taken: its reports are 64 bytes in and 64 bytes out, not 1024 "
         "(another interface of the instrument)"},
        {1024, 0, false,
         "/dev/hidraw3 not taken: its reports are 1024 bytes in and 0 bytes out, not 1024 "
         "(another interface of the instrument)"},
        {1025, 1025, false,
         "/dev/hidraw3 not taken: its reports are 1025 bytes in and 1025 bytes out, not 1024 "
         "(another interface of the instrument)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto verdict = pelora::linux_hid::judgeNode ("/dev/hidraw3", c.in, c.out);
        EXPECT_EQ (verdict.take, c.take);
        EXPECT_EQ (verdict.line, juce::String (c.line));
    }
}

TEST (LinuxHidPlatform, AddAndChangeEventsBothLookAtTheNode)
{
    using pelora::linux_hid::MonitorAction;
    const std::pair<const char*, MonitorAction> cases[] = {
        {"add", MonitorAction::kConsider},  {"change", MonitorAction::kConsider},
        {"remove", MonitorAction::kRemove}, {"bind", MonitorAction::kIgnore},
        {"unbind", MonitorAction::kIgnore}, {nullptr, MonitorAction::kIgnore},
    };

    for (const auto& [action, expected] : cases)
    {
        SCOPED_TRACE (action != nullptr ? action : "(none)");
        EXPECT_EQ (pelora::linux_hid::monitorActionFor (action), expected);
    }
}

// Walks through the life of the backend on a real machine: create, set the matching ids, register
// the callback, open, run the loop and close. It is skipped where the manager cannot be created.
TEST (LinuxHidPlatform, StartsEnumeratesAndStopsWithoutDevices)
{
    auto platform = pelora::createLinuxHidPlatform();

    if (!platform->createManager())
        GTEST_SKIP() << "no udev on this machine";

    // Ids nothing real uses: nothing may match.
    platform->setDeviceMatching (0xFFFE, 0xFFFE);
    int matched = 0;
    // The callback receives the address of matched as its context and counts through it, so
    // closeManager() has to come before matched goes out of scope.
    platform->registerDeviceMatchingCallback ([] (void* ctx, std::int32_t, pelora::PlatformDevice*)
                                              { ++*static_cast<int*> (ctx); },
                                              &matched);
    EXPECT_EQ (platform->openManager(), 0);
    platform->runLoopOnce(); // enumeration
    // The wake-up is requested before the loop runs again, so it must be remembered until then;
    // otherwise the next call would wait with no event to end it.
    platform->wakeUp();
    platform->runLoopOnce(); // returns once woken
    platform->closeManager();
    EXPECT_EQ (matched, 0);
}

//==============================================================================
class HidSocketBridge : public ::testing::Test
{
public:
    // The server listens before the transport exists, so the bridge finds a peer at its first
    // attempt. The factory likewise has to be set before the transport is constructed.
    void SetUp() override
    {
        m_path = m_folder.get().getChildFile ("instrument.sock").getFullPathName();
        // A Unix socket address holds its path in a small fixed array. The strict comparison
        // leaves room for the terminating null, which the byte count does not include.
        ASSERT_LT ((size_t)m_path.getNumBytesAsUTF8(), sizeof (sockaddr_un::sun_path));
        m_server = std::make_unique<instrument::InstrumentSocketServer> (m_path);
        ASSERT_TRUE (m_server->isListening());
        m_server->start (m_engine);

        pelora::HidManager::setPlatformFactory (pelora::makeSocketHidPlatformFactory (m_path));
        HidDeviceManager::Settings settings;
        settings.vendorId = kVendorId;
        settings.productId = kProductId;
        settings.waitMs = 200;
        m_transport = std::make_unique<HidDeviceManager> (settings);
        m_transport->setListener (&m_listener);
    }

    // The transport goes before the server, so closing the server does not reach the listener as
    // an unplug. The null check is needed because TearDown() also runs when an assertion in
    // SetUp() failed before the transport was made.
    void TearDown() override
    {
        if (m_transport != nullptr)
            m_transport->setListener (nullptr);

        m_transport = nullptr;
        m_server = nullptr;
        pelora::HidManager::setPlatformFactory ({});
    }

    // Calls the transport's timer callback by hand, since the fixture starts no timer, and then
    // pumps messages for 10 ms so the results can arrive. The count covers all events since the
    // start of the test, so waiting for a second connection takes n = 2.
    bool pollUntil (Ev::Kind kind, int n, int timeoutMs = 5000)
    {
        return morlaine::test::pumpMessagesUntil (
            [&]
            {
                m_transport->timerCallback();
                morlaine::test::pumpMessagesFor (10);
                return m_listener.count (kind) >= n;
            },
            timeoutMs);
    }

    // The engine talks through the server, which SetUp creates.
    struct Forwarder : instrument::ReportLink
    {
        // Holds the address of the owning pointer, not the server itself. The engine is
        // constructed with the fixture, before SetUp() creates the server, and one test replaces
        // the server later; both work because the pointer is looked up at each call.
        explicit Forwarder (std::unique_ptr<instrument::InstrumentSocketServer>* s) : server (s) {}
        std::unique_ptr<instrument::InstrumentSocketServer>* server;
        void sendReport (const std::uint8_t* r) override
        {
            // While there is no server, reports are dropped.
            if (*server != nullptr)
                (*server)->sendReport (r);
        }
        void unplug() override
        {
            if (*server != nullptr)
                (*server)->unplug();
        }
    };

    // The order matters: m_forwarder takes the address of m_server, and m_engine is constructed on
    // m_forwarder.
    morlaine::test::ScopedTempFolder m_folder;
    juce::String m_path;
    std::unique_ptr<instrument::InstrumentSocketServer> m_server;
    Forwarder m_forwarder{&m_server};
    instrument::InstrumentFrameEngine m_engine{m_forwarder};
    RecordingListener m_listener;
    std::unique_ptr<HidDeviceManager> m_transport;
};

TEST_F (HidSocketBridge, AnInstrumentInAnotherProcessIsConnectedAndTalkedTo)
{
    ASSERT_TRUE (pollUntil (Ev::kConnected, 1));
    EXPECT_TRUE (m_listener.last (Ev::kConnected).ids[0].startsWith ("Morlaine,0,"));

    // Application to instrument.
    const auto payload = TransportFixture::pattern (4096);
    // sendData() is given its own copy, so the comparison below uses bytes that it cannot have
    // changed.
    auto copy = payload;
    ASSERT_EQ (m_transport->sendData (0x53, copy), HidDeviceManager::kSendAccepted);
    ASSERT_TRUE (m_listener.waitFor (Ev::kSendCompleted));
    EXPECT_EQ (m_listener.last (Ev::kSendCompleted).result, HidDeviceManager::kSuccess);
    // Completion is reported on the application's side, so the instrument's receipt is awaited
    // separately. The assertion also guards the [0] in the next line against an empty list.
    ASSERT_TRUE (m_engine.waitForReceived (1, 2000));
    EXPECT_EQ (m_engine.takeReceived()[0].payload, payload);

    // Instrument to application.
    m_engine.sendMessage (0x83, TransportFixture::pattern (5000, 9));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kSuccess);
    // The same arguments produce the same bytes again, so the pattern need not be kept.
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).payload, TransportFixture::pattern (5000, 9));

    // A datagram of another size is no report: the layer ignores it.
    std::vector<std::uint8_t> odd (1000, 0);
    odd[0] = 0xA0;
    m_server->sendRaw (odd.data(), (int)odd.size());
    // That nothing happens can only be checked after giving it time to happen. The expected count
    // of 1 is the message received above.
    morlaine::test::pumpMessagesFor (50);
    EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 1);
}

// Removes the server under a live connection and then creates another at the same path, while the
// transport stays the same object throughout.
TEST_F (HidSocketBridge, ThePeerGoingAwayIsAnUnplugAndItsReturnAPlugIn)
{
    ASSERT_TRUE (pollUntil (Ev::kConnected, 1));
    const auto firstId = m_listener.last (Ev::kConnected).ids[0];

    // The instrument's process ends: its end of the connection closes and nothing listens.
    m_server = nullptr;
    ASSERT_TRUE (pollUntil (Ev::kDisconnected, 1));
    // The disconnection must name the very id that the connection reported.
    EXPECT_EQ (m_listener.last (Ev::kDisconnected).ids, juce::StringArray (firstId));
    EXPECT_FALSE (m_transport->isConnected());

    // It comes back: the bridge, retrying every 250 ms, connects anew.
    m_server = std::make_unique<instrument::InstrumentSocketServer> (m_path);
    ASSERT_TRUE (m_server->isListening());
    // The same engine is attached to the new server; its reports get there through the forwarder,
    // which sees the replaced pointer.
    m_server->start (m_engine);
    ASSERT_TRUE (pollUntil (Ev::kConnected, 2));
    // The connection event comes from the application's side, so the server's acceptance of the
    // client is checked separately before data is sent.
    ASSERT_TRUE (m_server->waitForClient (5000));
    // A new connection counts as a new device, so its id must differ even though the instrument is
    // the same.
    EXPECT_NE (m_listener.last (Ev::kConnected).ids[0], firstId);

    // A short message shows that the new connection carries data and is not merely reported as
    // open.
    auto payload = TransportFixture::pattern (10);
    ASSERT_EQ (m_transport->sendData (0x00, payload), HidDeviceManager::kSendAccepted);
    ASSERT_TRUE (m_listener.waitFor (Ev::kSendCompleted));
    EXPECT_EQ (m_listener.last (Ev::kSendCompleted).result, HidDeviceManager::kSuccess);
}
