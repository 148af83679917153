// The engine record itself and the project operations: the one instance, reset() to the state of
// a fresh process, the selected pattern of a track, the tempo, and the data model's operations
// (the default patterns, a track's sound, the selected pattern's change).
//
// Reads and writes the project (gProjectData) and raises the change flags and reset requests
// that the stages below act on.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace sequencer
{
//==============================================================================
SequencerSimulator& SequencerSimulator::getInstance()
{
    // The local static makes construction happen once, on the first call. The placement new runs
    // the constructor, and with it reset(), inside the static storage.
    static SequencerSimulator* const instance = []
    {
        // One block for the process, never freed: it holds no resources and the engine may be
        // used until the very end of the process.
        static typename std::aligned_storage<sizeof (SequencerSimulator),
                                             alignof (SequencerSimulator)>::type storage;
        return new (&storage) SequencerSimulator();
    }();
    return *instance;
}

SequencerSimulator::SequencerSimulator()
{
    reset();
}

void SequencerSimulator::reset()
{
    // Everything, gHandledEndTrackIndex included: every render starts from the same state, so
    // its first, stopped tick handles track 0 only, as in a fresh process.
    std::memset ((void*)this, 0, sizeof (*this));

    for (int t = 0; t < kNumTracks; ++t)
    {
        gAccelerationByStepCountAndDivide[t] = 1.0f;
        mHoldingNN[t] = kArpNoNote;
        mLastLowestNN[t] = kMonoNoNote;
        midiFxDuckerInternalStatus[t].lastValue = 255;
        std::memset (mTouchKeyNNIndex[t], 255, sizeof (mTouchKeyNNIndex[t]));
    }
    mDirectionFwdStateBit = 0xFF;
    mDirectionAltStateBit = 0xFF;
    mIsHoldingBit = 0xFF;
    mProcessingTrack = -1;
    mHandledTrackLimit = kNumTracks;
}

//==============================================================================
const PatternData* SequencerSimulator::selectedPattern (int track) const
{
    // Both a bad track and a stored pattern index of 16 or more give null. The stages therefore
    // take a pattern pointer that may be null and use their own defaults for it.
    if (track < 0 || track >= kNumTracks)
        return nullptr;
    const auto& t = gProjectData.tracks[track];
    return t.header.selectedPattern < kNumPatterns ? &t.patterns[t.header.selectedPattern]
                                                   : nullptr;
}

int SequencerSimulator::pageCountOf (const PatternData* pattern) const
{
    if (pattern == nullptr)
        return 1;
    return std::clamp ((int)pattern->pageCount, 1, kNumPages);
}

float SequencerSimulator::tempoBpm() const noexcept
{
    // Both parts are in tenths of a beat per minute: 1200 with a fine value of 5 is 120.5.
    return (float)(gProjectData.header.tempoTimesTen() + gProjectData.header.tempoFine()) / 10.0f;
}

//==============================================================================
void SequencerSimulator::initPatternData()
{
    const auto& defaults = getDefaultRecords();
    for (auto& track : gProjectData.tracks)
        for (auto& pattern : track.patterns)
            pattern = defaults.mDefPatternData;

    // Swing, direction, arpeggiator, ducker and delay state taken from the old patterns is now
    // stale. Raising the bits of all eight tracks makes the stages rebuild it when each track is
    // next handled.
    gIsSwingValueChangedBit = gIsRevChangedBit = gIsAltChangedBit = 0xFF;
    resetRequests = 0xFF;
    duckerExpressionResetRequested = 0xFF;
    delayRingClearRequests = 0xFF;
}

// Selects sound 0 of the category and copies its preset values into the track header. A category
// outside 0 to 10, a table entry of 255 or a preset without a valid program leaves the old tone
// values in place.
void SequencerSimulator::setSound (int track, int category)
{
    if (track < 0 || track >= kNumTracks)
        return;
    auto& h = gProjectData.tracks[track].header;
    h.category = (uint8_t)category;
    h.soundNumber = 0;

    // The index table has 16 sounds per category, so category 3 starts at 48. The offset is used
    // only after the range check on the next line.
    const int at = category * 16;
    const int record = (category >= 0 && category < 11) ? mPresetIndexGyaku[at] : 255;
    if (record != 255)
    {
        const auto& preset = mDefSoundPresetData()[record];
        if (preset.programValid != 0)
        {
            h.cutoff = preset.cutoff;
            h.resonance = preset.resonance;
            h.attack = preset.attack;
            h.release = preset.release;
            h.portamento = preset.portamento;
            h.monoPoly = preset.monoPoly;
        }
    }
    // Nothing is sent from here. soundCharacter sends bank and program in the track's next turn,
    // while the tone controllers wait for the next step crossing in stepControllers.
    setBit (gIsSoundCharacterChangedBit, track);
    setBit (gIsLpfCutoffFreqChangedBit, track);
    setBit (gIsLpfResonanceChangedBit, track);
    setBit (gIsAmpEnvelopeAttackChangedBit, track);
    setBit (gIsAmpEnvelopeReleaseChangedBit, track);
    setBit (gIsPortamentoTimeChangedBit, track);
    setBit (gIsMonoPolySettingChangedBit, track);
}

void SequencerSimulator::setSelectedPatternIndex (int track, int pattern)
{
    if (track < 0 || track >= kNumTracks || pattern < 0 || pattern >= kNumPatterns)
        return;
    auto& h = gProjectData.tracks[track].header;
    if (h.selectedPattern == pattern)
        return;
    h.selectedPattern = (uint8_t)pattern;
    setBit (gIsRevChangedBit, track);
    setBit (gIsAltChangedBit, track);
    setBit (gIsSwingValueChangedBit, track);
    setBit (resetRequests, track);
    setBit (duckerExpressionResetRequested, track);
    setBit (delayRingClearRequests, track);
}
} // namespace sequencer
