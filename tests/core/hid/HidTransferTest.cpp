// The send and receive directions against the instrument-side engine on the simulated bus: every
// result code, the cancel and unplug paths, and the hand-over between the two directions.
#include "HidTestSupport.h"

using namespace hidtest;
using Engine = instrument::InstrumentFrameEngine;

namespace
{
// Reads the packet type from the first byte of a report. An empty report yields 0, which equals
// none of the types that the write faults below look for.
std::uint8_t typeOf (const std::uint8_t* report, int length)
{
    return length > 0 ? report[0] : 0;
}
} // namespace

class HidSend : public TransportFixture
{
};

// Runs one transport through the table without rebuilding it, so a failed send must also leave the
// send direction ready for the next case.
TEST_F (HidSend, EveryResultOfTheSendDirection)
{
    // Both functions may be empty: without knobs the engine keeps its defaults, and without
    // writeFault the bus accepts the writes.
    struct Case
    {
        const char* name;
        size_t size;
        std::function<void (Engine::Knobs&)> knobs;
        // Returns 0 to let a report through, or the error code with which the write is to fail.
        std::function<std::int32_t (const std::uint8_t*, int)> writeFault;
        HidDeviceManager::eResult expected;
    };

    // A data packet carries up to 1020 bytes, so 4096 bytes make five packets (4 * 1020 + 16) and
    // 2000 bytes make two (1020 + 980). The sequence number starts at offset 2, so r[2] == 3 fails
    // a packet in the middle of the five. An answer of the wrong kind, 0xAE before the last packet
    // or 0xA9 to it, ends in the same timeout as silence. In silenceAfterReceived the header
    // counts too: 2 means header plus first data packet.
    const Case cases[] = {
        {"all accepted", 4096, {}, {}, HidDeviceManager::kSuccess},
        {"header write fails",
         4096,
         {},
         [] (const std::uint8_t* r, int n) { return typeOf (r, n) == 0xA0 ? 0x2E : 0; },
         HidDeviceManager::kHeaderWriteFailed},
        {"no 0xA8",
         4096,
         [] (Engine::Knobs& k) { k.neverAckHeader = true; },
         {},
         HidDeviceManager::kHeaderAckTimeout},
        {"data write fails",
         4096,
         {},
         [] (const std::uint8_t* r, int n)
         { return typeOf (r, n) == 0xA1 && r[2] == 3 ? 0x2E : 0; },
         HidDeviceManager::kDataWriteFailed},
        {"0xAF to the second packet",
         4096,
         [] (Engine::Knobs& k) { k.rejectDataPacket = 2; },
         {},
         HidDeviceManager::kDataRejected},
        {"0xAF to the last packet",
         4096,
         [] (Engine::Knobs& k) { k.rejectLastPacket = true; },
         {},
         HidDeviceManager::kDataRejected},
        {"0xAE to a packet that is not the last",
         2000,
         [] (Engine::Knobs& k) { k.finalAckWithoutLast = true; },
         {},
         HidDeviceManager::kDataAckTimeout},
        {"0xA9 to the last packet",
         2000,
         [] (Engine::Knobs& k) { k.dataAckForLast = true; },
         {},
         HidDeviceManager::kDataAckTimeout},
        {"silent after the first data packet",
         4096,
         [] (Engine::Knobs& k) { k.silenceAfterReceived = 2; },
         {},
         HidDeviceManager::kDataAckTimeout},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine::Knobs knobs;

        // Calling an empty std::function throws, hence the test before the call here and for
        // writeFault.
        if (c.knobs)
            c.knobs (knobs);

        m_engine.setKnobs (knobs);
        m_engine.reset();

        // The empty fault in the else branch matters: it keeps "no 0xA8" from running with the
        // header fault of the case before it.
        if (c.writeFault)
            m_bus->setWriteFault ([&c] (int, const std::uint8_t* r, int n)
                                  { return c.writeFault (r, n); });
        else
            m_bus->setWriteFault ({});

        DebugLines lines;
        EXPECT_EQ (sendAndWait (0x03, pattern (c.size)), c.expected);
        // Answers to a send arrive as input reports too; none of them may be mistaken for the
        // start of a receive.
        EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 0);

        if (c.writeFault)
        {
            // The log prints the code with eight hex digits, so the 0x2E returned by the fault
            // shows up as 0x0000002E.
            EXPECT_TRUE (lines.contains ("IOHIDDeviceSetReport err(0x0000002E"));
        }

        m_listener.clear();
    }
}

// Zero bytes sent out of zero give no ratio, yet progress has to end at 1.0. The two sides differ
// here: the instrument engine takes an empty message, while the receive direction refuses a header
// of length 0 as kInvalidHeader.
TEST_F (HidSend, AnEmptyPayloadTravelsAsOneZeroDataPacketWithFullProgress)
{
    EXPECT_EQ (sendAndWait (0x81, {}), HidDeviceManager::kSuccess);
    EXPECT_EQ (m_transport->getSendProgress(), 1.0);

    // The engine is waited for separately, and with ASSERT, because received[0] below needs an
    // element to exist.
    ASSERT_TRUE (m_engine.waitForReceived (1, 2000));
    const auto received = m_engine.takeReceived();
    EXPECT_EQ (received[0].command, 0x81);
    EXPECT_EQ (received[0].payload.getSize(), 0u);
    EXPECT_TRUE (received[0].crcMatched);
}

