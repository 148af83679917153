/*
 * Builds 32-byte device log records by hand and checks what LogSender makes of them. record() and
 * counting() make single records, block() lays them out in a zero-filled log block, and strsOf()
 * and valuesOf() copy a decoded entry into containers that can be compared. The table test decodes
 * one record at a time, the next two check where parsing a block ends, and the last sends random
 * bytes through to the SaveLogThread queue. That queue and the session id are static state, so the
 * last test resets both when it is done.
 */
#include "common/TestSupport.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Record = std::array<std::uint8_t, 32>;

// A record with the header and payload bytes from offset 5 on.
Record record (int kind, int error, int type, std::initializer_list<int> payload = {},
               int version = 7)
{
    // Zeroing all 32 bytes means that payload bytes a case leaves out read as 0. The payload may
    // hold at most 27 values, for offsets 5 to 31.
    Record r{};
    r[0] = (std::uint8_t)kind;
    r[1] = (std::uint8_t)version;
    r[2] = (std::uint8_t)error;
    r[3] = (std::uint8_t)type;
    // The nonzero filler exposes a decoder that starts one byte early: kind 13 with payload 7
    // would then give "238" instead of "7".
    r[4] = 0xEE; // unused byte
    int k = 5;
    for (auto b : payload)
        r[(size_t)k++] = (std::uint8_t)b;
    return r;
}

// Payload bytes 5..31 counting up from a start value.
Record counting (int kind, int error, int type, int start)
{
    auto r = record (kind, error, type);
    // Neighbouring bytes differ, so a list that starts or ends at the wrong offset shows up.
    // Values wrap at 256: with start 0xF0, byte 5 is 0xF0 and byte 31 is 0x0A.
    for (int k = 5; k < 32; ++k)
        r[(size_t)k] = (std::uint8_t) (start + k - 5);
    return r;
}

juce::MemoryBlock block (std::initializer_list<Record> records)
{
    // The zero fill also ends the log, since the first unused record has kind 0, where parsing
    // stops.
    juce::MemoryBlock b (LogSender::kDeviceLogSize, true);
    size_t offset = 0;
    for (const auto& r : records)
    {
        b.copyFrom (r.data(), (int)offset, r.size());
        offset += r.size();
    }
    return b;
}

juce::StringArray strsOf (const LogEntry& e)
{
    juce::StringArray s;
    for (auto& t : e.strs)
        s.add (t);
    return s;
}

std::vector<int> valuesOf (const LogEntry& e)
{
    std::vector<int> v;
    for (auto x : e.values)
        v.push_back (x);
    return v;
}
} // namespace

