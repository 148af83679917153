// Routing of incoming reports and the checks of sendData, with their exact debug lines.
#include "HidTestSupport.h"

using namespace hidtest;
using Engine = instrument::InstrumentFrameEngine;

class HidRouting : public TransportFixture
{
public:
    // Takes the transport lock for the read alone, so the result is a snapshot that holds while
    // the instrument stays connected.
    pelora::HidInput* openInput()
    {
        const juce::ScopedLock sl (m_transport->getTransportLock());
        return m_transport->m_pHidInput;
    }
};

// Calls the handler directly, because the device layer already ignores reports of the wrong length
// and they would not get this far through the bus.
TEST_F (HidRouting, ReportsThatFitNoDirectionAreDroppedWithTheirLine)
{
    struct Case
    {
        const char* name;
        bool otherSource;
        bool nullData;
        int length;
        std::uint8_t type;
        const char* line;
    };

    // Each case breaks one condition and leaves the others valid, so the line names the check that
    // stopped it. 1023 and 1025 enclose the one accepted length.
    const Case cases[] = {
        {"another input", true, false, 1024, 0xA0, "source != m_pHidInput"},
        {"no data", false, true, 1024, 0xA0, "data == nullptr"},
        {"1023 bytes", false, false, 1023, 0xA0, "kReadLength(1024) != length(1023)"},
        {"1025 bytes", false, false, 1025, 0xA0, "kReadLength(1024) != length(1025)"},
        {"unknown type", false, false, 1024, 0x55, "CmdErr(0x55))"},
        {"type zero", false, false, 1024, 0x00, "CmdErr(0x00))"},
    };

    // Serves as a different address of the right type; its methods do nothing.
    struct OtherInput : public pelora::HidInput
    {
        OtherInput() : HidInput ("other") {}
        int writeHidMessage (void*, int) override { return 0; }
        void start() override {}
        void stop() override {}
        int getInputSize() override { return 1024; }
        int getOutputSize() override { return 1024; }
        void getDeviceNotification (pelora::DeviceNotification&) override {}
    } other;

    // Longer than a report, so the 1025-byte case still points at memory that exists.
    std::vector<std::uint8_t> report (1100, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DebugLines lines;
        report[0] = c.type;
        m_transport->handleIncomingHidMessage (c.otherSource ? &other : openInput(),
                                               c.nullData ? nullptr : report.data(), c.length);
        EXPECT_EQ (lines.contains (c.line), true);
        // A dropped report must not wake the receive thread. The wait after the loop catches a
        // start event that comes late.
        EXPECT_EQ (m_transport->m_pRecvThread->m_status.load(), HidDeviceRecvThread::kDoNothing);
    }

    morlaine::test::pumpMessagesFor (50);
    EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 0);
}

TEST_F (HidRouting, InstrumentMessagesWhileSendingAreDropped)
{
    Engine::Knobs knobs;
    // Without an answer to its header the sender stays in status 2 until its wait runs out, which
    // leaves time for the injections.
    knobs.neverAckHeader = true;
    m_engine.setKnobs (knobs);

    auto payload = pattern (100);
    ASSERT_EQ (m_transport->sendData (0x01, payload), HidDeviceManager::kSendAccepted);
    // One report out means that the header is written and the sender is waiting for its answer.
    ASSERT_TRUE (m_bus->waitForOutputReports (1));

    DebugLines lines;
    inject (header (0x50, 10, 0));
    inject (packet (0xA1, 0x50, 1));
    EXPECT_TRUE (lines.contains ("Send Thread State Err(Cmd:0xa0 / SendThreadStatus:2)"));
    EXPECT_TRUE (lines.contains ("Send Thread State Err(Cmd:0xa1 / SendThreadStatus:2)"));

    // The send ends by its own timeout, so the dropped messages neither ended it early nor counted
    // as an answer.
    ASSERT_TRUE (m_listener.waitFor (Ev::kSendCompleted));
    EXPECT_EQ (m_listener.last (Ev::kSendCompleted).result, HidDeviceManager::kHeaderAckTimeout);
    EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 0);
}

TEST_F (HidRouting, AHeaderThatCollidesWithAMessageBeingSentIsRefusedWhereTheInstrumentSeesIt)
{
    Engine::Knobs knobs;
    knobs.neverAckHeader = true;
    m_engine.setKnobs (knobs);

    auto payload = pattern (100);
    ASSERT_EQ (m_transport->sendData (0x01, payload), HidDeviceManager::kSendAccepted);
    ASSERT_TRUE (m_bus->waitForOutputReports (1));
    m_bus->takeOutputReports();

    inject (header (0x52, 10, 0));
    ASSERT_TRUE (m_bus->waitForOutputReports (1));
    const auto written = m_bus->takeOutputReports();
    ASSERT_EQ (written.size(), 1u);
    const auto* bytes = static_cast<const std::uint8_t*> (written[0].data.getData());
    EXPECT_EQ (written[0].data.getSize(), 1024u);
    EXPECT_EQ (bytes[0], HidFrame::kError);
    EXPECT_EQ (bytes[1], 0x52);
    EXPECT_EQ (HidFrame::readU16 (bytes + 2), 0);

    ASSERT_TRUE (m_listener.waitFor (Ev::kSendCompleted));
    EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 0);
}

// A data packet also starts the receive thread when idle; the header check comes after that, so
// the listener sees a start followed by a failed end with an empty payload.
TEST_F (HidRouting, ADataPacketWhileIdleStartsAReceiveThatEndsAsInvalidHeader)
{
    inject (packet (0xA1, 0x50, 1));
    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    EXPECT_EQ (m_listener.count (Ev::kRecvStarted), 1);
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).result, HidDeviceManager::kInvalidHeader);
    EXPECT_EQ (m_listener.last (Ev::kRecvCompleted).payload.getSize(), 0u);
}