TEST_F (HidSend, ProgressRisesPacketByPacket)
{
    Engine::Knobs knobs;
    // Delaying the answers stretches the transfer, so that the polling loop has time to see values
    // between 0 and 1.
    knobs.replyDelayMs = 5;
    m_engine.setKnobs (knobs);

    std::vector<double> seen;
    const auto payload = pattern (4096);
    auto copy = payload;
    ASSERT_EQ (m_transport->sendData (0x53, copy), HidDeviceManager::kSendAccepted);

    morlaine::test::pumpMessagesUntil (
        [&]
        {
            const auto p = m_transport->getSendProgress();

            // Stores a value only when it differs from the last one; a drop in progress would
            // therefore be kept and fail the is_sorted check.
            if (seen.empty() || seen.back() != p)
                seen.push_back (p);

            return m_listener.count (Ev::kSendCompleted) > 0;
        });

    EXPECT_EQ (m_listener.last (Ev::kSendCompleted).result, HidDeviceManager::kSuccess);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_EQ (seen.back(), 1.0);

    // Turns the ratio back into bytes and demands a multiple of 1020, give or take one byte: 1020
    // / 4096 is about 0.249, and four packets give 4080 / 4096, about 0.996. The end value needs
    // its own exception, since 4096 lies 16 bytes past the nearest multiple.
    for (auto p : seen)
        EXPECT_TRUE (p == 0.0 || p == 1.0 ||
                     std::abs (p * 4096 - std::round (p * 4096 / 1020) * 1020) < 1.0)
            << p;
}

// The callback runs before the send direction has gone back to kDoNothing. A listener that wants
// to send a follow-up message must therefore do so after the callback has returned.
TEST_F (HidSend, AMessageSentFromInsideTheCompletionIsRefusedAsBusy)
{
    // Starts with the opposite of the expected value, so a callback that did not run would fail
    // the test.
    HidDeviceManager::eSendDataResult inner = HidDeviceManager::kSendAccepted;
    m_listener.m_onSendCompleted = [&] (HidDeviceManager::eResult)
    {
        juce::MemoryBlock again (4);
        inner = m_transport->sendData (0x00, again);
    };

    DebugLines lines;
    EXPECT_EQ (sendAndWait (0x00, pattern (4)), HidDeviceManager::kSuccess);
    EXPECT_EQ (inner, HidDeviceManager::kSendRefusedSendBusy);
    EXPECT_TRUE (lines.contains ("Send Status(kDataSending(3)) != kDoNothing"));
    // The lambda refers to locals of this test, whereas m_listener belongs to the fixture and
    // outlives them.
    m_listener.m_onSendCompleted = nullptr;
}

//==============================================================================
class HidRecv : public TransportFixture
{
};