TEST (DeviceLog, EachRecordKindGivesItsStringsAndValues)
{
    // Both lists are compared in full, so an empty one requires that the decoder adds nothing
    // beyond the four header fields.
    struct Case
    {
        const char* what;
        Record r;
        juce::StringArray strs;
        std::vector<int> values;
    };

    // In the first row, bytes 5 and 6 (0x02, 0x13) become "1.302", with the second byte supplying
    // the leading digits. Bytes 7 to 10 appear nowhere in the result, 11 to 14 form the list, 15
    // gives 5, 16 and 17 (0xFF, 0xFF) give the signed value -1, and 18 gives 77. For kind 2 the
    // text takes up to 13 bytes, 5 to 17, and byte 18 is the value. Decimal lists have no spaces,
    // while hex lists have a space after each comma and no leading zeros.
    const Case cases[] = {
        {"1 type 1: version text, list, values incl. signed 16-bit",
         record (1, 0, 1, {0x02, 0x13, 9, 9, 9, 9, 10, 20, 30, 40, 5, 0xFF, 0xFF, 77}),
         {"1.302", "[10,20,30,40]"},
         {5, -1, 77}},
        {"1 type 1: 16-bit little-endian",
         record (1, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0}),
         {"0.000", "[0,0,0,0]"},
         {0, 0x1234, 0}},
        {"1 type 2: four decimal lists and three values",
         counting (1, 0, 2, 1),
         {"[1,2]", "[3,4,5,6,7,8]", "[9,10,11,12,13,14,15,16]", "[17,18,19,20,21,22,23,24]"},
         {25, 26, 27}},
        {"1 type 3: header only", counting (1, 0, 3, 1), {}, {}},
        {"2: byte text up to the zero byte",
         record (2, 0, 0, {'H', 'i', '!', 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 250}),
         {"Hi!"},
         {250}},
        {"2: thirteen characters without a zero byte, device bytes made printable",
         record (2, 0, 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0x07, 0x80, 0xFF, 9}),
         {"ABCDEFGHIJ???"},
         {9}},
        {"4: two hex lists",
         record (4, 0, 0, {0x00, 0x0A, 0xFF, 0x10, 0x01, 0x02, 1, 2, 3, 4, 5, 0xAB}),
         {"[0, A, FF, 10, 1, 2]", "[1, 2, 3, 4, 5, AB]"},
         {}},
        {"5: two hex lists",
         counting (5, 0, 0, 0xF0),
         {"[F0, F1, F2, F3, F4, F5]", "[F6, F7, F8, F9, FA, FB]"},
         {}},
        {"6 type 1: header only", counting (6, 0, 1, 0), {}, {}},
        {"7: decimal and two values", record (7, 0, 0, {12, 3, 200}), {"12"}, {3, 200}},
        {"7 with error 1: header only", record (7, 1, 0, {12, 3, 200}), {}, {}},
        {"9", record (9, 0, 0, {1, 2, 3}), {"1"}, {2, 3}},
        {"12", record (12, 0, 0, {255, 254, 253}), {"255"}, {254, 253}},
        {"8 type 2", record (8, 0, 2, {42}), {"42"}, {}},
        {"8 type 0: header only", record (8, 0, 0, {42}), {}, {}},
        {"13", record (13, 0, 0, {7}), {"7"}, {}},
        {"15", record (15, 0, 0, {0}), {"0"}, {}},
        {"16: one value", record (16, 0, 0, {99}), {}, {99}},
        {"21: three decimals", record (21, 0, 0, {1, 22, 133}), {"1", "22", "133"}, {}},
        {"22", record (22, 0, 0, {4, 5, 6}), {"4", "5", "6"}, {}},
        {"23: two decimals", record (23, 0, 0, {8, 9, 10}), {"8", "9"}, {}},
        {"30: one hex list", counting (30, 0, 0, 0x0E), {"[E, F, 10, 11, 12, 13]"}, {}},
        {"35 type 1", record (35, 0, 1, {1, 2, 3}), {"1", "2", "3"}, {}},
        {"35 type 2", record (35, 0, 2, {1, 2, 3}), {"1", "2", "3"}, {}},
        {"35 type 0: header only", record (35, 0, 0, {1, 2, 3}), {}, {}},
        {"37 type 1", record (37, 0, 1, {5}), {"5"}, {}},
        {"38 type 3", record (38, 0, 3, {6}), {"6"}, {}},
        {"38 type 4: hex list of 13 bytes",
         counting (38, 0, 4, 1),
         {"[1, 2, 3, 4, 5, 6, 7, 8, 9, A, B, C, D]"},
         {}},
        {"38 type 5: header only", counting (38, 0, 5, 1), {}, {}},
        {"3: header only", counting (3, 0, 0, 1), {}, {}},
        {"17: header only", counting (17, 0, 0, 1), {}, {}},
        {"36: header only", counting (36, 0, 0, 1), {}, {}},
        {"200: unsupported with all payload bytes",
         counting (200, 4, 9, 0xE0),
         {"Unsupported", "[E0, E1, E2, E3, E4, E5, E6, E7, E8, E9, EA, EB, EC, ED, EE, EF, F0, F1, "
                         "F2, F3, F4, F5, F6, "
                         "F7, F8, F9, FA]"},
         {}},
    };

    for (const auto& c : cases)
    {
        // Names the table row in a failure message. The checks below are EXPECTs, so the remaining
        // rows still run.
        SCOPED_TRACE (c.what);
        const auto e = LogSender::decodeRecord (c.r.data());
        // The header is compared with the raw bytes for every row, including those of unsupported
        // kinds and those with an error code.
        EXPECT_EQ (e.log_id, c.r[0]);
        EXPECT_EQ (e.log_version, c.r[1]);
        EXPECT_EQ (e.error_code, c.r[2]);
        EXPECT_EQ (e.function_type, c.r[3]);
        EXPECT_EQ (strsOf (e), c.strs);
        EXPECT_EQ (valuesOf (e), c.values);
    }
}

