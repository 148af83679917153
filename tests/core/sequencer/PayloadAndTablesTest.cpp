// The pattern payload codec at the instrument's offsets, and the engine's constant tables.
#include "SequencerTestSupport.h"

#include "sequencer/PatternPayload.h"
#include "sequencer/SequencerSimulator.h"
#include "sequencer/SequencerTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace sequencer;

namespace
{
// Clears every byte, so a field the load leaves alone reads 0 in the checks instead of a leftover
// value. memset over the whole object needs PatternData to stay a plain struct with no
// constructors or owning members.
PatternData zeroPattern()
{
    PatternData p;
    std::memset (&p, 0, sizeof (p));
    return p;
}
} // namespace

//==============================================================================
TEST (PatternPayload, ReceivedFieldsLandAtTheirOffsets)
{
    seqtest::Payload payload;
    auto& b = payload.bytes;
    b[0] = 0x00;
    b[1] = 0xA0;
    // Step 5 of page 2: locks, one slot, flags with bit 7 set, and a byte 23 that is not taken.
    uint8_t* st = payload.step (2, 5);
    // A step record has 24 bytes: four locks, six slots of gate, note and velocity, the flags at
    // byte 22 and one last byte. With 4 bytes ahead of the steps, page 2 step 5 is record 2 x 16 +
    // 5 = 37 and starts at byte 4 + 24 x 37 = 892.
    st[0] = 10;
    st[1] = 20;
    st[2] = 0x80;
    st[3] = 0xFF;
    st[4] = 7;
    st[5] = 64;
    st[6] = 90;
    st[22] = 0x83;
    st[23] = 0x55;
    b[3076] = 3;
    b[3077] = 1;
    b[3078] = 0x04;
    b[3079] = 0xB0; // 1200
    b[3080] = 1;
    b[3081] = 2;
    b[3082] = 75;
    b[3083] = 6;
    b[3084] = 2;
    b[3085] = 1;
    b[3086] = 4;
    b[3087] = 60;
    b[3088] = 1;
    b[3089] = 3;
    b[3090] = 80;
    b[3091] = 40;
    b[3092] = 2;
    b[3093] = 55;
    b[3094] = 3;
    b[3095] = 1;
    b[3096] = 1;

    auto pattern = zeroPattern();
    // The mono/poly switch and the tempo come back in the returned fields; everything else checked
    // here lands in the pattern itself.
    const auto fields = loadReceivedPatternPayload (b.data(), pattern);

    // The tag is read low byte first: 0x00, 0xA0 gives 0xA000. The tempo at 3078 has the opposite
    // order, so the two cannot share one 16-bit read.
    EXPECT_EQ (pattern.tag, 0xA000);
    const auto& step = pattern.steps[2][5];
    EXPECT_EQ (step.lock[0], 10);
    EXPECT_EQ (step.lock[1], 20);
    // Locks use the full byte. 0x80 and 0xFF must arrive unmasked and unlimited, unlike notes and
    // velocities, which stop at 127.
    EXPECT_EQ (step.lock[2], 0x80);
    EXPECT_EQ (step.lock[3], 0xFF);
    EXPECT_EQ (step.slot[0].gate, 7);
    EXPECT_EQ (step.slot[0].note, 64);
    EXPECT_EQ (step.slot[0].velocity, 90);
    // Bit 7 of the flags is dropped on the way in: 0x83 & 0x7F = 0x03.
    EXPECT_EQ (step.flags, 0x03);
    EXPECT_EQ (step.reserved, 0);
    EXPECT_EQ (pattern.pageCount, 3);
    EXPECT_EQ (fields.monoPoly, 1);
    EXPECT_EQ (fields.tempoTimesTen, 1200);
    EXPECT_EQ (pattern.arpOn, 1);
    EXPECT_EQ (pattern.arpOctaveRange, 2);
    EXPECT_EQ (pattern.arpGate, 75);
    EXPECT_EQ (pattern.arpRateIndex, 6u);
    EXPECT_EQ (pattern.arpType, 2u);
    EXPECT_EQ (pattern.delayOn, 1);
    EXPECT_EQ (pattern.delayTimeIndex, 4);
    EXPECT_EQ (pattern.delayFeedback, 60);
    EXPECT_EQ (pattern.duckerOn, 1);
    EXPECT_EQ (pattern.duckerLengthIndex, 3);
    EXPECT_EQ (pattern.duckerDepth, 80);
    EXPECT_EQ (pattern.duckerAttackIndex, 40);
    EXPECT_EQ (pattern.duckerCurve, 2);
    EXPECT_EQ (pattern.swing, 55);
    EXPECT_EQ (pattern.direction, 3u);
    EXPECT_EQ (pattern.reverse, 1);
    EXPECT_EQ (pattern.alternate, 1);
}