// Each case provokes one receive, waits for its completion and for the transport to fall idle,
// then compares the result and the size of the delivered payload.
TEST_F (HidRecv, EveryResultOfTheReceiveDirection)
{
    struct Case
    {
        const char* name;
        std::function<void (HidRecv&)> run; // makes the instrument start a transfer
        std::function<std::int32_t (const std::uint8_t*, int)> writeFault;
        HidDeviceManager::eResult expected;
        // Size of the delivered block, on failure too. It is 0 when the transfer ends before the
        // 0xA8 is written; after that it is the full length from the header, even if few or no
        // data bytes came: "no data packet" still delivers 10.
        size_t payloadSize;
    };

    // Builds a run function that lets the engine carry out a whole transfer. It installs a fresh
    // set of knobs, so wrongCrc from one case doesn't carry over into the next.
    const auto sendFromInstrument = [] (size_t size, bool wrongCrc = false)
    {
        return [size, wrongCrc] (HidRecv& t)
        {
            Engine::Knobs knobs;
            knobs.wrongCrc = wrongCrc;
            t.m_engine.setKnobs (knobs);
            t.m_engine.sendMessage (0x50, pattern (size));
        };
    };

    // The length limits are tested on both sides: 65536 passes and 65537 fails. 0x80000000 is
    // negative as a signed 32-bit number, so an upper limit alone would let it through. The CRC of
    // 0 in the injected headers has no effect, because these transfers end before a checksum is
    // compared. With 3000 bytes (1020 + 1020 + 960) the first two packets are answered with 0xA9
    // and the last with 0xAE; a failed write of either gives kAckWriteFailed.
    const Case cases[] = {
        {"5000 bytes", sendFromInstrument (5000), {}, HidDeviceManager::kSuccess, 5000},
        {"64 KiB, the largest accepted",
         sendFromInstrument (65536),
         {},
         HidDeviceManager::kSuccess,
         65536},
        {"wrong CRC", sendFromInstrument (3000, true), {}, HidDeviceManager::kCrcMismatch, 3000},
        {"a data packet opens the transfer",
         [] (HidRecv& t) { t.inject (packet (0xA1, 0x50, 1)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"header length 0",
         [] (HidRecv& t) { t.inject (header (0x50, 0, 0)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"header sequence 1",
         [] (HidRecv& t) { t.inject (header (0x50, 10, 0, 1)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"header length above 64 KiB",
         [] (HidRecv& t) { t.inject (header (0x50, 65537, 0)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"header length 2^31-1",
         [] (HidRecv& t) { t.inject (header (0x50, 0x7FFFFFFF, 0)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"header length negative",
         [] (HidRecv& t) { t.inject (header (0x50, 0x80000000u, 0)); },
         {},
         HidDeviceManager::kInvalidHeader,
         0},
        {"0xA8 write fails", sendFromInstrument (100),
         [] (const std::uint8_t* r, int n) { return typeOf (r, n) == 0xA8 ? 0x2F : 0; },
         HidDeviceManager::kHeaderAckWriteFailed, 0},
        {"no data packet",
         [] (HidRecv& t) { t.inject (header (0x50, 10, 0)); },
         {},
         HidDeviceManager::kDataRecvTimeout,
         10},
        {"0xA9 write fails", sendFromInstrument (3000),
         [] (const std::uint8_t* r, int n) { return typeOf (r, n) == 0xA9 ? 0x2F : 0; },
         HidDeviceManager::kAckWriteFailed, 3000},
        {"final 0xAE write fails", sendFromInstrument (3000),
         [] (const std::uint8_t* r, int n) { return typeOf (r, n) == 0xAE ? 0x2F : 0; },
         HidDeviceManager::kAckWriteFailed, 3000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A case that failed midway can leave the engine inside a transfer; the reset gives the
        // next case a fresh start.
        m_engine.reset();

        if (c.writeFault)
            m_bus->setWriteFault ([&c] (int, const std::uint8_t* r, int n)
                                  { return c.writeFault (r, n); });
        else
            m_bus->setWriteFault ({});

        // Must come before run, which can set off the receive at once; clearing afterwards could
        // wipe out its events.
        m_listener.clear();
        c.run (*this);

        ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
        // The completion is reported before the receive direction is free again, so the next case
        // may not start on that event alone.
        ASSERT_TRUE (waitIdle());
        // A refused header counts as a started receive as well, so a listener gets a start before
        // the completion even for kInvalidHeader.
        EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 1);
        const auto done = m_listener.last (Ev::kRecvCompleted);
        EXPECT_EQ (done.result, c.expected);
        EXPECT_EQ (done.payload.getSize(), c.payloadSize);

        if (c.expected == HidDeviceManager::kSuccess)
        {
            EXPECT_EQ (done.payload, pattern (c.payloadSize));
        }

        // The mismatch must also reach the sender: the engine has to see its message rejected
        // rather than run into a timeout.
        if (c.expected == HidDeviceManager::kCrcMismatch)
        {
            EXPECT_EQ (m_engine.waitForSendCompleted (2000), Engine::SendOutcome::kRejected);
        }
    }
}

// Sends 1050 bytes as packets numbered 7, 0 and 3. The payload must hold the bytes of 7 followed
// by those of 3.
TEST_F (HidRecv, PacketsAreStoredInArrivalOrderAndSequenceZeroIsIgnored)
{
    std::vector<std::uint8_t> first (1020, 0x11), second (30, 0x22);
    juce::MemoryBlock expected;
    expected.append (first.data(), first.size());
    expected.append (second.data(), second.size());
    // The checksum covers the 1050 payload bytes and not the zeros that fill up the last report.
    const auto crc =
        HidFrame::calcCRC16 (static_cast<const std::uint8_t*> (expected.getData()), 1050);

    // Empties the record of written reports, so that the counts below start at the 0xA8 and
    // answers[0] is that report.
    m_bus->takeOutputReports();
    inject (header (0x30, 1050, crc));
    ASSERT_TRUE (m_bus->waitForOutputReports (1));

    // Builds a full report of 1024 bytes: four bytes of packet head, then up to 1020 bytes of
    // data, with zeros in the rest.
    auto data = [] (std::uint16_t sequence, const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::uint8_t> r (1024, 0);
        HidFrame::buildData (r.data(), 0x30, sequence, bytes.data(), (int)bytes.size());
        return r;
    };

    inject (data (7, first)); // any non-zero number is taken, in arrival order
    ASSERT_TRUE (m_bus->waitForOutputReports (2));
    // There is no answer to wait for here. Had these 30 bytes been stored, they would have
    // completed the 1050 and the final 0xAE would carry 0 instead of 3.
    inject (data (0, second)); // ignored
    inject (data (3, second));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));

    const auto done = m_listener.last (Ev::kRecvCompleted);
    EXPECT_EQ (done.result, HidDeviceManager::kSuccess);
    EXPECT_EQ (done.payload, expected);

    const auto answers = m_bus->takeOutputReports();
    // Three answers for four injected reports: 0xA8, 0xA9 and 0xAE. The data answers repeat the
    // sequence number of the packet they belong to, 7 and 3, not a running count.
    ASSERT_EQ (answers.size(), 3u);
    const auto* a9 = static_cast<const std::uint8_t*> (answers[1].data.getData());
    const auto* ae = static_cast<const std::uint8_t*> (answers[2].data.getData());
    EXPECT_EQ (a9[0], 0xA9);
    EXPECT_EQ (HidFrame::readU16 (a9 + 2), 7);
    EXPECT_EQ (ae[0], 0xAE);
    EXPECT_EQ (HidFrame::readU16 (ae + 2), 3);
}

class HidRecvLateWakeUp : public TransportFixture
{
protected:
    // Waits long enough that a late packet is still taken after a wake-up that counted.
    void SetUp() override { startTransport (1000); }
};

TEST_F (HidRecvLateWakeUp, AWakeUpForAPacketAlreadyStoredDoesNotStoreItAgain)
{
    // The routing stores a packet under the lock and signals the receive thread after leaving
    // it, so the thread can take the packet at an earlier wake-up and then be woken once more
    // for it. Here that second wake-up comes while the thread answers the first data packet.
    std::vector<std::uint8_t> first (1020, 0x11), second (30, 0x22);
    juce::MemoryBlock expected;
    expected.append (first.data(), first.size());
    expected.append (second.data(), second.size());
    const auto crc =
        HidFrame::calcCRC16 (static_cast<const std::uint8_t*> (expected.getData()), 1050);

    auto& recv = *m_transport->m_pRecvThread;
    m_bus->setOutputHandler (
        [&recv] (int, const std::uint8_t* report, int)
        {
            if (report[0] == HidFrame::kDataAck)
                recv.m_event.signal();
        });
    m_bus->takeOutputReports();

    auto data = [] (std::uint16_t sequence, const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::uint8_t> r (1024, 0);
        HidFrame::buildData (r.data(), 0x30, sequence, bytes.data(), (int)bytes.size());
        return r;
    };

    inject (header (0x30, 1050, crc));
    ASSERT_TRUE (m_bus->waitForOutputReports (1));
    inject (data (1, first));
    ASSERT_TRUE (m_bus->waitForOutputReports (2));
    // The extra wake-up must not be answered: the first packet is not the last one again.
    EXPECT_FALSE (m_bus->waitForOutputReports (3, 100));

    inject (data (2, second));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    const auto done = m_listener.last (Ev::kRecvCompleted);
    EXPECT_EQ (done.result, HidDeviceManager::kSuccess);
    EXPECT_EQ (done.payload, expected);

    const auto answers = m_bus->takeOutputReports();
    ASSERT_EQ (answers.size(), 3u);
    EXPECT_EQ (static_cast<const std::uint8_t*> (answers[2].data.getData())[0],
               HidFrame::kFinalAck);
    m_link.attach (m_engine);
}

// A header without data holds the receive direction open until its timeout, which gives the test
// time to try a send and a stray answer meanwhile.
TEST_F (HidRecv, AReceiveUnderWayRefusesSendingAndDropsAnswers)
{
    DebugLines lines;
    inject (header (0x50, 10, 0)); // the instrument then stays silent
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvStarted));

    juce::MemoryBlock payload (4);
    EXPECT_EQ (m_transport->sendData (0x00, payload), HidDeviceManager::kSendRefusedRecvBusy);
    EXPECT_TRUE (lines.contains ("Recv Status(kStartDataRecving(1)) != kDoNothing"));

    // A 0xA9 belongs to the send direction, which is idle. It is logged and dropped, and the
    // receive carries on to its own timeout.
    inject (packet (0xA9));
    EXPECT_TRUE (lines.contains ("Send Thread State Err(Cmd:0xa9 / RecvThreadStatus:1)"));

    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kDataRecvTimeout);
    // A refused sendData reports through its return value alone; no completion event follows.
    EXPECT_EQ (m_listener.count (Ev::kSendCompleted), 0);
}

TEST_F (HidRecv, TheInstrumentsReplyRightAfterItsFinalAnswerIsReceived)
{
    // The instrument answers a command with 0xAE and at once sends its reply, while the send
    // thread is still inside onHidSendCompleted: the reply must start a receive, not be dropped.
    m_engine.setMessageHandler (
        [this] (const Engine::Message& m)
        { m_engine.sendMessage ((std::uint8_t) (m.command | 0x80), pattern (2000, 3)); });

    // Atomic because the send thread writes it inside the callback while the test thread reads it.
    std::atomic<bool> receiveSeenDuringCompletion{false};
    // Holds the send thread inside the callback until the receive has started or 3 s have passed.
    // If the reply were dropped, the wait would run out and the flag would stay false. Sending is
    // still refused during this same callback, so the two directions are released at different
    // moments.
    m_listener.m_onSendCompleted = [&] (HidDeviceManager::eResult)
    { receiveSeenDuringCompletion = m_listener.waitOnThreadFor (Ev::kRecvStarted, 1, 3000); };

    EXPECT_EQ (sendAndWait (0x01, pattern (10)), HidDeviceManager::kSuccess);
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_TRUE (receiveSeenDuringCompletion.load());

    const auto done = m_listener.last (Ev::kRecvCompleted);
    EXPECT_EQ (done.result, HidDeviceManager::kSuccess);
    // The handler sets the top bit of the command: 0x01 comes back as 0x81.
    EXPECT_EQ (done.command, 0x81);
    EXPECT_EQ (done.payload, pattern (2000, 3));
    m_listener.m_onSendCompleted = nullptr;
    m_engine.setMessageHandler (nullptr);
}

TEST_F (HidRecv, AMessageSentRightAfterTheFinalAnswerToTheLastIsTaken)
{
    // The instrument sends its next message as soon as it has the application's final 0xAE,
    // while the receive thread is still reporting the first one to the listener.
    struct Case
    {
        const char* name;
        int listenerMs; // how long the listener takes over each completion
        int rounds;
        size_t firstSize;
    };

    const Case cases[] = {
        {"listener returns at once", 0, 40, 10},
        {"listener takes 2 ms", 2, 10, 10},
        {"one-byte messages back to back", 0, 200, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m_listener.clear();
        m_listener.m_onRecvCompleted = [&c] (HidDeviceManager::eResult)
        {
            if (c.listenerMs > 0)
                juce::Thread::sleep (c.listenerMs);
        };

        for (int round = 0; round < c.rounds; ++round)
        {
            SCOPED_TRACE (round);
            m_engine.sendMessage (0x30, pattern (c.firstSize, round));
            ASSERT_EQ (m_engine.waitForSendCompleted (3000), Engine::SendOutcome::kAccepted);
            m_engine.sendMessage (0x31, pattern (1, round + 1));
            ASSERT_EQ (m_engine.waitForSendCompleted (3000), Engine::SendOutcome::kAccepted);
            ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted, 2 * (round + 1), 3000));
        }

        ASSERT_TRUE (waitIdle());
        const auto done = m_listener.events (Ev::kRecvCompleted);
        ASSERT_EQ (done.size(), (size_t)(2 * c.rounds));

        for (size_t i = 0; i < done.size(); ++i)
        {
            EXPECT_EQ (done[i].result, HidDeviceManager::kSuccess);
            EXPECT_EQ (done[i].command, i % 2 == 0 ? 0x30 : 0x31);
        }
    }

    m_listener.m_onRecvCompleted = nullptr;
}

TEST_F (HidRecv, AHeaderInTheMiddleOfATransferIsRefusedWhereTheInstrumentSeesIt)
{
    DebugLines lines;
    m_bus->takeOutputReports();
    inject (header (0x50, 3000, 0));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvStarted));
    inject (header (0x51, 10, 0));

    ASSERT_TRUE (lines.waitFor ("HidDevRcvThrd: header 0x51 refused, 0x50 is being received"));
    ASSERT_TRUE (m_bus->waitForOutputReports (2)); // the 0xA8 to the first header, the refusal
    bool refusalSent = false;

    for (const auto& r : m_bus->takeOutputReports())
    {
        const auto* bytes = static_cast<const std::uint8_t*> (r.data.getData());
        refusalSent = refusalSent ||
                      (r.data.getSize() >= 3 && bytes[0] == HidFrame::kError && bytes[1] == 0x51);
    }

    EXPECT_TRUE (refusalSent);
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kDataRecvTimeout);
}

TEST_F (HidRecv, AHeaderThatArrivesWhileTheStartIsAnnouncedDoesNotReplaceTheOneBeingOpened)
{
    // The instrument's next header can arrive while the listener still hears that a transfer
    // starts: the transfer must open with the header that started it, and refuse the newcomer.
    DebugLines lines;
    m_bus->takeOutputReports();
    bool injected = false;
    m_listener.m_onRecvStarted = [&]
    {
        if (!injected)
        {
            injected = true;
            inject (header (0x51, 10, 0));
        }
    };
    inject (header (0x50, 3000, 0));

    ASSERT_TRUE (lines.waitFor ("HidDevRcvThrd: header 0x51 refused, 0x50 is being received"));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).command, 0x50);
    m_listener.m_onRecvStarted = nullptr;
}