TEST (DeviceLog, DecodingStopsAtTheFirstRecordOfKindZero)
{
    auto* sender = LogSender::getInstance();
    // A kind 0 record in first place gives an empty result even though a kind 7 record follows it.
    EXPECT_TRUE (sender->parseLogData (block ({record (0, 0, 0), record (7, 0, 0)})).empty());

    const auto events =
        sender->parseLogData (block ({record (13, 0, 0, {1}), record (7, 0, 0, {2, 3, 4}),
                                      record (0, 0, 0), record (16, 0, 0, {5})}));
    // The kind 16 record lies behind the end mark and must not be counted. This has to be an
    // ASSERT because the lines below index into the list.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].log_id, 13);
    EXPECT_EQ (events[1].log_id, 7);
}

TEST (DeviceLog, AFullBlockWithoutEndGivesAllRecordsAndShortBlocksAreSafe)
{
    juce::MemoryBlock full (LogSender::kDeviceLogSize, false);
    full.fillWith (0x11); // kind 17 everywhere
    auto* sender = LogSender::getInstance();
    EXPECT_EQ (sender->parseLogData (full).size(), 128u);

    // 100 bytes hold three records of 32, and the 4 left over are dropped.
    juce::MemoryBlock shortBlock (100, false);
    shortBlock.fillWith (0x11);
    EXPECT_EQ (sender->parseLogData (shortBlock).size(), 3u); // whole records only
    EXPECT_TRUE (sender->parseLogData (juce::MemoryBlock()).empty());

    // Twice the log size still gives 128 records, so the parser has an upper limit and does not
    // just follow the block's length.
    juce::MemoryBlock longBlock (LogSender::kDeviceLogSize * 2, false);
    longBlock.fillWith (0x11);
    EXPECT_EQ (sender->parseLogData (longBlock).size(), 128u);
}

TEST (DeviceLog, EveryDecodedLineIsValidJsonWhateverTheBytes)
{
    // Lines left by an earlier test would spoil the queue size check below.
    SaveLogThread::clearQueue();
    LogSender::setSessionId ("0123456789abcdef0123456789abcdef");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (1234);
    juce::MemoryBlock b (LogSender::kDeviceLogSize, false);
    for (size_t i = 0; i < b.getSize(); ++i)
        b[i] = (char)random.nextInt (256);
    // A random kind of 0 would end the parsing early, and the count of 128 below would fail.
    for (int i = 0; i < 128; ++i)
        if (b[(size_t)i * 32] == 0)
            b[(size_t)i * 32] = 2; // no early end; many byte-text records
    // Gives the first 64 records the same kind, error and type as the byte-text rows of the table.
    // Their text stays random, so it can contain quotes, backslashes, control bytes and bytes
    // above 0x7F, which are the ones that could break JSON.
    for (int i = 0; i < 64; ++i)
    {
        b[(size_t)i * 32] = 2;
        b[(size_t)i * 32 + 2] = 0;
        b[(size_t)i * 32 + 3] = 0;
    }

    EXPECT_EQ (LogSender::getInstance()->recordDeviceLog (b), 128);
    // Each record must produce exactly one queued line.
    ASSERT_EQ (SaveLogThread::getQueueSize(), 128u);
    for (const auto& line : SaveLogThread::m_logList)
    {
        // Allows printable ASCII only, which also rules out a line break inside an entry.
        for (auto c : line)
            ASSERT_TRUE (c >= 0x20 && c < 0x7f);
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (line, parsed).wasOk()) << line;
        EXPECT_TRUE (parsed.isObject());
    }
    SaveLogThread::clearQueue();
    LogSender::setSessionId ({});
}
