// The clock and the transports: the transport state (start and stop), the master and free-running
// transports, each track's copy of the master with its swing warp and wait-free position, and the
// end of a render.
//
// Reads the tempo; writes ClockState (transports, crossing bits of the master, repeat and
// per-track transports, swing values, metronome) and, at a stop or a render's end, the triggered
// notes of NoteTriggerState.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/MidiOutput.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/SequencerBits.h"

namespace sequencer
{
float SequencerSimulator::diffTransportPositionIgnoringBarIndex (int step0, int step1,
                                                                 float position0, float position1)
{
    float d;
    if (step0 == step1)
        d = position1 - position0;
    else if (step1 > step0)
        d = (float)(step1 - step0) + (position1 - position0);
    else if (position0 > position1)
        d = (float)(step1 - step0 + 16) + (position1 - position0);
    else
        d = position0 - position1 + 1.0f;
    return std::abs (d) > 16.0f ? 0.0f : d;
}

void SequencerSimulator::updateSwingInternalValue (int track)
{
    if (!hasBit (gIsSwingValueChangedBit, track))
        return;
    const auto* p = selectedPattern (track);
    mNormalizedSwingValue[track] = p != nullptr ? (float)p->swing / 100.0f : 0.0f;
    clearBit (gIsSwingValueChangedBit, track);
}

void SequencerSimulator::resetTransport()
{
    gPureTransport = {};
    gRepeatTransport = {};
    gProjectData.header.setTempoFine (0);
    gIsPureBarCrossingOver = false;
    gEachPureOffsetCrossingOverBit = gEachPureStepCrossingOverBit = 0;
    gRepeatOffsetCrossingOverBit = gRepeatStepCrossingOverBit = 0;
    gVsblOffsetCrossingOverBit = gVsblStepCrossingOverBit = 0;
    gVsblPageCrossingOverBit = gVsblSeqCrossingOverBit = 0;
    gArpNoteSwitchCrossingOverBit = 0;

    if (isRunning())
        gVsblTransportResetReservationBit = 0xFF;

    for (int t = 0; t < kNumTracks; ++t)
    {
        gEachPureTransport[t] = {};
        gSwingTransport[t] = {};
        gWaitableTransport[t] = {};
        gVsblTransport[t] = {};
        setBit (mIsHoldingBit, t);
        mHoldEndPps[t] = 0.0f;
        mHoldingNN[t] = kArpNoNote;
        mHoldingOctaveUp[t] = 0;
        clearBit (mIsHoldingDirectionDownBit, t);

        const auto& h = gProjectData.tracks[t].header;
        if (h.chainLength() != 0)
        {
            clearBit (mPatternChangeReservationTrackBit, t);
            clearBit (mWaitSeqEndTrackBit, t);
            mChainIndex[t] = 0;
            reqPatternChange (t, h.chain[0], 3);
        }
    }
}

void SequencerSimulator::setTransportState (int state)
{
    if (state != 1)
    {
        gReqSequenceStart = false;
        if (isRunning())
            sendMidiRealtime (0xFC);
        resetTransport();
        for (int t = 0; t < kNumTracks; ++t)
        {
            gPolyphonyTrg[t] = 0;
            gNoteOnStatNN128Trg_now[t].clear();
            gNoteOnEdgeNN128Trg[t].clear();
        }
        for (int t = 0; t < kNumTracks; ++t)
            sendMidiCcWithParam (t, 123, 0);
        gTransportState = 0;
        return;
    }

    if (!isRunning())
    {
        sendMidiRealtime (0xFA);
        MidiWriter::getInstance()->clearSequence();
        resetRequests = 0xFF;
        duckerCurveResetRequested = 0xFF;
        delayRingClearRequests = 0xFF;
        gReqSequenceStart = true;
    }
    gTransportState = 1;
}

void SequencerSimulator::advance (Transport& t, float delta) noexcept
{
    t.delta = delta;
    t.position += delta;
    while (t.position >= 1.0f)
    {
        t.position -= 1.0f;
        if (++t.step >= 16)
        {
            t.step = 0;
            ++t.bar;
        }
    }
    if (t.position < 0.0f)
        t.position = 0.0f;
    t.clock = (uint8_t)(t.position * 6.0f);
}

void SequencerSimulator::startIfRequested (float delta)
{
    if (gReqSequenceStart && delta > 0.0f)
    {
        gHandledEndTrackIndex = 1;
        gIsPureBarCrossingOver = true;
        gVsblTransportStartBit = 0xFF;
        gEachPureOffsetCrossingOverBit = 0xFF;
        gEachPureStepCrossingOverBit = 0xFF;
        sendMidiClock();
        mLastMetronomeNN = 34;
        mIsOnMetronomeSound = true;
        sendMidiNoteWithParam (9, mLastMetronomeNN, 0);
        gReqSequenceStart = false;
        noticeStepOverToDucker (0);
    }
}

void SequencerSimulator::advanceMaster (bool running, float delta)
{
    if (running)
    {
        auto& m = gPureTransport;
        const uint8_t oldStep = m.step;
        const uint8_t oldClock = m.clock;
        advance (m, delta);
        if (m.clock != oldClock)
            sendMidiClock();
        if (m.step != oldStep)
        {
            if (m.step == 0)
                gIsPureBarCrossingOver = true;
            if (mIsOnMetronomeSound)
            {
                sendMidiNoteWithParam (9, mLastMetronomeNN, 0);
                mIsOnMetronomeSound = false;
            }
            noticeStepOverToDucker (m.step);
            if ((oldStep & 3) == 3 && (m.step & 3) == 0)
            {
                mLastMetronomeNN = (uint8_t)(m.step == 0 ? 34 : 33);
                sendMidiNoteWithParam (9, mLastMetronomeNN, 0);
                mIsOnMetronomeSound = true;
            }
        }
    }
    else
    {
        gPureTransport = {};
    }
}

void SequencerSimulator::advanceRepeat (float delta)
{
    auto& r = gRepeatTransport;
    const uint8_t oldClock = r.clock;
    advance (r, delta);
    if (r.clock != oldClock)
    {
        gRepeatOffsetCrossingOverBit = 0xFF;
        if (r.clock == 0)
            gRepeatStepCrossingOverBit = 0xFF;
    }
}

void SequencerSimulator::trackTransports (int t, bool running, bool masterAdvances)
{
    auto& each = gEachPureTransport[t];
    // Field by field here and below: the transports' fields are stored one by one, and one
    // wide load of a record just stored would wait for those stores to reach the cache.
    const float oldPosition = each.position;
    const uint8_t oldStep = each.step;
    const uint8_t oldClock = each.clock;
    each.delta = gPureTransport.delta;
    each.position = gPureTransport.position;
    each.step = gPureTransport.step;
    each.clock = gPureTransport.clock;
    each.bar = gPureTransport.bar;
    const bool stepChanged = each.step != oldStep;
    if (each.clock != oldClock || stepChanged)
        setBit (gEachPureOffsetCrossingOverBit, t);
    if (stepChanged)
        setBit (gEachPureStepCrossingOverBit, t);
    if (running && stepChanged && hasBit (gVsblTransportResetReservationBit, t))
        resetTransportWithDirection (t, 1);

    const float d =
        diffTransportPositionIgnoringBarIndex (oldStep, each.step, oldPosition, each.position);
    if (d > 64.0f)
    {
        each.delta = 0.0f;
        each.position = 0.0f;
    }
    else
    {
        each.delta = d;
    }

    if (hasBit (gEachPureStepCrossingOverBit, t) ||
        (!masterAdvances && hasBit (gRepeatStepCrossingOverBit, t)))
        updateSwingInternalValue (t);

    const float s = mNormalizedSwingValue[t];
    auto& sw = gSwingTransport[t];
    const float prevSwingPosition = sw.position;
    const uint8_t prevSwingStep = sw.step;
    // Without swing the warp is the position itself, exactly: (1 - 0 x) p = p.
    if (hasBit (gTransportResetTimingBit, t))
    {
        const float q = each.position;
        const float warped = s == 0.0f ? q : (1.0f - s * (1.0f - q / 2.0f)) * q;
        sw.position = warped;
        sw.step = 0;
        sw.delta = warped;
        clearBit (gTransportResetTimingBit, t);
    }
    else
    {
        const float p = (float)(each.step & 1) + each.position;
        const float warped = s == 0.0f ? p : (1.0f - s * (1.0f - p / 2.0f)) * p;
        const int whole = (int)warped; // warped is never negative: swing is at most 1
        sw.position = warped - (float)whole;
        sw.step = (uint8_t)((each.step & ~1) + whole);
        sw.delta = diffTransportPositionIgnoringBarIndex (prevSwingStep, sw.step, prevSwingPosition,
                                                          sw.position);
    }
    sw.clock = (uint8_t)(sw.position * 6.0f);
    sw.bar = each.bar;
    if (sw.delta > 64.0f)
    {
        sw.position = 0.0f;
        sw.delta = 0.0f;
    }

    auto& wf = gWaitableTransport[t];
    const float moved =
        diffTransportPositionIgnoringBarIndex (wf.step, sw.step, wf.position, sw.position);
    if (moved > 0.0f)
    {
        wf.position = sw.position;
        wf.step = sw.step;
        wf.clock = sw.clock;
        wf.bar = sw.bar;
        wf.delta = moved;
    }
    else
    {
        wf.delta = 0.0f;
    }
}

// The end of a render: every triggered note is dropped in the tick that reaches the next bar, so
// the output phase turns every sounding note off there.
void SequencerSimulator::endOfRender (bool running)
{
    if (gTimeWarpEndWaitingReq == 1 && running && gIsPureBarCrossingOver)
    {
        for (int t = 0; t < kNumTracks; ++t)
        {
            gPolyphonyTrg[t] = 0;
            gNoteOnStatNN128Trg_now[t].clear();
            gNoteOnEdgeNN128Trg[t].clear();
        }
        gTimeWarpEndWaitingReq = 0;
    }
}
} // namespace sequencer