TEST_F (HidRecv, ATransferThatOpensWithoutAHeaderReportsNoCommandByte)
{
    // The last transfer's command byte must not be passed on as this one's.
    m_engine.sendMessage (0x50, pattern (100));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    ASSERT_TRUE (waitIdle());
    inject (packet (0xA1, 0x50, 1));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted, 2));
    const auto done = m_listener.last (Ev::kRecvCompleted);
    EXPECT_EQ (done.result, HidDeviceManager::kInvalidHeader);
    EXPECT_EQ (done.command, HidDeviceRecvThread::kUnknownCommand);
}

TEST_F (HidRecv, AnAnswerDueWhileNoDeviceIsOpenEndsTheTransfer)
{
    // The device input goes away between a data packet and its answer: the answer that was never
    // sent ends the transfer, whether it is an 0xA9 or the final one.
    struct Case
    {
        const char* name;
        std::uint32_t length;
    };

    const Case cases[] = {{"0xA9 due", 2000}, {"final answer due", 10}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m_listener.clear();
        const int written = m_bus->getNumOutputReports();
        inject (header (0x50, c.length, 0));
        ASSERT_TRUE (m_bus->waitForOutputReports (written + 1)); // the 0xA8

        auto& lock = m_transport->getTransportLock();
        pelora::HidInput* input = nullptr;
        {
            // The packet is routed and the input closed under one hold of the lock, so the
            // receive thread, woken by the packet, finds no input when it answers.
            const juce::ScopedLock sl (lock);
            input = m_transport->m_pHidInput;
            auto data = packet (0xA1, 0x50, 1);
            m_transport->handleIncomingHidMessage (input, data.data(), (int)data.size());
            m_transport->m_pHidInput = nullptr;
        }

        ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
        EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kAckWriteFailed);
        ASSERT_TRUE (waitIdle());

        const juce::ScopedLock sl (lock);
        m_transport->m_pHidInput = input;
    }
}