TEST (PatternPayload, ReceivedTempoIsBigEndianAndLimited)
{
    struct Case
    {
        uint8_t hi, lo;
        int expected;
    };
    // Tempo is tenths of a beat per minute, limited to 300 to 3000. 0x0064 is 100 and rises to
    // 300, 0x1F40 is 8000 and falls to 3000, while 0x012C and 0x0BB8 are the limits themselves.
    // 0x04B0 proves the byte order: read the other way round it would be 45060 and come out as
    // 3000 instead of 1200.
    const Case cases[] = {{0x00, 0x64, 300}, {0x1F, 0x40, 3000}, {0x04, 0xB0, 1200},
                          {0x01, 0x2C, 300}, {0x0B, 0xB8, 3000}, {0xFF, 0xFF, 3000},
                          {0x00, 0x00, 300}, {0x05, 0xDC, 1500}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        seqtest::Payload payload;
        payload.bytes[3078] = c.hi;
        payload.bytes[3079] = c.lo;
        auto pattern = zeroPattern();
        EXPECT_EQ (loadReceivedPatternPayload (payload.bytes.data(), pattern).tempoTimesTen,
                   c.expected);
    }
}

TEST (PatternPayload, ReceivedValuesOutsideTheirRangesAreLimited)
{
    seqtest::Payload payload;
    payload.note (0, 0, 0, 200, 3, 255);
    payload.note (7, 15, 5, 128, 3, 128);
    struct Case
    {
        int pages, swing, feedback, rateIndex;
        int expectedPages, expectedSwing, expectedFeedback, expectedRateIndex;
    };
    const Case cases[] = {{0, 150, 200, 8, 1, 100, 100, 7},
                          {9, 101, 101, 9, 8, 100, 100, 7},
                          {255, 255, 255, 255, 8, 100, 100, 7},
                          {8, 100, 100, 7, 8, 100, 100, 7},
                          {1, 0, 0, 0, 1, 0, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pages);
        payload.bytes[3076] = (uint8_t)c.pages;
        payload.bytes[3093] = (uint8_t)c.swing;
        payload.bytes[3087] = (uint8_t)c.feedback;
        payload.bytes[3083] = (uint8_t)c.rateIndex;
        auto pattern = zeroPattern();
        loadReceivedPatternPayload (payload.bytes.data(), pattern);
        EXPECT_EQ (pattern.pageCount, c.expectedPages);
        EXPECT_EQ (pattern.swing, c.expectedSwing);
        EXPECT_EQ (pattern.delayFeedback, c.expectedFeedback);
        EXPECT_EQ (pattern.arpRateIndex, (uint32_t)c.expectedRateIndex);
        EXPECT_EQ (pattern.steps[0][0].slot[0].note, 127);
        EXPECT_EQ (pattern.steps[0][0].slot[0].velocity, 127);
        EXPECT_EQ (pattern.steps[7][15].slot[5].note, 127);
        EXPECT_EQ (pattern.steps[7][15].slot[5].velocity, 127);
    }
}

