/*
 * Supplies the constant data the engine starts from and looks things up in: default step, page and
 * pattern records, sound presets, step orders, timing and scale tables, drum note lists and a
 * chord bank. The larger tables are computed in function-local statics on the first call and then
 * kept, so the references and pointers handed out stay valid while the program runs. The preset
 * index is the exception: it is a writable array, all zero until rebuildPresetIndexGyaku() fills
 * it from the presets, so that call has to come before any lookup.
 */
#include "sequencer/SequencerTables.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sequencer
{
//==============================================================================
const StepData gDefStepData = {
    {0xFF, 0xFF, 0xFF, 0xFF},
    {{3, 60, 100}, {3, 60, 100}, {3, 60, 100}, {3, 60, 100}, {3, 60, 100}, {3, 60, 100}},
    0x02,
    0};

const DefaultRecords& getDefaultRecords()
{
    static const DefaultRecords records = []
    {
        DefaultRecords r;
        // Clearing the whole record first means that a field not assigned below reads as zero.
        std::memset (&r, 0, sizeof (r));
        for (auto& s : r.mDefPageData)
            s = gDefStepData;

        // The pages are laid end to end as raw bytes, each a copy of the one default page, so page
        // p starts at p times the page size.
        for (int p = 0; p < kNumPages; ++p)
            std::memcpy (r.mDefSequenceData + p * sizeof (r.mDefPageData), r.mDefPageData,
                         sizeof (r.mDefPageData));
        r.mDefSequenceData[3072] = 1;

        auto& pt = r.mDefPatternData;
        pt.tag = kPatternFormatTag;
        // Copies the whole sequence array, byte 3072 included, so PatternData from its first step
        // onward must keep the same byte layout as mDefSequenceData.
        std::memcpy (&pt.steps[0][0], r.mDefSequenceData, sizeof (r.mDefSequenceData));
        pt.arpOn = 0;
        pt.arpOctaveRange = 1;
        pt.arpGate = 100;
        pt.arpRateIndex = 5;
        pt.arpType = 0;
        pt.delayOn = 0;
        pt.delayTimeIndex = 1;
        pt.delayFeedback = 50;
        pt.duckerOn = 0;
        pt.duckerLengthIndex = 1;
        pt.duckerDepth = 100;
        pt.duckerAttackIndex = 15;
        pt.duckerCurve = 0;
        pt.swing = 0;
        pt.direction = 0;
        pt.reverse = 0;
        pt.alternate = 0;
        return r;
    }();
    return records;
}

//==============================================================================
const char* const kSoundCategoryNames[11] = {
    "Bass 1",         "Bass 2",        "Keys 1",          "Keys 2",   "Synth Lead", "Pad",
    "Guitar & Pluck", "Mallet & Bell", "Brass & Strings", "Stab/SFX", "Drum Kit"};

const SoundPreset* mDefSoundPresetData()
{
    // The preset number encodes its place: category is i / 16 and sound is i % 16, so preset 100
    // is category 6, sound 4. Categories with fewer than 16 sounds still take 16 slots; for
    // category 6 the presets 109 to 111 are empty.
    static const std::vector<SoundPreset> presets = []
    {
        static const int soundsInCategory[11] = {16, 16, 16, 16, 16, 16, 13, 14, 16, 6, 16};
        std::vector<SoundPreset> v (kNumSoundPresets);
        for (int i = 0; i < kNumSoundPresets; ++i)
        {
            auto& p = v[(size_t)i];
            std::memset (&p, 0, sizeof (p));
            const int category = i / 16;
            const int sound = i % 16;
            p.soundNumber = (uint8_t)sound;
            p.category = (uint8_t)category;
            p.cutoff = p.resonance = p.attack = p.release = 64;
            p.portamento = (uint8_t)(i == 4 ? 24 : 0);
            p.monoPoly = (uint8_t)(category <= 1 ? 0 : 1);

            // An empty record keeps its category, sound number and controller defaults, so
            // programValid is what tells it from a usable one.
            if (sound >= soundsInCategory[category])
                continue; // empty record: no program, no name

            p.programValid = 1;
            p.bankLsb = 0;
            if (category <= 5)
            {
                p.bankMsb = 0;
                p.program = (uint8_t)(category * 16 + sound);
            }
            else if (category == 6)
            {
                p.bankMsb = 0;
                // Program numbers run on without gaps over the short categories, which is where
                // the odd bases come from: category 6 takes 96 to 108 and category 7 takes 109 to
                // 122.
                p.program = (uint8_t)(96 + sound);
            }
            else if (category == 7)
            {
                p.bankMsb = 0;
                p.program = (uint8_t)(109 + sound);
            }
            else if (category == 8)
            {
                // This category crosses a bank boundary: sounds 0 to 4 use programs 123 to 127 of
                // bank 0, and sounds 5 to 15 use programs 0 to 10 of bank 1. The next category
                // therefore starts at 11.
                p.bankMsb = (uint8_t)(sound < 5 ? 0 : 1);
                p.program = (uint8_t)(sound < 5 ? 123 + sound : sound - 5);
            }
            else if (category == 9)
            {
                p.bankMsb = 1;
                p.program = (uint8_t)(11 + sound);
            }
            else
            {
                // Not in ascending order: sounds 11, 12 and 13 select programs 13, 14 and 12.
                static const uint8_t drumPrograms[16] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                         9, 10, 11, 13, 14, 12, 15, 16};
                p.bankMsb = 120;
                p.program = drumPrograms[sound];
            }
            std::snprintf (p.soundName, sizeof (p.soundName), "%s %02d",
                           kSoundCategoryNames[category], sound + 1);
            std::snprintf (p.categoryName, sizeof (p.categoryName), "%s",
                           kSoundCategoryNames[category]);
        }
        return v;
    }();
    return presets.data();
}