// The engine echoes each message, so one round covers a send and a receive. Forty rounds on the
// same transport would bring out a lost or doubled event.
TEST_F (HidRecv, ManyExchangesInARowStayInStep)
{
    m_engine.setMessageHandler ([this] (const Engine::Message& m)
                                { m_engine.sendMessage (m.command, m.payload); });

    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        // Gives sizes from 0 to 4844 bytes, that is up to five packets: i = 28 gives 4844, and i =
        // 29 wraps from 5017 to 17. Only i = 0 is empty. Using i as the seed makes a reply left
        // over from another round fail the comparison.
        const auto payload = pattern ((size_t)(i * 173) % 5000, i);
        ASSERT_EQ (sendAndWait ((unsigned char)i, payload), HidDeviceManager::kSuccess);
        // The listener isn't cleared between rounds, so the total must grow by one per round; the
        // refused empty reply counts too.
        ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted, i + 1));
        // Without this wait the next sendData could still be refused because of the receive.
        ASSERT_TRUE (waitIdle());
        const auto done = m_listener.last (Ev::kRecvCompleted);

        if (payload.getSize() == 0)
        {
            // The instrument's empty reply is a header with length 0, which is no valid header.
            EXPECT_EQ (done.result, HidDeviceManager::kInvalidHeader);
            continue;
        }

        EXPECT_EQ (done.result, HidDeviceManager::kSuccess);
        EXPECT_EQ (done.command, (unsigned char)i);
        EXPECT_EQ (done.payload, payload);
    }

    m_engine.setMessageHandler (nullptr);
}

