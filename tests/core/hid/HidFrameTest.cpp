// The transfer frame: CRC-16/XMODEM, payload splitting and the byte layout of every packet, as
// the transport actually writes them (captured from the simulated device).
#include "HidTestSupport.h"

#include "hid/HidFrame.h"
#include "infra/CrcTools.h"

using namespace hidtest;

TEST (HidFrame, CrcIsXmodem)
{
    struct Case
    {
        const char* text;
        std::uint16_t crc;
    };

    // 0x31C3 is the standard check value of this CRC for "123456789". The start value is 0, so
    // empty input gives 0.
    const Case cases[] = {{"123456789", 0x31C3}, {"", 0x0000}, {"A", 0x58E5}, {"\x00", 0x0000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto length = (std::uint32_t)std::strlen (c.text);
        EXPECT_EQ (HidFrame::calcCRC16 (reinterpret_cast<const std::uint8_t*> (c.text), length),
                   c.crc);
        // The frame code and the general CRC tool must agree, so a change to one of them alone
        // fails here.
        EXPECT_EQ (HidFrame::calcCRC16 (reinterpret_cast<const std::uint8_t*> (c.text), length),
                   infra::CrcTools::crc16Xmodem (c.text, length));
    }

    // A null pointer gives 0 whatever the length says, without reading anything.
    EXPECT_EQ (HidFrame::calcCRC16 (nullptr, 10), 0);
}

TEST (HidFrame, HeaderBytesAreExact)
{
    std::uint8_t report[1024];
    // The fill value makes sure that the zeros checked below were written by buildHeader() and
    // were not there before.
    std::memset (report, 0xCC, sizeof (report));
    HidFrame::buildHeader (report, 0x53, 0x01020304, 0xBEEF);

    // Type, command, a 16-bit sequence number of 0, then the 32-bit length and 16-bit CRC, both
    // low byte first: 0x01020304 becomes 04 03 02 01 and 0xBEEF becomes EF BE.
    const std::uint8_t expected[] = {0xA0, 0x53, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE};
    EXPECT_EQ (std::memcmp (report, expected, sizeof (expected)), 0);

    for (int i = 10; i < 1024; ++i)
        ASSERT_EQ (report[i], 0) << i;
}

//==============================================================================
class HidFrameOnTheWire : public TransportFixture
{
};

TEST_F (HidFrameOnTheWire, PayloadsAreSplitIntoFullPacketsAndAZeroPaddedLastOne)
{
    struct Case
    {
        size_t size;
        int packets;
        int lastUseful;
    };

    // A packet carries 1020 bytes, 1024 less the four bytes in front. So 1021 needs a second
    // packet with one byte, and 5000 is 4 * 1020 + 920, five packets. An empty payload still sends
    // one data packet, all padding.
    const Case cases[] = {{0, 1, 0},    {1, 1, 1},     {1020, 1, 1020},
                          {1021, 2, 1}, {4096, 5, 16}, {5000, 5, 920}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int)c.size);
        // Drops what earlier rounds wrote, so that the reports counted below belong to this
        // payload.
        m_bus->takeOutputReports();
        // The size is also the seed, so data left over from another round would not match.
        const auto payload = pattern (c.size, (int)c.size);

        ASSERT_EQ (sendAndWait (0x05, payload), HidDeviceManager::kSuccess);
        EXPECT_EQ (m_transport->getSendProgress(), 1.0);

        const auto reports = m_bus->takeOutputReports();
        // One header report comes before the data packets.
        ASSERT_EQ ((int)reports.size(), 1 + c.packets);

        for (const auto& r : reports)
        {
            EXPECT_EQ (r.reportId, 0);
            ASSERT_EQ (r.data.getSize(), 1024u);
        }

        const auto* h = static_cast<const std::uint8_t*> (reports[0].data.getData());
        EXPECT_EQ (h[0], 0xA0);
        EXPECT_EQ (h[1], 0x05);
        EXPECT_EQ (HidFrame::readU16 (h + 2), 0);
        // The header carries the real payload length, which is how a receiver can tell payload
        // from padding in the last packet.
        EXPECT_EQ (HidFrame::readU32 (h + 4), (std::uint32_t)c.size);
        EXPECT_EQ (HidFrame::readU16 (h + 8),
                   HidFrame::calcCRC16 (static_cast<const std::uint8_t*> (payload.getData()),
                                        (std::uint32_t)c.size));

        juce::MemoryBlock reassembled;

        for (int p = 1; p <= c.packets; ++p)
        {
            const auto* d = static_cast<const std::uint8_t*> (reports[(size_t)p].data.getData());
            EXPECT_EQ (d[0], 0xA1);
            EXPECT_EQ (d[1], 0x05);
            // Data packets count from 1, as the header took sequence number 0.
            EXPECT_EQ (HidFrame::readU16 (d + 2), p);
            const int useful = p == c.packets ? c.lastUseful : 1020;
            reassembled.append (d + 4, (size_t)useful);

            for (int i = 4 + useful; i < 1024; ++i)
                ASSERT_EQ (d[i], 0) << "packet " << p << " byte " << i;
        }

        // sameBytes() is needed for the round with no payload, where both blocks are empty.
        EXPECT_TRUE (sameBytes (reassembled, payload));
    }
}

TEST_F (HidFrameOnTheWire, AnswersCarryTheCommandAndTheAnsweredSequenceNumber)
{
    // Switched on before the message goes out, so the answer to the header is recorded too.
    m_engine.setRecordReports (true);
    const auto payload = pattern (5000);
    m_engine.sendMessage (0x83, payload);

    ASSERT_TRUE (m_listener.waitFor (Ev::kRecvCompleted));
    // The listener event covers the host side; this waits until the engine has seen the last
    // answer, so the recording is complete.
    EXPECT_EQ (m_engine.waitForSendCompleted (5000),
               instrument::InstrumentFrameEngine::SendOutcome::kAccepted);

    const auto done = m_listener.last (Ev::kRecvCompleted);
    EXPECT_EQ (done.result, HidDeviceManager::kSuccess);
    EXPECT_EQ (done.command, 0x83);
    EXPECT_EQ (done.payload, payload);
    EXPECT_EQ (m_transport->getRecvProgress(), 1.0);

    const auto answers = m_engine.takeRecordedReports();
    // The header is answered with 0xA8, data packets with 0xA9 and the last one with 0xAE. 5000
    // bytes make five data packets, so six answers in all.
    const std::uint8_t types[] = {0xA8, 0xA9, 0xA9, 0xA9, 0xA9, 0xAE};
    ASSERT_EQ (answers.size(), std::size (types));

    for (size_t i = 0; i < answers.size(); ++i)
    {
        SCOPED_TRACE ((int)i);
        const auto* a = static_cast<const std::uint8_t*> (answers[i].getData());
        EXPECT_EQ (a[0], types[i]);
        EXPECT_EQ (a[1], 0x83);
        // Each answer repeats the number of the packet it answers: 0 for the header, then 1 to 5.
        EXPECT_EQ (HidFrame::readU16 (a + 2), i);

        for (int b = 4; b < 1024; ++b)
            ASSERT_EQ (a[b], 0);
    }
}