TEST_F (HidRouting, StrayAnswersWhileIdleChangeNothing)
{
    inject (packet (0xAE));
    inject (packet (0xA9));
    EXPECT_TRUE (waitIdle());
    // The count of one shows that the stray answers caused no completion of their own and did not
    // upset the next transfer.
    EXPECT_EQ (sendAndWait (0x00, pattern (10)), HidDeviceManager::kSuccess);
    EXPECT_EQ (m_listener.count (Ev::kSendCompleted), 1);
}

//==============================================================================
TEST_F (HidRouting, SendDataTellsWhyItRefusesAMessage)
{
    struct Case
    {
        const char* name;
        // Brings the transport into the state that sendData() must refuse. It gets the fixture as
        // an argument, so the lambdas capture nothing.
        std::function<void (HidRouting&)> arrange;
        HidDeviceManager::eSendDataResult expected;
        const char* line;
    };

    // The unplugged case has to stay last, since nothing in the loop plugs the instrument in
    // again.
    const Case cases[] = {
        {"no listener", [] (HidRouting& t) { t.m_transport->setListener (nullptr); },
         HidDeviceManager::kSendRefusedNoListener, "m_pListener == nullptr"},
        {"waiting for 0xA8",
         [] (HidRouting& t)
         {
             Engine::Knobs k;
             k.neverAckHeader = true;
             t.m_engine.setKnobs (k);
             auto p = pattern (10);
             EXPECT_EQ (t.m_transport->sendData (0x01, p), HidDeviceManager::kSendAccepted);
             EXPECT_TRUE (t.m_bus->waitForOutputReports (1));
         },
         HidDeviceManager::kSendRefusedSendBusy, "Send Status(kStartDataSending(2)) != kDoNothing"},
        {"in the data phase",
         [] (HidRouting& t)
         {
             Engine::Knobs k;
             // 3000 bytes need a header and three data packets. With the engine silent after two,
             // the sender is left waiting in the data phase, and the three reports awaited below
             // are the header and those two packets.
             k.silenceAfterReceived = 2;
             t.m_engine.setKnobs (k);
             auto p = pattern (3000);
             EXPECT_EQ (t.m_transport->sendData (0x01, p), HidDeviceManager::kSendAccepted);
             EXPECT_TRUE (t.m_bus->waitForOutputReports (3));
         },
         HidDeviceManager::kSendRefusedSendBusy, "Send Status(kDataSending(3)) != kDoNothing"},
        {"receiving",
         [] (HidRouting& t)
         {
             // Announces ten bytes that never follow, so the receiver stays busy until its wait
             // runs out.
             t.inject (header (0x50, 10, 0));
             EXPECT_TRUE (t.m_listener.waitFor (Ev::kRecvStarted));
         },
         HidDeviceManager::kSendRefusedRecvBusy, "Recv Status(kStartDataRecving(1)) != kDoNothing"},
        {"no instrument", [] (HidRouting& t) { EXPECT_TRUE (t.unplugNow()); },
         HidDeviceManager::kSendRefusedNoDevice, "m_pHidInput == nullptr"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m_engine.reset();
        // Old reports must go first, or waitForOutputReports() in the arranging step could be
        // satisfied by an earlier case.
        m_bus->takeOutputReports();
        c.arrange (*this);

        // Created after the arranging step, so that the exact comparison below sees the refusal's
        // line and none from the set-up.
        DebugLines lines;
        auto payload = pattern (8);
        EXPECT_EQ (m_transport->sendData (0x02, payload), c.expected);
        EXPECT_EQ (lines.take(), juce::StringArray (c.line));

        // Let whatever was running end before the next case.
        m_transport->setListener (&m_listener);
        // Back to normal answers, then wait until the arranged transfer has ended, as a busy
        // direction would change the reason for the next refusal. The events it left are cleared
        // last.
        m_engine.setKnobs ({});
        EXPECT_TRUE (waitIdle (3000));
        m_listener.clear();
    }
}

TEST_F (HidRouting, APayloadBeyondSixteenBitSequenceNumbersIsRefused)
{
    juce::MemoryBlock huge;
    // One byte over the limit. The contents are left unset, as the length alone decides.
    huge.setSize ((size_t)HidFrame::kMaxSendPayloadLength + 1);
    DebugLines lines;
    EXPECT_EQ (m_transport->sendData (0x02, huge), HidDeviceManager::kSendRefusedTooLong);
    // The refusal comes before the send thread is put to work, so its status stays idle.
    EXPECT_EQ (m_transport->m_pSendThread->m_status.load(), HidDeviceSendThread::kDoNothing);
}

TEST_F (HidRouting, WithoutAListenerAFinishedTransferOnlyWritesALine)
{
    Engine::Knobs knobs;
    // The delay leaves time to remove the listener after sendData() has accepted the message;
    // sendData() itself refuses when there is none.
    knobs.replyDelayMs = 30;
    m_engine.setKnobs (knobs);

    DebugLines lines;
    auto payload = pattern (10);
    ASSERT_EQ (m_transport->sendData (0x01, payload), HidDeviceManager::kSendAccepted);
    m_transport->setListener (nullptr);

    ASSERT_TRUE (lines.waitFor ("m_pHidDevMgr->m_pListene == nullptr"));
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (m_listener.count (Ev::kSendCompleted), 0);

    // A normal send afterwards shows that the missing listener did not leave the transport stuck.
    m_transport->setListener (&m_listener);
    m_engine.setKnobs ({});
    EXPECT_EQ (sendAndWait (0x01, pattern (10)), HidDeviceManager::kSuccess);
}