// Inverse of the preset list: category * 16 + sound number gives the preset index, and 255 marks a
// slot without one. Entries are single bytes, so preset indexes must stay below 255.
uint8_t mPresetIndexGyaku[kNumSoundPresets];

void rebuildPresetIndexGyaku()
{
    std::memset (mPresetIndexGyaku, 255, sizeof (mPresetIndexGyaku));
    const auto* presets = mDefSoundPresetData();
    for (int i = 0; i < kNumSoundPresets; ++i)
    {
        const int at = presets[i].category * 16 + presets[i].soundNumber;
        // The range check guards the write, since a larger category or sound number would land in
        // another slot or past the array. Empty presets are entered too, so a hit does not prove
        // that the preset has a program.
        if (presets[i].category < 11 && presets[i].soundNumber < 16)
            mPresetIndexGyaku[at] = (uint8_t)i;
    }
}

//==============================================================================
const uint8_t mDirection_Right[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Walks the 4 by 4 grid of steps column by column: play position 1 gives step 4. Like the other
// orders it holds each step 0 to 15 exactly once.
const uint8_t mDirection_Down[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// Spirals inward from step 0 along the top row first and ends at step 9.
const uint8_t mDirection_CW[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
// The same spiral with rows and columns exchanged: down the left column first, ending at step 6.
const uint8_t mDirection_CCW[16] = {0, 4, 8, 12, 13, 14, 15, 11, 7, 3, 2, 1, 5, 9, 10, 6};

const uint8_t mArpRateCodeTable[8] = {0, 1, 10, 2, 6, 3, 7, 4};

// An index out of range gives 24, the same as index 1.
int noteValueClocks (int index) noexcept
{
    static const int table[8] = {48, 24, 18, 12, 8, 6, 4, 3};
    return (index >= 0 && index < 8) ? table[index] : 24;
}

// Each entry is 2.5 times the noteValueClocks() entry of the same index. Index 0 and anything out
// of range give 120, the longest length, whereas noteValueClocks() falls back to 24.
float duckerLengthBeats60 (int index) noexcept
{
    static const float table[8] = {120.0f, 60.0f, 45.0f, 30.0f, 20.0f, 15.0f, 10.0f, 7.5f};
    return (index >= 1 && index < 8) ? table[index] : 120.0f;
}

// Spreads 0 to 127 evenly over 10 to 2000 in multiples of 10. Adding 127, half the divisor, makes
// the integer division round to nearest: index 15 gives 6097 / 254 = 24, hence 250.
static const uint16_t* buildAttackTable()
{
    static uint16_t table[128];
    for (int i = 0; i < 128; ++i)
        table[i] = (uint16_t)(10 * (1 + (2 * 199 * i + 127) / 254));
    return table;
}
// Filled during static initialisation, so initialisers in other source files must not rely on it.
const uint16_t* const duckerAttackTimeTable = buildAttackTable();

const uint32_t mScaleTypeTable[kNumScaleTypes] = {
    0x000000, 0x3330CC, 0xC3330C, 0xCC3330, 0x330CCC, 0xC330CC, 0xCC330C, 0xCCC330,
    0x731CCC, 0xC7331C, 0xCCCCCC, 0x30C30C, 0xC30C30, 0xCCCC30, 0x731C0C, 0xC7031C,
    0x1C3070, 0x330C70, 0x1C0730, 0x731B0C, 0x1B306C, 0x6C31B0, 0x1C330C};

// Byte 0 of the result is the note count, 13, and the notes 36 to 48 follow. Kit 14 has its first
// two notes swapped. The kit number wraps at 16.
const uint8_t* drumKitPreset (int kit) noexcept
{
    struct Kits
    {
        uint8_t kits[16][14];
        Kits()
        {
            for (int k = 0; k < 16; ++k)
            {
                kits[k][0] = 13;
                for (int n = 0; n < 13; ++n)
                    kits[k][1 + n] = (uint8_t)(36 + n);
                if (k == 14)
                    std::swap (kits[k][1], kits[k][2]);
            }
        }
    };
    static const Kits mDefDrumKitPresetNN;
    return mDefDrumKitPresetNN.kits[kit & 15];
}

//==============================================================================
void makeChordId (const uint8_t* notes, int count, uint8_t* id) noexcept
{
    // Notes are stored backwards from byte 6, so 60, 64, 67 puts 60 in id[6], 64 in id[5] and 67
    // in id[4]. Bytes 0 and 7 stay zero, and notes after the sixth are dropped. The chord sort and
    // index below rely on the first two notes being at 6 and 5.
    std::memset (id, 0, 8);
    for (int i = 0; i < count && i < 6; ++i)
        id[6 - i] = notes[i];
}

const ChordTables& getChordTables()
{
    // A compact chord bank: the major, minor, diminished and augmented triads and the major,
    // minor and dominant sevenths on every root that fits the note range.
    struct Built
    {
        std::vector<ChordRecord> records;
        std::vector<uint16_t> index;
        ChordRecord noChord;
        uint8_t chordsets[kNumPresetChordsets][13][8];
        ChordTables tables;
    };
    static Built storage;
    static const Built* built = [&]
    {
        auto* b = &storage;
        struct Shape
        {
            const char* suffix;
            int count;
            int intervals[4];
        };
        static const Shape shapes[] = {{"", 3, {0, 4, 7, 0}},    {"m", 3, {0, 3, 7, 0}},
                                       {"dim", 3, {0, 3, 6, 0}}, {"aug", 3, {0, 4, 8, 0}},
                                       {"M7", 4, {0, 4, 7, 11}}, {"m7", 4, {0, 3, 7, 10}},
                                       {"7", 4, {0, 4, 7, 10}}};
        static const char* const noteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                  "F#", "G",  "G#", "A",  "A#", "B"};
        for (int root = 0; root < 128; ++root)
            for (const auto& shape : shapes)
            {
                // Intervals ascend, so testing the last one covers the whole chord: a major triad
                // on 120 just fits with 127, while the augmented one on 120 is left out.
                if (root + shape.intervals[shape.count - 1] > 127)
                    continue;
                ChordRecord r;
                std::memset (&r, 0, sizeof (r));
                r.noteCount = (uint8_t)shape.count;
                for (int i = 0; i < shape.count; ++i)
                    r.notes[i] = (uint8_t)(root + shape.intervals[i]);
                makeChordId (r.notes, shape.count, r.id);
                std::snprintf (r.name, sizeof (r.name), "%s%s", noteNames[root % 12], shape.suffix);
                b->records.push_back (r);
            }
        // Orders by first note, then second, which puts chords sharing both side by side.
        // Stability keeps the shape order within such a group: for 60 and 64 that is major,
        // augmented, major seventh, dominant seventh.
        std::stable_sort (b->records.begin(), b->records.end(),
                          [] (const ChordRecord& x, const ChordRecord& y)
                          { return x.id[6] != y.id[6] ? x.id[6] < y.id[6] : x.id[5] < y.id[5]; });
        // One slot for each pair of first and second note, holding the first record of that group
        // or 65535 for none. The pair 60, 64 is slot 60 * 128 + 64 = 7744; the rest of the group
        // follows that record in the sorted list.
        b->index.assign (128 * 128, 65535);
        for (size_t i = 0; i < b->records.size(); ++i)
        {
            auto& slot = b->index[(size_t)(b->records[i].id[6] * 128 + b->records[i].id[5])];
            if (slot == 65535)
                slot = (uint16_t)i;
        }

        std::memset (&b->noChord, 0, sizeof (b->noChord));
        b->noChord.noteCount = 1;
        std::snprintf (b->noChord.name, sizeof (b->noChord.name), "%s", "No Chord Name ");

        std::memset (b->chordsets, 0, sizeof (b->chordsets));
        for (int row = 0; row < kNumPresetChordsets; ++row)
            for (int c = 0; c < 13; ++c)
            {
                // Row 0: minor triads rising by semitones from 48, 51, 55; the other rows
                // alternate major and minor triads on other roots.
                const bool minor = row == 0 || (row % 2) == 0;
                // Row 3, column 2 gives root 36 + 3 + 2 = 41 and, the row being odd, the major
                // triad 41, 45, 48.
                const int root = (row == 0 ? 48 : 36 + row) + c;
                const uint8_t notes[3] = {(uint8_t)root, (uint8_t)(root + (minor ? 3 : 4)),
                                          (uint8_t)(root + 7)};
                makeChordId (notes, 3, b->chordsets[row][c]);
            }

        // These pointers are taken only once the vectors are complete, because growing a vector
        // can move its data. They point into the static storage, which must not be changed
        // afterwards.
        b->tables.gChordProgression = b->records.data();
        b->tables.numChords = (int)b->records.size();
        b->tables.gIndexOfChordId = b->index.data();
        b->tables.mNoChordProgression = &b->noChord;
        b->tables.mChordsetIds = b->chordsets;
        return b;
    }();
    return built->tables;
}
} // namespace sequencer
