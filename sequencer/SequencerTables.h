// Constant tables of the step sequencer: default step, page, sequence and pattern, the sound
// presets and their reverse index, play directions, arpeggiator rates, note values, ducker times,
// scale types and the chord tables used for the touch keys' chord marking.
//
// Everything here is built once (on first use, thread-safe) and read-only afterwards, except
// mPresetIndexGyaku, which the render rebuilds on the protocol thread before every run.
#pragma once

#include "sequencer/SequencerData.h"

namespace sequencer
{
//==============================================================================
// Default records.
extern const StepData gDefStepData;

struct DefaultRecords
{
    StepData mDefPageData[kStepsPerPage];
    uint8_t mDefSequenceData[3076]; // 8 default pages, page count 1, three zero bytes
    PatternData mDefPatternData;
};

// Builds the default records on the first call; later calls return the same records.
const DefaultRecords& getDefaultRecords();

//==============================================================================
// Sound presets: 11 categories of 16 sounds.
struct SoundPreset
{
    char soundName[32];
    char categoryName[32];
    uint8_t soundNumber;
    uint8_t category;
    uint8_t cutoff, resonance, attack, release;
    uint8_t portamento, monoPoly;
    uint8_t programValid;
    uint8_t bankMsb, bankLsb, program;
    uint8_t unused[12];
};
static_assert (sizeof (SoundPreset) == 88);

constexpr int kNumSoundPresets = 176;
constexpr int kDrumKitCategory = 10;
const SoundPreset* mDefSoundPresetData(); // 176 records
extern const char* const kSoundCategoryNames[11];

// Reverse preset index: record number by category * 16 + sound number, 255 = none.
extern uint8_t mPresetIndexGyaku[kNumSoundPresets];
void rebuildPresetIndexGyaku();

//==============================================================================
// Play directions: index = position in play order, value = step within the page.
extern const uint8_t mDirection_Right[16];
extern const uint8_t mDirection_Down[16];
extern const uint8_t mDirection_CW[16];
extern const uint8_t mDirection_CCW[16];

// Arpeggiator rate index (0..7) to the rate code of calcTargetPps.
extern const uint8_t mArpRateCodeTable[8];

// Note values of the delay and the ducker in MIDI clocks (6 a step); other indices give 24.
int noteValueClocks (int index) noexcept;

// Ducker cycle lengths in beats * 60; index 0 and others give 120.
float duckerLengthBeats60 (int index) noexcept;

// Ducker attack times in milliseconds.
extern const uint16_t* const duckerAttackTimeTable;

// Scale types: 2 bits a semitone from the scale key (0 in scale, 1 fold up one, 2 fold down two,
// 3 fold down one).
constexpr int kNumScaleTypes = 23;
extern const uint32_t mScaleTypeTable[kNumScaleTypes];

// Drum-kit note maps mDefDrumKitPresetNN (a count and 13 notes); kept for completeness, not read
// by the engine.
const uint8_t* drumKitPreset (int kit) noexcept;

//==============================================================================
// Chord tables.
struct ChordRecord
{
    uint8_t id[8]; // notes from byte 6 down, byte 7 zero
    uint8_t noteCount;
    uint8_t notes[6]; // lowest first
    char name[16];
    uint8_t padding[1];
    uint32_t chordClass;
    uint32_t nextCount;
    uint32_t nextIdsIndex; // reference into mNextIds
    uint8_t unused[4];
};
static_assert (sizeof (ChordRecord) == 48);

struct ChordTables
{
    const ChordRecord* gChordProgression;
    int numChords;
    const uint16_t* gIndexOfChordId; // [first note * 128 + second note], 65535 = none
    const ChordRecord* mNoChordProgression;
    const uint8_t (*mChordsetIds)[13][8]; // 18 chordsets
};
const ChordTables& getChordTables();
constexpr int kNumPresetChordsets = 18;

// Packs up to six notes (lowest first) into a chord id.
void makeChordId (const uint8_t* notes, int count, uint8_t* id) noexcept;
} // namespace sequencer