TEST (PatternPayload, SentPayloadHasTheInstrumentLayout)
{
    // This is a copy, so the edits below do not reach the shared default records that other tests
    // compare.
    auto pattern = getDefaultRecords().mDefPatternData;
    pattern.steps[0][0].flags = 0x83;
    pattern.steps[0][0].reserved = 0x77;
    pattern.steps[0][0].slot[0] = {3, 62, 101};
    pattern.pageCount = 1;
    // These three fields are 32 bits wide in the pattern but one byte each in the payload, and
    // only the low byte is sent: 0x12345607 leaves as 0x07, 0xABCDEF02 as 0x02 and 0x00000103 as
    // 0x03.
    pattern.arpRateIndex = 0x12345607;
    pattern.arpType = 0xABCDEF02;
    pattern.direction = 0x00000103;
    pattern.swing = 33;

    // The filler 0xEE makes a byte that the build forgets to write stand out, above all in the
    // zero checks. The build fills 4096 bytes, so the buffer must be at least that long.
    std::vector<uint8_t> out (4096, 0xEE);
    buildSentPatternPayload (pattern, out.data());

    EXPECT_EQ (out[0], 0x00);
    EXPECT_EQ (out[1], 0xA0);
    EXPECT_EQ (out[2], 0);
    EXPECT_EQ (out[3], 0);
    EXPECT_EQ (out[4 + 22], 0x03); // flags 0x83 sent as 0x03
    EXPECT_EQ (out[4 + 23], 0);
    EXPECT_EQ (out[4 + 4], 3);
    EXPECT_EQ (out[4 + 5], 62);
    EXPECT_EQ (out[4 + 6], 101);
    EXPECT_EQ (out[4 + 24 + 22], 0x02); // the default step: slot 0 in use, step off
    EXPECT_EQ (out[3076], 1);
    // Mono/poly and tempo are not part of PatternData, so their three bytes go out as 0.
    EXPECT_EQ (out[3077], 0);
    EXPECT_EQ (out[3078], 0);
    EXPECT_EQ (out[3079], 0);
    EXPECT_EQ (out[3080], 0);
    EXPECT_EQ (out[3081], 1);
    EXPECT_EQ (out[3082], 100);
    EXPECT_EQ (out[3083], 0x07);
    EXPECT_EQ (out[3084], 0x02);
    EXPECT_EQ (out[3086], 1);
    EXPECT_EQ (out[3087], 50);
    EXPECT_EQ (out[3090], 100);
    EXPECT_EQ (out[3091], 15);
    EXPECT_EQ (out[3093], 33);
    EXPECT_EQ (out[3094], 0x03);
    // The 999 bytes after the last field must be cleared too. ASSERT stops at the first wrong one
    // and so avoids a flood of failures.
    for (int i = 3097; i < 4096; ++i)
        ASSERT_EQ (out[(size_t)i], 0) << i;
}

TEST (PatternPayload, ReceivedThenSentKeepsEveryCarriedByte)
{
    juce::Random random (1234);
    seqtest::Payload payload;
    for (auto& byte : payload.bytes)
        byte = (uint8_t)random.nextInt (256);
    for (int i = 0; i < 128; ++i)
    {
        uint8_t* st = &payload.bytes[(size_t)(4 + 24 * i)];
        for (int s = 0; s < 6; ++s)
        {
            st[5 + 3 * s] &= 0x7F;
            st[6 + 3 * s] &= 0x7F;
        }
    }
    payload.bytes[0] = 0x00;
    payload.bytes[1] = 0xA0;
    payload.bytes[3076] = 5;
    payload.bytes[3083] = 6;
    payload.bytes[3087] = 40;
    payload.bytes[3093] = 70;

    auto pattern = zeroPattern();
    loadReceivedPatternPayload (payload.bytes.data(), pattern);
    std::vector<uint8_t> out (4096);
    buildSentPatternPayload (pattern, out.data());

    for (int i = 0; i < 3097; ++i)
    {
        SCOPED_TRACE (i);
        uint8_t expected = payload.bytes[(size_t)i];
        if (i == 2 || i == 3 || (i >= 3077 && i <= 3079))
            expected = 0;
        else if (i >= 4 && i < 3076 && (i - 4) % 24 == 23)
            expected = 0;
        else if (i >= 4 && i < 3076 && (i - 4) % 24 == 22)
            expected &= 0x7F;
        ASSERT_EQ (out[(size_t)i], expected);
    }
}