//==============================================================================
class HidUnplug : public TransportFixture
{
protected:
    // Long waits: only the disconnect can end the transfers in time.
    void SetUp() override { startTransport (60000); }
};

// Brings a transfer to a given stage, pulls the plug and expects a prompt end, then plugs in again
// and sends. The result depends on the stage: a send waiting for its header answer ends with
// kHeaderAckTimeout, one waiting for a data answer with kDataWriteFailed, and a receive with
// kCancelled.
TEST_F (HidUnplug, AnUnplugEndsBothDirectionsAtOnceAndTheNextPlugIsUsable)
{
    struct Case
    {
        const char* name;
        // Returns once the expected reports are out, so that the unplug hits the transfer while it
        // is waiting and not before it has begun.
        std::function<void (HidUnplug&)> start;
        Ev::Kind completion;
        HidDeviceManager::eResult expected;
    };

    const Case cases[] = {
        {"waiting for 0xA8",
         [] (HidUnplug& t)
         {
             Engine::Knobs k;
             k.neverAckHeader = true;
             t.m_engine.setKnobs (k);
             auto p = pattern (4096);
             EXPECT_EQ (t.m_transport->sendData (0x03, p), HidDeviceManager::kSendAccepted);
             EXPECT_TRUE (t.m_bus->waitForOutputReports (1));
         },
         Ev::kSendCompleted, HidDeviceManager::kHeaderAckTimeout},
        {"waiting for a data answer",
         [] (HidUnplug& t)
         {
             Engine::Knobs k;
             // The header and the first data packet make two reports: the engine answers the first
             // and leaves the second unanswered.
             k.silenceAfterReceived = 2;
             t.m_engine.setKnobs (k);
             auto p = pattern (4096);
             EXPECT_EQ (t.m_transport->sendData (0x03, p), HidDeviceManager::kSendAccepted);
             EXPECT_TRUE (t.m_bus->waitForOutputReports (2));
         },
         Ev::kSendCompleted, HidDeviceManager::kDataWriteFailed},
        {"receiving",
         [] (HidUnplug& t)
         {
             t.inject (header (0x50, 3000, 0));
             EXPECT_TRUE (t.m_bus->waitForOutputReports (1)); // the 0xA8 is out
         },
         Ev::kRecvCompleted, HidDeviceManager::kCancelled},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m_listener.clear();
        m_engine.reset();
        // The message sent at the end of the previous case leaves reports on the bus; if they
        // stayed, the waits inside start would be satisfied too early.
        m_bus->takeOutputReports();
        c.start (*this);

        const auto started = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (unplugNow (1));
        ASSERT_TRUE (m_listener.waitFor (c.completion, 1, 5000));
        ASSERT_TRUE (waitIdle (2000));
        // The waits are set to 60000, so finishing below 5000 ms shows that the disconnect ended
        // the transfer. The unsigned subtraction stays right when the counter wraps.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
        EXPECT_EQ (m_listener.last (c.completion).result, c.expected);

        // Plug it in again: connected anew, and a message goes through.
        m_engine.setKnobs ({});
        m_engine.reset();
        // Plugging in yields a new device handle, which m_link needs before the engine can answer
        // on it.
        m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
        m_link.setDevice (m_device);
        m_listener.clear();
        ASSERT_TRUE (connectNow (1));
        // A complete message proves more than the connection does: no status of the broken
        // transfer may still block the send direction.
        EXPECT_EQ (sendAndWait (0x00, pattern (100)), HidDeviceManager::kSuccess);
    }
}

