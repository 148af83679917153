// The visible transport, each track's position in its pattern (page and step in play order and
// after the direction mapping), and the play directions: reverse, alternate, turns, page and
// sequence ends.
//
// Reads the wait-free transport's delta and the selected pattern; writes VisibleTransportState
// (the visible transports, their crossing bits, the direction and change bits).
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
int SequencerSimulator::convertStepIndexToDirectionIndex (int track, int step) const
{
    const auto* p = selectedPattern (track);
    const uint8_t* table = mDirection_Right;
    if (p != nullptr)
    {
        switch (p->direction)
        {
        case 1:
            table = mDirection_Down;
            break;
        case 2:
            table = mDirection_CW;
            break;
        case 3:
            table = mDirection_CCW;
            break;
        default:
            break;
        }
    }
    return table[step & 15];
}

void SequencerSimulator::resetTransportWithDirection (int track, int raiseCrossing)
{
    if (track < 0 || track >= kNumTracks)
        return;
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
    setBit (mDirectionAltStateBit, track);
    v.delta = 0.0f;
    v.position = 0.0f;
    v.clock = 0;
    v.mappedStep = (uint8_t)convertStepIndexToDirectionIndex (track, v.step);
    if (raiseCrossing != 0)
    {
        setBit (gVsblOffsetCrossingOverBit, track);
        setBit (gVsblStepCrossingOverBit, track);
    }
    setBit (gTransportResetTimingBit, track);
    clearBit (gVsblTransportResetReservationBit, track);
}

void SequencerSimulator::visiblePhase (int t, bool running)
{
    if (running)
    {
        visibleTransportPhase (t);
        return;
    }
    applyPatternChangeReservation (t, 3);
    setBit (gVsblTransportResetReservationBit, t);
    resetTransportWithDirection (t, 0);
}

void SequencerSimulator::mirrorVisiblePosition (int track, int pages)
{
    auto& v = gVsblTransport[track];
    v.page = (uint8_t)(v.page >= pages ? 0 : pages - 1 - v.page);
    v.step = (uint8_t)(15 - v.step);
    v.mappedStep = (uint8_t)convertStepIndexToDirectionIndex (track, v.step);
}

// One step of the visible transport: direction changes, turns, page and sequence ends. Kept out
// of line: it runs once a step, and inlined it makes the visible transport's every-tick path save
// and restore registers it does not need.
[[gnu::noinline]] void SequencerSimulator::advanceVisibleStep (int t)
{
    auto& v = gVsblTransport[t];
    setBit (gVsblStepCrossingOverBit, t);
    const auto* p = selectedPattern (t);
    const int pages = pageCountOf (p);

    if (hasBit (gIsRevChangedBit, t))
    {
        const bool forward = hasBit (mDirectionFwdStateBit, t) == hasBit (mDirectionAltStateBit, t);
        const bool reverseOn = p != nullptr && p->reverse != 0;
        if ((reverseOn && forward) || (!reverseOn && !forward))
        {
            mDirectionFwdStateBit ^= (uint8_t)(1u << t);
            mirrorVisiblePosition (t, pages);
        }
        clearBit (gIsRevChangedBit, t);
    }
    if (hasBit (gIsAltChangedBit, t))
    {
        const bool alternateOn = p != nullptr && p->alternate != 0;
        if (!alternateOn && !hasBit (mDirectionAltStateBit, t))
        {
            setBit (mDirectionAltStateBit, t);
            mirrorVisiblePosition (t, pages);
        }
        clearBit (gIsAltChangedBit, t);
    }

    const bool forward = hasBit (mDirectionFwdStateBit, t) == hasBit (mDirectionAltStateBit, t);
    const bool alternateOn = p != nullptr && p->alternate != 0;
    const bool reverseOn = p != nullptr && p->reverse != 0;
    const int page = v.page >= pages ? (forward ? 0 : pages - 1) : v.page;
    int index = page * 16 + v.step;
    const int last = pages * 16 - 1;

    if (forward)
    {
        if (index >= last)
        {
            if (!alternateOn)
            {
                index = 0;
                setBit (gVsblPageCrossingOverBit, t);
                setBit (gVsblSeqCrossingOverBit, t);
            }
            else
            {
                mDirectionAltStateBit ^= (uint8_t)(1u << t);
                setBit (gVsblPageCrossingOverBit, t);
                if (reverseOn)
                    setBit (gVsblSeqCrossingOverBit, t);
            }
        }
        else
        {
            ++index;
            if (index / 16 != page)
                setBit (gVsblPageCrossingOverBit, t);
        }
    }
    else
    {
        if (index <= 0)
        {
            if (!alternateOn)
            {
                index = last;
                setBit (gVsblPageCrossingOverBit, t);
                setBit (gVsblSeqCrossingOverBit, t);
            }
            else
            {
                mDirectionAltStateBit ^= (uint8_t)(1u << t);
                setBit (gVsblPageCrossingOverBit, t);
                if (!reverseOn)
                    setBit (gVsblSeqCrossingOverBit, t);
            }
        }
        else
        {
            --index;
            if (index / 16 != page)
                setBit (gVsblPageCrossingOverBit, t);
        }
    }
    v.page = (uint8_t)(index / 16);
    v.step = (uint8_t)(index % 16);
    v.mappedStep = (uint8_t)convertStepIndexToDirectionIndex (t, v.step);
}

void SequencerSimulator::visibleTransportPhase (int t)
{
    auto& v = gVsblTransport[t];
    float d = gWaitableTransport[t].delta * gAccelerationByStepCountAndDivide[t];
    if (hasBit (gVsblTransportResetReservationBit, t) || d > 64.0f)
        d = 0.0f;

    const uint8_t oldClock = v.clock;
    float position = v.position + d;
    while (position >= 1.0f)
    {
        if (position >= 64.0f)
        {
            position = 0.0f;
            break;
        }
        position -= 1.0f;
        advanceVisibleStep (t);
    }

    v.clock = (uint8_t)(position * 6.0f);
    v.delta = d;
    v.position = position;
    if (hasBit (gVsblTransportStartBit, t))
    {
        setBit (gVsblOffsetCrossingOverBit, t);
        setBit (gVsblStepCrossingOverBit, t);
        clearBit (gVsblTransportStartBit, t);
    }
    else if (v.clock != oldClock)
    {
        setBit (gVsblOffsetCrossingOverBit, t);
    }
}
} // namespace sequencer