//==============================================================================
TEST (SequencerTables, DefaultRecordsHoldTheDefaultStepAndPattern)
{
    const uint8_t expectedStep[24] = {0xFF, 0xFF, 0xFF, 0xFF, 3, 60, 100, 3, 60, 100, 3,    60,
                                      100,  3,    60,   100,  3, 60, 100, 3, 60, 100, 0x02, 0};
    // memcmp also pins the memory layout: the step must be 24 bytes in payload order, with no
    // padding between its members.
    EXPECT_EQ (std::memcmp (&gDefStepData, expectedStep, 24), 0);

    const auto& d = getDefaultRecords();
    EXPECT_EQ (std::memcmp (&d.mDefPageData[15], expectedStep, 24), 0);
    // Byte 3048 is 127 x 24, the last of the 128 steps, so the default must have been copied to
    // the end of the block. The page count follows at 128 x 24 = 3072, which is its payload offset
    // 3076 less the 4 leading bytes.
    EXPECT_EQ (std::memcmp (d.mDefSequenceData + 3048, expectedStep, 24), 0);
    EXPECT_EQ (d.mDefSequenceData[3072], 1);
    EXPECT_EQ (d.mDefSequenceData[3073] | d.mDefSequenceData[3074] | d.mDefSequenceData[3075], 0);

    const auto& p = d.mDefPatternData;
    EXPECT_EQ (p.tag, 0xA000);
    EXPECT_EQ (p.pageCount, 1);
    EXPECT_EQ (p.arpOn, 0);
    EXPECT_EQ (p.arpOctaveRange, 1);
    EXPECT_EQ (p.arpGate, 100);
    EXPECT_EQ (p.arpRateIndex, 5u);
    EXPECT_EQ (p.arpType, 0u);
    EXPECT_EQ (p.delayOn, 0);
    EXPECT_EQ (p.delayTimeIndex, 1);
    EXPECT_EQ (p.delayFeedback, 50);
    EXPECT_EQ (p.duckerOn, 0);
    EXPECT_EQ (p.duckerLengthIndex, 1);
    EXPECT_EQ (p.duckerDepth, 100);
    EXPECT_EQ (p.duckerAttackIndex, 15);
    EXPECT_EQ (p.duckerCurve, 0);
    EXPECT_EQ (p.swing, 0);
    EXPECT_EQ (p.direction, 0u);
    EXPECT_EQ (p.reverse, 0);
    EXPECT_EQ (p.alternate, 0);
}

TEST (SequencerTables, DuckerAttackTimesFollowTheirFormula)
{
    // The values rise by 10 or 20 because of rounding. For i = 1, 199 / 127 is 1.57, which rounds
    // to 2 and gives 10 x (1 + 2) = 30; for i = 15, 23.5 rounds to 24 and gives 250. The literal
    // values hold the table even if the formula in the last loop is edited along with it.
    const int head[] = {10, 30, 40, 60, 70, 90, 100, 120, 140};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (duckerAttackTimeTable[i], head[i]) << i;
    EXPECT_EQ (duckerAttackTimeTable[15], 250);
    EXPECT_EQ (duckerAttackTimeTable[125], 1970);
    EXPECT_EQ (duckerAttackTimeTable[126], 1980);
    EXPECT_EQ (duckerAttackTimeTable[127], 2000);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (duckerAttackTimeTable[i], 10 * (1 + (int)std::floor (199.0 * i / 127.0 + 0.5)))
            << i;
}