//==============================================================================
class HidBothWays : public TransportFixture
{
protected:
    // A transfer that has to wait this long for an answer ends with an error, and the test accepts
    // nothing but kSuccess.
    void SetUp() override { startTransport (2000); }
};

TEST_F (HidBothWays, MessagesInBothDirectionsAtOnceAreNeitherLostNorInterleaved)
{
    // The application sends as fast as the link lets it while the instrument keeps sending
    // messages of its own: every accepted message ends exactly once and successfully, every
    // receive starts while the send direction is free, and the instrument gets whole messages.
    constexpr int kMessages = 60;
    std::atomic<int> overlaps{0};

    struct Guard : public RecordingListener
    {
        HidDeviceManager* transport = nullptr;
        std::atomic<int>* overlaps = nullptr;

        void onHidRecvStarted() override
        {
            const auto& send = *transport->m_pSendThread;

            if (send.m_status.load() != HidDeviceSendThread::kDoNothing && !send.m_finished.load())
                ++*overlaps;

            RecordingListener::onHidRecvStarted();
        }
    } guard;

    guard.transport = m_transport.get();
    guard.overlaps = &overlaps;
    m_transport->setListener (&guard);

    std::atomic<bool> stop{false};
    std::thread instrumentSide (
        [&]
        {
            for (int i = 0; i < kMessages && !stop.load(); ++i)
            {
                m_engine.sendMessage ((std::uint8_t) (0x40 + (i & 0x0F)), pattern (1500, i));
                auto lastSent = juce::Time::getMillisecondCounter();

                for (;;)
                {
                    if (stop.load())
                        return;

                    const auto outcome = m_engine.getSendOutcome();

                    if (outcome == Engine::SendOutcome::kAccepted ||
                        outcome == Engine::SendOutcome::kRejected)
                        break;

                    // A header that arrived while the application was sending was refused: send
                    // it again, at most once per 3 ms, as the instrument's reports are paced by
                    // the link. (Sent without pause, the copies would pile up in front of the
                    // answers to the application's own message faster than they are delivered.)
                    if (juce::Time::getMillisecondCounter() - lastSent > 3 &&
                        m_engine.resendHeaderIfUnanswered())
                        lastSent = juce::Time::getMillisecondCounter();

                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
            }
        });

    int accepted = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (accepted < kMessages && juce::Time::getMillisecondCounter() < deadline)
    {
        auto payload = pattern (2500, accepted);

        if (m_transport->sendData ((unsigned char)accepted, payload) ==
            HidDeviceManager::kSendAccepted)
        {
            ++accepted;
            guard.waitOnThreadFor (Ev::kSendCompleted, accepted, 10000);
            std::this_thread::sleep_for (
                std::chrono::microseconds (accepted % 3 == 0 ? 1500 : 100));
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    stop = true;
    instrumentSide.join();
    ASSERT_TRUE (waitIdle());
    m_transport->setListener (&m_listener);

    EXPECT_EQ (accepted, kMessages);
    const auto sends = guard.events (Ev::kSendCompleted);
    EXPECT_EQ ((int)sends.size(), accepted);

    for (const auto& e : sends)
        EXPECT_EQ (e.result, HidDeviceManager::kSuccess);

    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_GT (guard.count (Ev::kRecvCompleted), 0);

    for (const auto& e : guard.events (Ev::kRecvCompleted))
        EXPECT_EQ (e.result, HidDeviceManager::kSuccess)
            << (int)e.command << " " << e.payload.getSize();

    const auto received = m_engine.takeReceived();
    EXPECT_EQ ((int)received.size(), accepted);

    for (size_t i = 0; i < received.size(); ++i)
    {
        EXPECT_TRUE (received[i].crcMatched);
        EXPECT_TRUE (sameBytes (received[i].payload, pattern (2500, (int)i)));
    }
}

TEST_F (HidRecv, SlowOrRepeatingInstrumentsStillGetThrough)
{
    struct Case
    {
        const char* name;
        Engine::Knobs knobs;
    };

    Engine::Knobs repeating;
    repeating.repeatEachReport = 3; // the layer drops the identical copies
    Engine::Knobs slow;
    // 4096 bytes need six answers, one for the header and five for data, so the delays add up to
    // about 90 ms without any single wait being long.
    slow.replyDelayMs = 15;

    const Case cases[] = {{"every report three times", repeating}, {"15 ms per answer", slow}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m_engine.reset();
        m_engine.setKnobs (c.knobs);
        m_listener.clear();

        EXPECT_EQ (sendAndWait (0x05, pattern (4096)), HidDeviceManager::kSuccess);
        ASSERT_TRUE (m_engine.waitForReceived (1, 3000));
        EXPECT_TRUE (sameBytes (m_engine.takeReceived()[0].payload, pattern (4096)));

        m_engine.sendMessage (0x85, pattern (3000, 5));
        ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
        EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kSuccess);
        EXPECT_TRUE (sameBytes (m_listener.last (Ev::kRecvCompleted).payload, pattern (3000, 5)));
        // With repeated reports the header arrives three times; the copies must not open a second
        // receive.
        EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 1);
        ASSERT_TRUE (waitIdle());
    }
}

TEST_F (HidUnplug, AnInstrumentUnpluggedWhileSendingEndsTheReceiveAtTheNextPoll)
{
    Engine::Knobs knobs;
    // 5000 bytes would take five data packets, so the receive is left waiting for the third.
    knobs.unplugAfterSent = 3; // header and two data packets, then the cable is pulled
    m_engine.setKnobs (knobs);

    m_engine.sendMessage (0x83, pattern (5000));
    // The engine pulls the device by itself, so the test first waits until the bus has lost it and
    // then lets the transport notice.
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return !m_bus->isPlugged (m_device); }));
    ASSERT_TRUE (unplugNow());
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    // kCancelled and not kDataRecvTimeout: with the 60000 waits of this fixture the timeout is far
    // off.
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kCancelled);
    EXPECT_TRUE (waitIdle());
}

