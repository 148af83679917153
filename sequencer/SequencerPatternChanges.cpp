// Pattern changes: reserved changes that wait for the end of the sequence, and chains that
// reserve their next entry.
//
// Reads the sequence-end bit of the visible transport and the tracks' chains; writes
// PatternChangeState, the selected pattern (through setSelectedPatternIndex) and the visible
// position at the start of the new pattern.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"

#include <algorithm>

namespace sequencer
{
void SequencerSimulator::reqPatternChange (int track, int pattern, int mode)
{
    if (track < 0 || track >= kNumTracks || pattern < 0 || pattern >= kNumPatterns)
        return;
    if (mode == 3)
    {
        setSelectedPatternIndex (track, pattern);
        return;
    }
    mPatternChangeReservation[track] = (uint8_t)pattern;
    setBit (mPatternChangeReservationTrackBit, track);
    setBit (mWaitSeqEndTrackBit, track);
}

void SequencerSimulator::applyPatternChangeReservation (int track, int mode)
{
    if (track < 0 || track >= kNumTracks)
        return;
    if (!hasBit (mPatternChangeReservationTrackBit, track))
        return;
    if ((mode & 1) == 0 && !hasBit (mWaitSeqEndTrackBit, track))
        return;

    const int reserved = mPatternChangeReservation[track];
    if (reserved != gProjectData.tracks[track].header.selectedPattern)
        setBit (duckerCurveResetRequested, track);
    setSelectedPatternIndex (track, reserved);
    updateSwingInternalValue (track);

    auto& v = gVsblTransport[track];
    const auto* p = selectedPattern (track);
    if (p != nullptr && p->reverse != 0)
    {
        clearBit (mDirectionFwdStateBit, track);
        v.page = (uint8_t)(pageCountOf (p) - 1);
        v.step = 15;
    }
    else
    {
        setBit (mDirectionFwdStateBit, track);
        v.page = 0;
        v.step = 0;
    }
    v.mappedStep = (uint8_t)convertStepIndexToDirectionIndex (track, v.step);
    setBit (mDirectionAltStateBit, track);
    clearBit (gIsRevChangedBit, track);
    clearBit (gIsAltChangedBit, track);
    clearBit (mPatternChangeReservationTrackBit, track);
    clearBit (mWaitSeqEndTrackBit, track);
}

void SequencerSimulator::patternChangePhase (int t, bool running)
{
    if (hasBit (gVsblSeqCrossingOverBit, t))
    {
        applyPatternChangeReservation (t, 2);
    }
    else if (running)
    {
        const auto& h = gProjectData.tracks[t].header;
        const int chainLength = std::min (16, h.chainLength());
        if (chainLength != 0 && !hasBit (mPatternChangeReservationTrackBit, t))
        {
            mChainIndex[t] = (uint8_t)(mChainIndex[t] + 1);
            if (mChainIndex[t] >= chainLength)
                mChainIndex[t] = 0;
            const int entry = h.chain[mChainIndex[t]];
            if (entry < kNumPatterns)
                reqPatternChange (t, entry, 2);
        }
    }
}
} // namespace sequencer