TEST (SequencerTables, ScaleRateNoteValueAndLengthTables)
{
    EXPECT_EQ (mScaleTypeTable[0], 0x000000u);
    EXPECT_EQ (mScaleTypeTable[1], 0x3330CCu);
    EXPECT_EQ (mScaleTypeTable[22], 0x1C330Cu);

    // These codes agree with what calcTargetPps accepts. Rate index 2 has code 10, which advances
    // 3 steps, the same spacing the arpeggiator rendering test expects for that index.
    const uint8_t rateCodes[8] = {0, 1, 10, 2, 6, 3, 7, 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (mArpRateCodeTable[i], rateCodes[i]) << i;

    const int clocks[] = {48, 24, 18, 12, 8, 6, 4, 3};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (noteValueClocks (i), clocks[i]) << i;
    // An index outside 0 to 7, negative ones included, falls back to 24, the value of index 1.
    EXPECT_EQ (noteValueClocks (8), 24);
    EXPECT_EQ (noteValueClocks (255), 24);
    EXPECT_EQ (noteValueClocks (-1), 24);

    const float lengths[] = {120, 60, 45, 30, 20, 15, 10, 7.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (duckerLengthBeats60 (i), lengths[i]) << i;
    // The fallback here is the value of index 0, not of index 1 as in noteValueClocks.
    EXPECT_FLOAT_EQ (duckerLengthBeats60 (9), 120.0f);
}

TEST (SequencerTables, DirectionTablesArePermutationsOfTheGrid)
{
    // Entry i is the grid cell played at position i of a 4 x 4 grid numbered row by row. Down goes
    // through the columns, entry i being (i % 4) x 4 + i / 4, so entry 6 is 2 x 4 + 1 = 9. The
    // other two are spirals from cell 0 inwards, one along the top row first, one down the left
    // column first.
    const uint8_t down[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const uint8_t cw[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
    const uint8_t ccw[16] = {0, 4, 8, 12, 13, 14, 15, 11, 7, 3, 2, 1, 5, 9, 10, 6};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (mDirection_Right[i], i);
        EXPECT_EQ (mDirection_Down[i], down[i]);
        EXPECT_EQ (mDirection_CW[i], cw[i]);
        EXPECT_EQ (mDirection_CCW[i], ccw[i]);
    }
    // Sixteen different values mean that each step is played once; a repeated entry would play one
    // step twice and leave another one silent.
    for (const auto* table : {mDirection_Right, mDirection_Down, mDirection_CW, mDirection_CCW})
        EXPECT_EQ (std::set<int> (table, table + 16).size(), 16u);
}

TEST (SequencerTables, SoundPresetsAndTheirReverseIndex)
{
    const auto* presets = mDefSoundPresetData();
    struct Case
    {
        int record, category, sound, valid, msb, program, portamento, monoPoly;
    };
    // A record's number is category x 16 + sound. Up to category 9 the programs count only the
    // valid records: 109 to 111 are empty, so record 112 has program 109. After program 127 at
    // record 132 the count goes on in bank 1 with program 0. Category 10 uses bank 120, where
    // records 171 to 173 have the programs 13, 14 and 12, out of order.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, 0, 0},        {4, 0, 4, 1, 0, 4, 24, 0},
        {16, 1, 0, 1, 0, 16, 0, 0},      {32, 2, 0, 1, 0, 32, 0, 1},
        {108, 6, 12, 1, 0, 108, 0, 1},   {109, 6, 13, 0, 0, 0, 0, 1},
        {111, 6, 15, 0, 0, 0, 0, 1},     {112, 7, 0, 1, 0, 109, 0, 1},
        {125, 7, 13, 1, 0, 122, 0, 1},   {126, 7, 14, 0, 0, 0, 0, 1},
        {128, 8, 0, 1, 0, 123, 0, 1},    {132, 8, 4, 1, 0, 127, 0, 1},
        {133, 8, 5, 1, 1, 0, 0, 1},      {143, 8, 15, 1, 1, 10, 0, 1},
        {144, 9, 0, 1, 1, 11, 0, 1},     {149, 9, 5, 1, 1, 16, 0, 1},
        {150, 9, 6, 0, 0, 0, 0, 1},      {160, 10, 0, 1, 120, 1, 0, 1},
        {170, 10, 10, 1, 120, 11, 0, 1}, {171, 10, 11, 1, 120, 13, 0, 1},
        {172, 10, 12, 1, 120, 14, 0, 1}, {173, 10, 13, 1, 120, 12, 0, 1},
        {175, 10, 15, 1, 120, 16, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.record);
        const auto& p = presets[c.record];
        EXPECT_EQ (p.category, c.category);
        EXPECT_EQ (p.soundNumber, c.sound);
        EXPECT_EQ (p.programValid != 0, c.valid != 0);
        EXPECT_EQ (p.cutoff, 64);
        EXPECT_EQ (p.release, 64);
        EXPECT_EQ (p.portamento, c.portamento);
        EXPECT_EQ (p.monoPoly, c.monoPoly);
        if (c.valid)
        {
            EXPECT_EQ (p.bankMsb, c.msb);
            EXPECT_EQ (p.bankLsb, 0);
            EXPECT_EQ (p.program, c.program);
        }
        else
        {
            EXPECT_EQ (p.soundName[0], 0);
        }
    }
    // The reverse index has to be built before it is read. Each record must then be found again
    // under category x 16 + sound number, which also shows that no two records share a key.
    rebuildPresetIndexGyaku();
    for (int i = 0; i < kNumSoundPresets; ++i)
        EXPECT_EQ (mPresetIndexGyaku[presets[i].category * 16 + presets[i].soundNumber], i);
}

TEST (SequencerTables, ChordIdsPackNotesFromByteSixDown)
{
    const uint8_t notes[3] = {48, 51, 55};
    // The array is left uninitialised, so the comparison of all 8 bytes also checks that
    // makeChordId clears the ones it does not fill.
    uint8_t id[8];
    makeChordId (notes, 3, id);
    const uint8_t expected[8] = {0, 0, 0, 0, 55, 51, 48, 0};
    EXPECT_EQ (std::memcmp (id, expected, 8), 0);

    const auto& chords = getChordTables();
    EXPECT_EQ (std::memcmp (chords.mChordsetIds[0][0], expected, 8), 0);
    // The thirteenth entry is the same chord an octave higher: 48, 51 and 55 plus 12 are 60, 63
    // and 67.
    const uint8_t last[8] = {0, 0, 0, 0, 67, 63, 60, 0};
    EXPECT_EQ (std::memcmp (chords.mChordsetIds[0][12], last, 8), 0);
    EXPECT_EQ (juce::String (chords.mNoChordProgression->name), "No Chord Name ");
    EXPECT_EQ (chords.mNoChordProgression->noteCount, 1);

    // The index points at the first record with the two first notes, and records of the same
    // first two notes lie together.
    const int at = chords.gIndexOfChordId[48 * 128 + 51];
    // The key is first note x 128 + second note, here 48 x 128 + 51 = 6195. 65535 means that no
    // chord starts with this pair, so it has to be ruled out before the value is used as an index.
    ASSERT_NE (at, 65535);
    EXPECT_EQ (chords.gChordProgression[at].id[6], 48);
    EXPECT_EQ (chords.gChordProgression[at].id[5], 51);
    EXPECT_EQ (chords.gIndexOfChordId[127 * 128 + 127], 65535);
}

//==============================================================================
TEST (SequencerClock, CalcTargetPpsTable)
{
    // The comparison below is exact, so these must be the nearest floats to 1/3 and 2/3.
    const float third = 0.33333334f, twoThirds = 0.6666667f;
    struct Case
    {
        unsigned code;
        float position;
        int steps;
        float target;
    };
    // The result is the position rounded down to the rate's own grid plus the rate's length, split
    // into whole steps and a fraction. Code 5 is 8/3 steps on a grid of thirds: from 0.8 it is 2/3
    // + 8/3 = 10/3, so 3 steps and a third. Code 12 is 3/4 on a grid of quarters: from 0.6 it is
    // 0.5 + 0.75 = 1.25. For codes of whole steps the fraction of the position is dropped.
    const Case cases[] = {
        {0, 0.5f, 8, 0},         {1, 0.9f, 4, 0},     {2, 0.1f, 2, 0},         {3, 0.0f, 1, 0},
        {4, 0.2f, 0, 0.5f},      {4, 0.5f, 1, 0},     {5, 0.1f, 2, twoThirds}, {5, 0.5f, 3, 0},
        {5, 0.8f, 3, third},     {6, 0.1f, 1, third}, {6, 0.4f, 1, twoThirds}, {6, 0.7f, 2, 0},
        {7, 0.0f, 0, twoThirds}, {7, 0.5f, 1, 0},     {7, 0.9f, 1, third},     {8, 0.2f, 0, third},
        {8, 0.5f, 0, twoThirds}, {8, 0.7f, 1, 0},     {9, 0.3f, 6, 0},         {10, 0.3f, 3, 0},
        {11, 0.4f, 1, 0.5f},     {11, 0.6f, 2, 0},    {12, 0.1f, 0, 0.75f},    {12, 0.3f, 1, 0},
        {12, 0.6f, 1, 0.25f},    {12, 0.8f, 1, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "code " << c.code << " at " << c.position);
        uint8_t steps = 99;
        float target = 99.0f;
        SequencerSimulator::calcTargetPps (c.code, &steps, &target, c.position);
        EXPECT_EQ (steps, c.steps);
        EXPECT_EQ (target, c.target);
    }
    // An unknown code leaves both outputs untouched, so a caller must give them sensible values
    // beforehand.
    uint8_t steps = 42;
    float target = 4.2f;
    SequencerSimulator::calcTargetPps (13, &steps, &target, 0.0f);
    EXPECT_EQ (steps, 42);
    EXPECT_EQ (target, 4.2f);
}

TEST (SequencerClock, DiffTransportPositionIgnoringBarIndex)
{
    struct Case
    {
        int s0, s1;
        float p0, p1, expected;
    };
    // The result is the distance in steps from the first position to the second. From 15 to 0 it
    // runs across the bar line: 16 + 0.01 - 15.99 = 0.02. Within one step it may be negative, as
    // 0.25 - 0.75 = -0.5. From 5 back to 2 no bar line is assumed, and 0.25 - 0.5 + 1 = 0.75
    // results.
    const Case cases[] = {
        {3, 3, 0.25f, 0.75f, 0.5f},   {3, 3, 0.75f, 0.25f, -0.5f}, {2, 5, 0.5f, 0.25f, 2.75f},
        {15, 0, 0.99f, 0.01f, 0.02f}, {14, 1, 0.5f, 0.25f, 2.75f}, {0, 15, 0.0f, 0.0f, 15.0f},
        {5, 2, 0.25f, 0.5f, 0.75f}, // the implementer's case: position0 - position1 + 1
        {0, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.s0 << "," << c.p0 << " -> " << c.s1 << "," << c.p1);
        EXPECT_NEAR (
            SequencerSimulator::diffTransportPositionIgnoringBarIndex (c.s0, c.s1, c.p0, c.p1),
            c.expected, 1e-5);
    }
}

TEST (SequencerClock, DirectionMappingFollowsTheSelectedPattern)
{
    // The simulator is a single shared instance, so whatever an earlier test left in it has to be
    // cleared before the project data is edited.
    auto& e = SequencerSimulator::getInstance();
    e.reset();
    e.initPatternData();
    struct Case
    {
        uint32_t direction;
        const uint8_t* table;
    };
    const Case cases[] = {{0, mDirection_Right}, {1, mDirection_Down},
                          {2, mDirection_CW},    {3, mDirection_CCW},
                          {4, mDirection_Right}, {0xFFFFFFFF, mDirection_Right}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direction);
        // Track 2 and pattern 7 are both away from 0, so a mapping that looked at the first track
        // or pattern would fail. Directions above 3 fall back to the plain order.
        e.gProjectData.tracks[2].header.selectedPattern = 7;
        e.gProjectData.tracks[2].patterns[7].direction = c.direction;
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (e.convertStepIndexToDirectionIndex (2, s), c.table[s]);
    }
    e.gProjectData.tracks[2].header.selectedPattern = 16; // no pattern selected
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (e.convertStepIndexToDirectionIndex (2, s), s);
}