//==============================================================================
class HidShutdown : public TransportFixture
{
protected:
    void SetUp() override {}
};

TEST_F (HidShutdown, ATransferThreadInsideItsListenerIsWaitedForNeverStoppedByForce)
{
    // The stop wait is short; the listener holds the receive thread far longer than the wait and
    // the framework's forced stop would allow. The destructor must wait for it, whatever it takes.
    pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (m_bus));
    m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
    m_link.setDevice (m_device);
    m_link.attach (m_engine);

    HidDeviceManager::Settings settings;
    settings.vendorId = kVendorId;
    settings.productId = kProductId;
    settings.waitMs = kShortWaitMs;
    settings.stopWaitMs = 50;
    m_transport = std::make_unique<HidDeviceManager> (settings);
    m_transport->setListener (&m_listener);
    ASSERT_TRUE (connectNow());

    std::atomic<bool> inside{false}, returned{false};
    m_listener.m_onRecvCompleted = [&] (HidDeviceManager::eResult)
    {
        inside = true;
        juce::Thread::sleep (1500);
        returned = true;
    };

    m_engine.sendMessage (0x30, pattern (10));
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return inside.load(); }, 3000));

    DebugLines lines;
    // The process's overdue-stop handler (which ends a process that is shutting down) hears of it.
    juce::StringArray overdue;
    std::mutex overdueLock;
    infra::ThreadTools::setOverdueStopHandler (
        [&] (const juce::String& name, const juce::String& owner)
        {
            const std::lock_guard<std::mutex> l (overdueLock);
            overdue.add (name + " / " + owner);
        });
    m_transport = nullptr;
    infra::ThreadTools::setOverdueStopHandler ({});
    EXPECT_TRUE (returned.load());
    EXPECT_TRUE (lines.contains ("void HidDeviceTransferThread::shutdown() - HidDevRcvThrd"))
        << lines.take().joinIntoString ("\n");
    EXPECT_TRUE (overdue.contains ("HidDevRcvThrd / HidDeviceTransferThread::shutdown"))
        << overdue.joinIntoString (", ");
    m_listener.m_onRecvCompleted = nullptr;
}
