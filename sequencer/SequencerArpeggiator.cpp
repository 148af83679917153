// The arpeggiator: its timing in the track phase (hold end, the switch point for the rate index,
// resets) and its note in the output phase (the next note of the triggered notes by type and
// octave range).
//
// Reads the trigger set, the visible or free-running transport and the pattern's arpeggiator
// fields; writes ArpeggiatorState and the arpeggiator's note sets.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace sequencer
{
namespace
{
constexpr float kOneThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;
} // namespace

namespace
{
// One band of the step position: below `upTo` the next arpeggio note comes after `steps` more step
// crossings, at `target` within that step.
struct TargetBand
{
    float upTo;
    uint8_t steps;
    float target;
};

constexpr float kAll = 2.0f; // above every position (positions lie in 0..1)

// Rate code -> the bands, lowest first; the last band of a code always reaches kAll.
constexpr TargetBand kTargetBands[][4] = {
    {{kAll, 8, 0.0f}},
    {{kAll, 4, 0.0f}},
    {{kAll, 2, 0.0f}},
    {{kAll, 1, 0.0f}},
    {{0.5f, 0, 0.5f}, {kAll, 1, 0.0f}},
    {{kOneThird, 2, kTwoThirds}, {kTwoThirds, 3, 0.0f}, {kAll, 3, kOneThird}},
    {{kOneThird, 1, kOneThird}, {kTwoThirds, 1, kTwoThirds}, {kAll, 2, 0.0f}},
    {{kOneThird, 0, kTwoThirds}, {kTwoThirds, 1, 0.0f}, {kAll, 1, kOneThird}},
    {{kOneThird, 0, kOneThird}, {kTwoThirds, 0, kTwoThirds}, {kAll, 1, 0.0f}},
    {{kAll, 6, 0.0f}},
    {{kAll, 3, 0.0f}},
    {{0.5f, 1, 0.5f}, {kAll, 2, 0.0f}},
    {{0.25f, 0, 0.75f}, {0.5f, 1, 0.0f}, {0.75f, 1, 0.25f}, {kAll, 1, 0.5f}},
};
} // namespace

void SequencerSimulator::calcTargetPps (unsigned code, uint8_t* remainSteps, float* targetPps,
                                        float position)
{
    // An unknown code leaves both values as they are.
    if (code >= std::size (kTargetBands))
        return;
    for (const auto& band : kTargetBands[code])
    {
        if (position < band.upTo)
        {
            *remainSteps = band.steps;
            *targetPps = band.target;
            return;
        }
    }
}

void SequencerSimulator::resetArpeggiator (int t, const PatternData* p)
{
    const bool arpOn = p != nullptr && p->arpOn != 0;
    const unsigned rateIndex = p != nullptr ? p->arpRateIndex : 1u;
    setBit (mIsHoldingBit, t);
    mHoldEndPps[t] = 0.0f;
    mHoldingNN[t] = kArpNoNote;
    mHoldingOctaveUp[t] = 0;
    clearBit (mIsHoldingDirectionDownBit, t);
    if (arpOn)
    {
        setBit (gArpNoteSwitchCrossingOverBit, t);
        setBit (mArpOnChangedBit, t);
    }
    if (rateIndex < 8)
        calcTargetPps (mArpRateCodeTable[rateIndex], &mRemainStepNum[t], &mTargetPps[t], 0.0f);
    clearBit (resetRequests, t);
}

void SequencerSimulator::arpeggiatorTiming (int t, const PatternData* p, bool masterAdvances)
{
    const bool arpOn = p != nullptr && p->arpOn != 0;
    if (hasBit (resetRequests, t))
        resetArpeggiator (t, p);
    if (!arpOn)
        return;

    const unsigned rateIndex = p->arpRateIndex;
    const auto& v = gVsblTransport[t];
    const auto& r = gRepeatTransport;
    const float position = masterAdvances ? v.position : r.position;
    const float delta = masterAdvances ? v.delta : r.delta;
    const int step = masterAdvances ? v.step : r.step;
    const int clock = masterAdvances ? v.clock : r.clock;
    const bool stepCrossing = masterAdvances ? hasBit (gVsblStepCrossingOverBit, t)
                                             : hasBit (gRepeatStepCrossingOverBit, t);
    const bool offsetCrossing = masterAdvances ? hasBit (gVsblOffsetCrossingOverBit, t)
                                               : hasBit (gRepeatOffsetCrossingOverBit, t);

    if (hasBit (mIsHoldingBit, t))
    {
        mHoldEndPps[t] -= delta;
        if (mHoldEndPps[t] < 0.0f)
        {
            mHoldEndPps[t] = 0.0f;
            clearBit (mIsHoldingBit, t);
        }
    }

    if (stepCrossing && mRemainStepNum[t] > 0)
        --mRemainStepNum[t];
    if (mRemainStepNum[t] == 0 && position >= mTargetPps[t])
        setBit (gArpNoteSwitchCrossingOverBit, t);

    if (!hasBit (gArpNoteSwitchCrossingOverBit, t) || !offsetCrossing)
        return;

    bool aligned = false;
    switch (rateIndex)
    {
    case 0:
        aligned = step % 8 == 0 && clock == 0;
        break;
    case 1:
        aligned = step % 4 == 0 && clock == 0;
        break;
    case 2:
    case 5:
        aligned = clock == 0;
        break;
    case 3:
        aligned = step % 2 == 0 && clock == 0;
        break;
    case 4:
    {
        const int s4 = step % 4;
        aligned = (s4 == 0 && clock == 0) || (s4 == 1 && clock == 2) || (s4 == 2 && clock == 4);
        break;
    }
    case 6:
        aligned = (step % 2 == 0 && (clock == 0 || clock == 4)) || (step % 2 == 1 && clock == 2);
        break;
    case 7:
        aligned = clock == 0 || clock == 3;
        break;
    default:
        break;
    }
    if (!aligned)
        return;

    calcTargetPps (mArpRateCodeTable[rateIndex], &mRemainStepNum[t], &mTargetPps[t], position);
    setBit (mNoteSwitchReqBit, t);
    clearBit (mArpOnChangedBit, t);
    clearBit (gArpNoteSwitchCrossingOverBit, t);
    mHoldEndPps[t] = 0.0f;
}

void SequencerSimulator::arpeggiatorNote (int t, const PatternData* p, NoteSet128& stat,
                                          NoteSet128& edge)
{
    const auto& trg = gNoteOnStatNN128Trg_now[t];
    stat = trg;
    edge = trg.minus (gNoteOnStatNN128Trg_pre[t]);
    gNoteOnEdgeNN128Trg[t] = edge;

    if (p == nullptr || p->arpOn == 0)
        return;

    const bool masterAdvances = isRunning() && gPureTransport.delta > 0.0f;
    const float position = masterAdvances ? gVsblTransport[t].position : gRepeatTransport.position;
    bool justChosen = false;

    if (hasBit (mNoteSwitchReqBit, t) || hasBit (mArpOnChangedBit, t))
    {
        const int k = trg.count();
        const int o = p->arpOctaveRange == 0 ? 1 : p->arpOctaveRange;
        const unsigned type = p->arpType;
        int held = mHoldingNN[t];
        int octave = mHoldingOctaveUp[t];

        auto lowestAbove = [&] (int ref)
        {
            for (int n = std::max (0, ref + 1); n < 128; ++n)
                if (trg.test (n))
                    return n;
            return -1;
        };
        auto highestBelow = [&] (int ref)
        {
            for (int n = std::min (127, ref - 1); n >= 0; --n)
                if (trg.test (n))
                    return n;
            return -1;
        };
        auto nthFromLowest = [&] (int index)
        {
            for (int n = 0; n < 128; ++n)
                if (trg.test (n) && index-- == 0)
                    return n;
            return -1;
        };

        if (k == 0 || type > 3)
        {
            held = kArpNoNote;
            octave = 0;
            clearBit (mIsHoldingDirectionDownBit, t);
        }
        else if (type == 0 || (type == 2 && k <= 2))
        {
            int n = held == kArpNoNote ? trg.lowest() : lowestAbove (held);
            if (n < 0)
            {
                n = trg.lowest();
                octave = (octave + 1) % o;
            }
            held = n;
        }
        else if (type == 1)
        {
            int n = held == kArpNoNote ? trg.highest() : highestBelow (held);
            if (n < 0)
            {
                n = trg.highest();
                octave = (octave + 1) % o;
            }
            held = n;
        }
        else if (type == 2)
        {
            int n;
            if (!hasBit (mIsHoldingDirectionDownBit, t))
            {
                n = held == kArpNoNote ? trg.lowest() : lowestAbove (held);
                if (n < 0)
                {
                    n = highestBelow (trg.highest());
                    setBit (mIsHoldingDirectionDownBit, t);
                }
            }
            else
            {
                n = held == kArpNoNote ? trg.highest() : highestBelow (held);
                if (n >= 0 && n == trg.lowest())
                    octave = (octave + 1) % o;
                if (n < 0)
                {
                    n = lowestAbove (trg.lowest());
                    clearBit (mIsHoldingDirectionDownBit, t);
                }
            }
            held = n;
        }
        else
        {
            const int index = (int)(uint8_t)std::rand() % k;
            held = nthFromLowest (index);
            octave = std::rand() % o;
        }

        mHoldingNN[t] = (int8_t)held;
        mHoldingOctaveUp[t] = (uint8_t)octave;
        justChosen = held != kArpNoNote;

        if (p->arpRateIndex < 8)
        {
            uint8_t steps = 0;
            float target = 0.0f;
            calcTargetPps (mArpRateCodeTable[p->arpRateIndex], &steps, &target, position);
            mHoldEndPps[t] = ((float)steps + target - position) * (float)p->arpGate / 100.0f;
        }
        setBit (mIsHoldingBit, t);
        clearBit (mNoteSwitchReqBit, t);
    }

    stat.clear();
    edge.clear();
    if (hasBit (mIsHoldingBit, t) && mHoldingNN[t] != kArpNoNote)
    {
        const int held = mHoldingNN[t];
        int note = held + 12 * mHoldingOctaveUp[t];
        while (note >= 128)
            note -= 12;
        stat.set (note);
        if (justChosen)
            edge.set (note);
        gNoteOnStatVelocity[t][note] = gNoteOnStatVelocityOrg[t][held];
    }
}
} // namespace sequencer
