#include "sequencer/SequencerSimulator.h"

#include "sequencer/MidiOutput.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/SequencerTables.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sequencer
{
namespace
{
constexpr float kOneThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;
constexpr float kStepsPerMsecAtOneBpm = 6.666667e-5f; // 1 / 15000

inline bool hasBit (uint8_t bits, int track) noexcept
{
    return (bits >> track) & 1u;
}
inline void setBit (uint8_t& bits, int track) noexcept
{
    bits = (uint8_t)(bits | (1u << track));
}
inline void clearBit (uint8_t& bits, int track) noexcept
{
    bits = (uint8_t)(bits & ~(1u << track));
}

// Calls f with every note of the set, lowest first.
template <typename F> inline void forEachNote (const NoteSet128& set, F&& f)
{
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = set.w[word];
        while (bits != 0)
        {
            const int n = word * 32 + __builtin_ctz (bits);
            bits &= bits - 1;
            f (n);
        }
    }
}
} // namespace

//==============================================================================
SequencerSimulator& SequencerSimulator::getInstance()
{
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
    return juce::jlimit (1, kNumPages, (int)pattern->pageCount);
}

float SequencerSimulator::tempoBpm() const noexcept
{
    return (float)(gProjectData.header.tempoTimesTen() + gProjectData.header.tempoFine()) / 10.0f;
}

//==============================================================================
void SequencerSimulator::initPatternData()
{
    const auto& defaults = getDefaultRecords();
    for (auto& track : gProjectData.tracks)
        for (auto& pattern : track.patterns)
            pattern = defaults.mDefPatternData;

    gIsSwingValueChangedBit = gIsRevChangedBit = gIsAltChangedBit = 0xFF;
    resetRequests = 0xFF;
    duckerExpressionResetRequested = 0xFF;
    delayRingClearRequests = 0xFF;
}

void SequencerSimulator::setSound (int track, int category)
{
    if (track < 0 || track >= kNumTracks)
        return;
    auto& h = gProjectData.tracks[track].header;
    h.category = (uint8_t)category;
    h.soundNumber = 0;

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

//==============================================================================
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

void SequencerSimulator::updateSwingInternalValue (int track)
{
    if (!hasBit (gIsSwingValueChangedBit, track))
        return;
    const auto* p = selectedPattern (track);
    mNormalizedSwingValue[track] = p != nullptr ? (float)p->swing / 100.0f : 0.0f;
    clearBit (gIsSwingValueChangedBit, track);
}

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

//==============================================================================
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

//==============================================================================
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

void SequencerSimulator::runSequencerMainLoop()
{
    // 1. Elapsed time.
    if (gInterruptCount == mLastInterruptCount)
        return;
    mDeltaMsec = (float)(gInterruptCount - mLastInterruptCount);
    mLastInterruptCount = gInterruptCount;
    gIsPureBarCrossingOver = false;
    const bool running = isRunning();

    // 2. Scale and touch keys of the tracks whose scale changed, send effects.
    scaleChanges();
    sendEffects();

    // 3. Steps in this tick.
    const float delta = mDeltaMsec * tempoBpm() * kStepsPerMsecAtOneBpm;

    // 4. A pending start.
    startIfRequested (delta);

    // 5. Master transport.
    advanceMaster (running, delta);
    const bool masterAdvances = running && gPureTransport.delta > 0.0f;

    // 6. Free-running transport.
    advanceRepeat (delta);

    // 7. Per-track, swing and wait-free transports.
    const int handled = handledTrackCount();
    for (int t = 0; t < handled; ++t)
        trackTransports (t, running, masterAdvances);

    // 8. Visible transports, pattern changes and the tracks' own work.
    for (int t = 0; t < handled; ++t)
    {
        mProcessingTrack = t;
        visiblePhase (t, running);
        patternChangePhase (t, running);
        trackPhase (t, selectedPattern (t), masterAdvances);
        clearCrossings (t);
    }

    // 9. The end of a render.
    endOfRender (running);

    // 10. Output, then every track's previous triggered notes are its current ones.
    for (int t = 0; t < handled; ++t)
    {
        mProcessingTrack = t;
        outputPhase (t);
    }
    mProcessingTrack = -1;
    for (int t = 0; t < kNumTracks; ++t)
        gNoteOnStatNN128Trg_pre[t] = gNoteOnStatNN128Trg_now[t];
}

void SequencerSimulator::clearCrossings (int t)
{
    clearBit (gEachPureOffsetCrossingOverBit, t);
    clearBit (gEachPureStepCrossingOverBit, t);
    clearBit (gRepeatOffsetCrossingOverBit, t);
    clearBit (gRepeatStepCrossingOverBit, t);
    clearBit (gVsblOffsetCrossingOverBit, t);
    clearBit (gVsblStepCrossingOverBit, t);
    clearBit (gVsblPageCrossingOverBit, t);
    clearBit (gVsblSeqCrossingOverBit, t);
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

void SequencerSimulator::patternChangePhase (int t, bool running)
{
    if (hasBit (gVsblSeqCrossingOverBit, t))
    {
        applyPatternChangeReservation (t, 2);
    }
    else if (running)
    {
        const auto& h = gProjectData.tracks[t].header;
        const int chainLength = juce::jmin (16, h.chainLength());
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

void SequencerSimulator::mirrorVisiblePosition (int track, int pages)
{
    auto& v = gVsblTransport[track];
    v.page = (uint8_t)(v.page >= pages ? 0 : pages - 1 - v.page);
    v.step = (uint8_t)(15 - v.step);
    v.mappedStep = (uint8_t)convertStepIndexToDirectionIndex (track, v.step);
}

// One step of the visible transport: direction changes, turns, page and sequence ends.
void SequencerSimulator::advanceVisibleStep (int t)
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

//==============================================================================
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

bool SequencerSimulator::midiFx_IsNewOffset (int track) const
{
    const bool masterAdvances = isRunning() && gPureTransport.delta > 0.0f;
    return masterAdvances ? hasBit (gVsblOffsetCrossingOverBit, track)
                          : hasBit (gRepeatOffsetCrossingOverBit, track);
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

void SequencerSimulator::soundCharacter (int t)
{
    if (!hasBit (gIsSoundCharacterChangedBit, t))
        return;
    const auto& h = gProjectData.tracks[t].header;
    sendMidiCcWithParam (t, 20, h.category == kDrumKitCategory ? 1 : 0);
    const int record = (h.category < 11 && h.soundNumber < 16)
                           ? mPresetIndexGyaku[h.category * 16 + h.soundNumber]
                           : 255;
    if (record != 255)
    {
        const auto& preset = mDefSoundPresetData()[record];
        if (preset.programValid != 0)
        {
            sendMidiCcWithParam (t, 0, preset.bankMsb);
            sendMidiCcWithParam (t, 32, preset.bankLsb);
            if (isOutableTrack (t))
                sendMidiProgramChange (t, preset.program);
        }
    }
    clearBit (gIsSoundCharacterChangedBit, t);
}

void SequencerSimulator::trackPhase (int t, const PatternData* p, bool masterAdvances)
{
    const bool newOffset = midiFx_IsNewOffset (t);

    // Most ticks of a track cross no step, change no controller and time no note: then only the
    // arpeggiator's clock and the offset flags move, and the stages below would find nothing.
    const auto pending =
        (uint8_t)(resetRequests | gIsSoundCharacterChangedBit | gIsTrackSoloChanged |
                  delayRingClearRequests | gVsblStepCrossingOverBit | gRepeatStepCrossingOverBit);
    if (!hasBit (pending, t) && gPolyphonyTrg[t] <= 0)
    {
        if (p != nullptr && p->arpOn != 0)
            arpeggiatorTiming (t, p, masterAdvances);
        if (newOffset)
        {
            setBit (shouldUpdateDucker, t);
            setBit (updateDelay, t);
        }
        return;
    }
    trackStages (t, p, masterAdvances, newOffset);
}

// A track's step, controller, delay clearing, gate and trigger stages. Kept out of line, so that
// an idle track's path does not carry these stages' registers.
[[gnu::noinline]] void SequencerSimulator::trackStages (int t, const PatternData* p,
                                                        bool masterAdvances, bool newOffset)
{
    const bool running = isRunning();
    arpeggiatorTiming (t, p, masterAdvances);
    if (newOffset)
        setBit (shouldUpdateDucker, t);
    soundCharacter (t);
    if ((running && hasBit (gVsblStepCrossingOverBit, t)) ||
        (!masterAdvances && hasBit (gRepeatStepCrossingOverBit, t)))
        stepControllers (t, p);
    soloChange (t);
    if (newOffset)
        setBit (updateDelay, t);
    clearDelayRingIfRequested (t);
    if (gPolyphonyTrg[t] > 0)
        runGates (t, running);
    if (running && hasBit (gVsblStepCrossingOverBit, t) && p != nullptr)
        triggerStep (t, *p);
}

// A changed solo setting of the track's header reaches the solo set.
void SequencerSimulator::soloChange (int t)
{
    if (!hasBit (gIsTrackSoloChanged, t))
        return;
    if (gProjectData.tracks[t].header.isSolo())
        setBit (gTrackSoloBit, t);
    else
        clearBit (gTrackSoloBit, t);
    clearBit (gIsTrackSoloChanged, t);
}

// A pending clear of the delay ring turns off every note-on item's note and empties the ring.
void SequencerSimulator::clearDelayRingIfRequested (int t)
{
    if (!hasBit (delayRingClearRequests, t))
        return;
    for (auto& item : delayRingBuffer[t])
        if (item.active != 0 && item.kind == 1)
            emitNoteOff (t, item.note);
    std::memset (delayRingBuffer[t], 0, sizeof (delayRingBuffer[t]));
    clearBit (delayRingClearRequests, t);
}

// The step's parameter locks and every changed sound and mix controller, at a step.
void SequencerSimulator::stepControllers (int t, const PatternData* p)
{
    auto& header = gProjectData.tracks[t].header;
    const auto& v = gVsblTransport[t];
    if (p != nullptr)
    {
        const auto& step = p->steps[v.page & 7][v.mappedStep & 15];
        uint8_t* targets[4] = {&header.cutoff, &header.resonance, &header.attack, &header.release};
        uint8_t* flags[4] = {&gIsLpfCutoffFreqChangedBit, &gIsLpfResonanceChangedBit,
                             &gIsAmpEnvelopeAttackChangedBit, &gIsAmpEnvelopeReleaseChangedBit};
        for (int i = 0; i < 4; ++i)
            if (step.lock[i] < 0x80)
            {
                *targets[i] = step.lock[i];
                setBit (*flags[i], t);
            }
    }
    if (hasBit (gIsLpfCutoffFreqChangedBit, t))
    {
        sendMidiCcWithParam (t, 74, header.cutoff);
        clearBit (gIsLpfCutoffFreqChangedBit, t);
    }
    if (hasBit (gIsLpfResonanceChangedBit, t))
    {
        sendMidiCcWithParam (t, 71, header.resonance);
        clearBit (gIsLpfResonanceChangedBit, t);
    }
    if (hasBit (gIsAmpEnvelopeAttackChangedBit, t))
    {
        sendMidiCcWithParam (t, 73, header.attack);
        clearBit (gIsAmpEnvelopeAttackChangedBit, t);
    }
    if (hasBit (gIsAmpEnvelopeReleaseChangedBit, t))
    {
        sendMidiCcWithParam (t, 72, header.release);
        clearBit (gIsAmpEnvelopeReleaseChangedBit, t);
    }
    if (hasBit (gIsPortamentoTimeChangedBit, t))
    {
        sendMidiCcWithParam (t, 65, header.portamento != 0 ? 127 : 0);
        sendMidiCcWithParam (t, 5, header.portamento);
        clearBit (gIsPortamentoTimeChangedBit, t);
    }

    if (hasBit (gIsTrackVolumeChanged, t))
    {
        sendMidiCcWithParam (t, 7, header.volume());
        clearBit (gIsTrackVolumeChanged, t);
    }
    if (hasBit (gIsTrackPanChanged, t))
    {
        sendMidiCcWithParam (t, 10, header.pan());
        clearBit (gIsTrackPanChanged, t);
    }
    if (hasBit (gIsTrackReverbSendChanged, t))
    {
        sendMidiCcWithParam (t, 91, header.reverbSend());
        clearBit (gIsTrackReverbSendChanged, t);
    }
    if (hasBit (gIsTrackChorusSendChanged, t))
    {
        sendMidiCcWithParam (t, 93, header.chorusSend());
        clearBit (gIsTrackChorusSendChanged, t);
    }
}

// Lets the triggered notes' gates run out by the visible transport's delta. Every fraction of a
// word that holds a triggered note takes the same subtraction (the entries of notes that are not
// triggered are set afresh when they are, and read nowhere else), so the words go through
// in vector steps; only the notes whose fraction fell below 0.004, the few that end or borrow
// a step in this tick, are looked at one by one.
void SequencerSimulator::runGates (int t, bool running)
{
    auto& trg = gNoteOnStatNN128Trg_now[t];
    const auto& v = gVsblTransport[t];
    const float vd = running ? v.delta : 0.0f;
    float* fractions = gNoteOnStatGateEndPps[t];
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = trg.w[word];
        if (bits == 0)
            continue;
        float* f = fractions + 32 * word;
        uint32_t low = 0;
#if defined(__SSE2__)
        const __m128 d = _mm_set1_ps (vd);
        const __m128 threshold = _mm_set1_ps (0.004f);
        for (int i = 0; i < 32; i += 4)
        {
            const __m128 x = _mm_sub_ps (_mm_loadu_ps (f + i), d);
            _mm_storeu_ps (f + i, x);
            low |= (uint32_t)_mm_movemask_ps (_mm_cmplt_ps (x, threshold)) << i;
        }
#else
        for (int i = 0; i < 32; ++i)
        {
            f[i] -= vd;
            low |= (f[i] < 0.004f ? 1u : 0u) << i;
        }
#endif
        bits &= low;
        while (bits != 0)
        {
            const int n = word * 32 + __builtin_ctz (bits);
            bits &= bits - 1;
            float& frac = fractions[n];
            uint8_t& steps = gNoteOnStatGateEndSteps[t][n];
            if (steps == 0 && frac < 0.004f)
            {
                trg.reset (n);
                gNoteOnEdgeNN128Trg[t].reset (n);
                if (gPolyphonyTrg[t] > 0)
                    --gPolyphonyTrg[t];
            }
            else if (frac < 0.0f)
            {
                --steps;
                frac += 1.0f;
            }
        }
    }
}

// Triggers the notes of the step the visible transport reached.
void SequencerSimulator::triggerStep (int t, const PatternData& pattern)
{
    auto& trg = gNoteOnStatNN128Trg_now[t];
    const auto& v = gVsblTransport[t];
    const auto& step = pattern.steps[v.page & 7][v.mappedStep & 15];
    gNoteOnTriggerCountInStep[t] = 0;
    if (step.isOn())
    {
        for (int s = 0; s < kNumSlots; ++s)
        {
            const auto& slot = step.slot[s];
            // A slot of velocity 0 plays nothing: sent, its note-on would be read as a note-off.
            if (!step.isSlotInUse (s) || slot.velocity == 0)
                continue;
            const int n = slot.note & 0x7F;
            if (!trg.test (n))
            {
                if (gNoteOnTriggerCountInStep[t] >= 6)
                    continue;
                trg.set (n);
                ++gPolyphonyTrg[t];
            }
            ++gNoteOnTriggerCountInStep[t];
            gNoteOnStatNN128Trg_pre[t].reset (n);
            const float remaining = (float)(slot.gate + 1) * 0.25f - v.position;
            const int whole = remaining > 0.0f ? (int)remaining : 0;
            gNoteOnStatGateEndSteps[t][n] = (uint8_t)whole;
            gNoteOnStatGateEndPps[t][n] = remaining - (float)whole;
            gNoteOnStatVelocity[t][n] = (uint8_t)juce::jmin (127, (int)slot.velocity);
            gNoteOnStatVelocityOrg[t][n] = gNoteOnStatVelocity[t][n];
        }
    }
}

//==============================================================================
void SequencerSimulator::emitNoteOn (int track, int note, int velocity)
{
    if (track != mProcessingTrack || track < 0 || track >= kNumTracks)
        return;
    note &= 0x7F;
    lastOnStatNN128[track].set (note);
    lastOnEdgeNN128[track].set (note);
    gNoteOnStatNN128Dly = lastOnStatNN128[track];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[track];
    gNoteOnStatVelocity[track][note] =
        (uint8_t)(edgeVelocity[note] != 0 ? edgeVelocity[note] : juce::jlimit (0, 127, velocity));
}

void SequencerSimulator::emitNoteOff (int track, int note)
{
    if (track != mProcessingTrack || track < 0 || track >= kNumTracks)
        return;
    note &= 0x7F;
    lastOnStatNN128[track].reset (note);
    lastOnEdgeNN128[track].reset (note);
    gNoteOnStatNN128Dly = lastOnStatNN128[track];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[track];
}

void SequencerSimulator::delayNoteItemAdd (int track, int note, int kind, int velocity,
                                           int interval)
{
    auto* ring = delayRingBuffer[track];
    auto fill = [&] (DelayItem& item)
    {
        item.active = 1;
        item.note = (uint8_t)note;
        item.kind = (uint32_t)kind;
        item.velocity = (uint8_t)velocity;
        item.interval = (uint8_t)interval;
        item.counter = 0;
        item.sequence = ++mDelaySequenceCounter;
        item.echoSounding = 0;
    };

    for (int i = 0; i < kDelayRingSize; ++i)
    {
        auto& item = ring[i];
        if (item.active != 0 && item.note == note && item.kind == (uint32_t)kind &&
            item.counter == item.interval)
        {
            fill (item);
            return;
        }
    }
    for (int i = 0; i < kDelayRingSize; ++i)
        if (ring[i].active == 0)
        {
            fill (ring[i]);
            return;
        }

    int oldest = 0;
    for (int i = 1; i < kDelayRingSize; ++i)
        if (ring[i].sequence < ring[oldest].sequence)
            oldest = i;
    if (ring[oldest].kind == 1)
        emitNoteOff (track, ring[oldest].note);
    fill (ring[oldest]);
}

void SequencerSimulator::delayNoteItemRemoveNoteOff (int track, int note)
{
    auto* ring = delayRingBuffer[track];
    int found = -1;
    for (int i = 0; i < kDelayRingSize; ++i)
        if (ring[i].active != 0 && ring[i].kind == 0 && ring[i].note == note &&
            (found < 0 || ring[i].sequence < ring[found].sequence))
            found = i;
    if (found >= 0)
        ring[found] = {};
}

int SequencerSimulator::calcVelocityIfDrumKit (int track, int note, int velocity) const
{
    if (track < 0 || track >= kNumTracks)
        return velocity;
    const auto& h = gProjectData.tracks[track].header;
    if (h.category == kDrumKitCategory && note >= 60 && note <= 72)
        return velocity * h.padLevel[note - 60] / 100;
    return velocity;
}

bool SequencerSimulator::isOutableTrack (int track) const
{
    if (track == 9)
        return true;
    if (track >= 0 && track < kNumTracks && hasBit (gTrackSoloBit, track))
        return true;
    if (gTrackSoloBit != 0)
        return false;
    if (track >= 0 && track < kNumTracks)
        return !gProjectData.tracks[track].header.isMuted();
    return true;
}

//==============================================================================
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
            for (int n = juce::jmax (0, ref + 1); n < 128; ++n)
                if (trg.test (n))
                    return n;
            return -1;
        };
        auto highestBelow = [&] (int ref)
        {
            for (int n = juce::jmin (127, ref - 1); n >= 0; --n)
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

void SequencerSimulator::delayStage (int t, const PatternData* p)
{
    const auto& mnoNow = gNoteOnStatNN128Mno_now[t];
    const auto& mnoEdge = gNoteOnEdgeNN128Mno[t];
    if (p == nullptr || p->delayOn == 0)
    {
        lastOnStatNN128[t] = mnoNow;
        lastOnEdgeNN128[t] = mnoEdge;
        gNoteOnStatNN128Dly = mnoNow;
        gNoteOnEdgeNN128Dly = mnoEdge;
        return;
    }

    const int interval = noteValueClocks (p->delayTimeIndex);
    auto* ring = delayRingBuffer[t];
    auto firstOnItem = [&] (int note) -> DelayItem*
    {
        for (int i = 0; i < kDelayRingSize; ++i)
            if (ring[i].active != 0 && ring[i].kind == 1 && ring[i].note == note)
                return &ring[i];
        return nullptr;
    };
    auto echoSounding = [&] (int note)
    {
        for (int i = 0; i < kDelayRingSize; ++i)
            if (ring[i].active != 0 && ring[i].kind == 1 && ring[i].note == note &&
                ring[i].echoSounding != 0)
                return true;
        return false;
    };

    lastOnEdgeNN128[t].clear();
    forEachNote (mnoEdge, [&] (int n) { edgeVelocity[n] = gNoteOnStatVelocity[t][n]; });

    const auto& released = gNoteOffEdgeNN128Mno[t];
    forEachNote (released,
                 [&] (int n)
                 {
                     if (!echoSounding (n))
                     {
                         delayNoteItemAdd (t, n, 0, 0, interval);
                         emitNoteOff (t, n);
                     }
                     if (auto* item = firstOnItem (n))
                         item->echoSounding = 0;
                 });

    // New notes from the highest of each 32-note word down.
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = mnoEdge.w[word];
        while (bits != 0)
        {
            const int bit = 31 - __builtin_clz (bits);
            bits &= ~(1u << bit);
            const int n = word * 32 + bit;
            delayNoteItemAdd (t, n, 1, edgeVelocity[n], interval);
            emitNoteOn (t, n, edgeVelocity[n]);
            delayNoteItemRemoveNoteOff (t, n);
            if (auto* item = firstOnItem (n))
                item->echoSounding = 0;
        }
    }

    if (hasBit (updateDelay, t))
    {
        clearBit (updateDelay, t);
        // Most clock sub-steps time no item: then the pass only counts.
        bool anyDue = false;
        for (auto& item : delayRingBuffer[t])
            if (item.active != 0)
            {
                item.interval = (uint8_t)interval;
                anyDue = anyDue || item.counter >= item.interval;
            }
        if (!anyDue)
        {
            for (auto& item : delayRingBuffer[t])
                if (item.active != 0)
                    ++item.counter;
        }
        const int feedback = juce::jlimit (0, 100, (int)p->delayFeedback);
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            auto& item = ring[i];
            if (item.active == 0)
                continue;
            item.interval = (uint8_t)interval;
            if (item.kind != 1 || item.counter < item.interval)
                continue;
            item.counter = 0;
            item.velocity = (uint8_t)(item.velocity * feedback / 100);
            if (item.velocity != 0)
            {
                const int note = item.note;
                emitNoteOn (t, note, item.velocity);
                if (auto* first = firstOnItem (note))
                    first->echoSounding = 1;
                tmpOnOffState[note] = 1;
            }
            else
            {
                const int note = item.note;
                item = {};
                delayNoteItemRemoveNoteOff (t, note);
                // The echoes of a note released while one of them sounded have no note-off
                // item of their own: the last echo ends here, when the next one would have
                // come, instead of sounding on for good.
                if (lastOnStatNN128[t].test (note) && !mnoNow.test (note) &&
                    firstOnItem (note) == nullptr)
                    emitNoteOff (t, note);
            }
        }
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            auto& item = ring[i];
            if (item.active == 0 || item.kind != 0 || item.counter < item.interval)
                continue;
            item.counter = 0;
            if (tmpOnOffState[item.note] == 0)
                emitNoteOff (t, item.note);
        }
        for (int i = 0; anyDue && i < kDelayRingSize; ++i)
        {
            tmpOnOffState[ring[i].note] = 0;
            if (ring[i].active != 0)
                ++ring[i].counter;
        }
    }

    // The working sets are zero between calls; only the entries set above are cleared.
    forEachNote (mnoEdge, [&] (int n) { edgeVelocity[n] = 0; });

    gNoteOnStatNN128Dly = lastOnStatNN128[t];
    gNoteOnEdgeNN128Dly = lastOnEdgeNN128[t];
    lastOnEdgeNN128[t].clear();
}

bool SequencerSimulator::isQuietTrack (int t, const PatternData* p) const
{
    // Nothing triggered, held, echoing or sounding: every stage below would only produce empty
    // sets. (A pending arpeggiator choice, a held arpeggio note or a live delay ring is not quiet.)
    if (!gNoteOnStatNN128Trg_now[t].empty() || !gNoteOnStatNN128Trg_pre[t].empty() ||
        !gNoteOnStatNN128Mno_pre[t].empty() || !gNoteOnStatNN128Out_pre[t].empty() ||
        !lastOnStatNN128[t].empty() || !lastOnEdgeNN128[t].empty())
        return false;
    if (p != nullptr && p->arpOn != 0)
    {
        if (hasBit (mNoteSwitchReqBit, t) || hasBit (mArpOnChangedBit, t))
            return false;
        if (hasBit (mIsHoldingBit, t) && mHoldingNN[t] != kArpNoNote)
            return false;
    }
    if (p != nullptr && p->delayOn != 0)
        for (const auto& item : delayRingBuffer[t])
            if (item.active != 0)
                return false;
    return true;
}

void SequencerSimulator::outputPhase (int t)
{
    const auto* p = selectedPattern (t);
    duckerPhase (t, p);

    if (isQuietTrack (t, p))
    {
        // The same result as the stages below, without their work.
        gNoteOnEdgeNN128Trg[t].clear();
        gNoteOnStatNN128Arp.clear();
        gNoteOnEdgeNN128Arp.clear();
        gNoteOnStatNN128Mno_now[t].clear();
        gNoteOnEdgeNN128Mno[t].clear();
        gNoteOffEdgeNN128Mno[t].clear();
        if (gProjectData.tracks[t].header.monoPoly != 1)
            mLastLowestNN[t] = kMonoNoNote;
        if (p != nullptr && p->delayOn != 0)
            clearBit (updateDelay, t);
        gNoteOnStatNN128Dly.clear();
        gNoteOnEdgeNN128Dly.clear();
        gNoteOnStatNN128Prv[t].clear();
        gNoteOnStatNN128Out_now[t].clear();
        gNoteOnEdgeNN128Out[t].clear();
        return;
    }
    if (steadyOutputPhase (t, p))
        return;
    soundingOutputPhase (t, p);
}

// Most ticks of a sounding track start nothing, end nothing, choose no arpeggio note and sound no
// echo: the note stages would then hand on what they handed on in the previous tick and send
// nothing. That is checked here from their inputs, without changing anything; when it holds,
// their results are stored as they would store them and true is returned.
bool SequencerSimulator::steadyOutputPhase (int t, const PatternData* p)
{
    const auto& trg = gNoteOnStatNN128Trg_now[t];
    const NoteSet128 trgEdge = trg.minus (gNoteOnStatNN128Trg_pre[t]);

    // Arpeggiator: without a new choice its set is the held note alone (or nothing).
    NoteSet128 arpStat{};
    if (p == nullptr || p->arpOn == 0)
    {
        if (!trgEdge.empty())
            return false;
        arpStat = trg;
    }
    else
    {
        if (hasBit (mNoteSwitchReqBit, t) || hasBit (mArpOnChangedBit, t))
            return false;
        if (hasBit (mIsHoldingBit, t) && mHoldingNN[t] != kArpNoNote)
        {
            int note = mHoldingNN[t] + 12 * mHoldingOctaveUp[t];
            while (note >= 128)
                note -= 12;
            arpStat.set (note);
        }
    }

    // Mono or poly, without a new note.
    NoteSet128 mnoNow{};
    bool monoDropped = false;
    if (gProjectData.tracks[t].header.monoPoly == 1)
        mnoNow = arpStat;
    else if (mLastLowestNN[t] < 128 && arpStat.test (mLastLowestNN[t]))
        mnoNow.set (mLastLowestNN[t]);
    else
        monoDropped = true;
    if (!(mnoNow == gNoteOnStatNN128Mno_pre[t]))
        return false; // a note is released

    // Delay: nothing new and nothing released, and at a clock sub-step no item due: the ring
    // only counts.
    const bool delayOn = p != nullptr && p->delayOn != 0;
    const bool delayCounts = delayOn && hasBit (updateDelay, t);
    const int interval = delayCounts ? noteValueClocks (p->delayTimeIndex) : 0;
    if (delayCounts)
        for (const auto& item : delayRingBuffer[t])
            if (item.active != 0 && item.counter >= (uint8_t)interval)
                return false;
    const NoteSet128 dlyStat = delayOn ? lastOnStatNN128[t] : mnoNow;

    // Output: the same notes on as were sent, none new.
    const NoteSet128 outNow = isOutableTrack (t) ? dlyStat : NoteSet128{};
    if (!(outNow == gNoteOnStatNN128Out_pre[t]))
        return false;

    gNoteOnEdgeNN128Trg[t] = trgEdge;
    gNoteOnStatNN128Arp = arpStat;
    gNoteOnEdgeNN128Arp.clear();
    if (monoDropped)
        mLastLowestNN[t] = kMonoNoNote;
    gNoteOnStatNN128Mno_now[t] = mnoNow;
    gNoteOnEdgeNN128Mno[t].clear();
    gNoteOffEdgeNN128Mno[t].clear();
    if (!delayOn)
        lastOnStatNN128[t] = mnoNow;
    if (delayCounts)
    {
        clearBit (updateDelay, t);
        for (auto& item : delayRingBuffer[t])
            if (item.active != 0)
            {
                item.interval = (uint8_t)interval;
                ++item.counter;
            }
    }
    lastOnEdgeNN128[t].clear();
    gNoteOnStatNN128Dly = dlyStat;
    gNoteOnEdgeNN128Dly.clear();
    gNoteOnStatNN128Prv[t] = dlyStat;
    gNoteOnStatNN128Out_now[t] = outNow;
    gNoteOnEdgeNN128Out[t].clear();
    return true;
}

// The note stages of a track that has something to play, hold, echo or end.
void SequencerSimulator::soundingOutputPhase (int t, const PatternData* p)
{
    // Arpeggiator.
    arpeggiatorNote (t, p, gNoteOnStatNN128Arp, gNoteOnEdgeNN128Arp);

    // Mono or poly.
    auto& mnoNow = gNoteOnStatNN128Mno_now[t];
    auto& mnoEdge = gNoteOnEdgeNN128Mno[t];
    if (gProjectData.tracks[t].header.monoPoly == 1)
    {
        mnoNow = gNoteOnStatNN128Arp;
        mnoEdge = gNoteOnEdgeNN128Arp;
    }
    else
    {
        mnoNow.clear();
        mnoEdge.clear();
        if (!gNoteOnEdgeNN128Arp.empty())
        {
            const int n = gNoteOnEdgeNN128Arp.lowest();
            mLastLowestNN[t] = (uint8_t)n;
            mnoNow.set (n);
            mnoEdge.set (n);
        }
        else if (mLastLowestNN[t] < 128 && gNoteOnStatNN128Arp.test (mLastLowestNN[t]))
        {
            mnoNow.set (mLastLowestNN[t]);
        }
        else
        {
            mLastLowestNN[t] = kMonoNoNote;
        }
    }
    gNoteOffEdgeNN128Mno[t] = gNoteOnStatNN128Mno_pre[t].minus (mnoNow);
    gNoteOnStatNN128Mno_pre[t] = mnoNow;

    // Delay.
    delayStage (t, p);

    // Output sets.
    gNoteOnStatNN128Prv[t] = gNoteOnStatNN128Dly;
    auto& outNow = gNoteOnStatNN128Out_now[t];
    auto& outEdge = gNoteOnEdgeNN128Out[t];
    if (isOutableTrack (t))
    {
        outNow = gNoteOnStatNN128Dly;
        outEdge = gNoteOnEdgeNN128Dly;
    }
    else
    {
        outNow.clear();
        outEdge.clear();
    }

    // At most six new notes a tick, the loudest kept.
    if (outEdge.count() >= 7)
    {
        int kept[6];
        int takenOrder[6];
        int numKept = 0;
        int order = 0;
        const auto* velocity = gNoteOnStatVelocity[t];
        for (int n = 127; n >= 0; --n)
        {
            if (!outEdge.test (n))
                continue;
            if (numKept < 6)
            {
                kept[numKept] = n;
                takenOrder[numKept++] = order++;
                continue;
            }
            int weakest = 0;
            for (int j = 1; j < 6; ++j)
                if (velocity[kept[j]] < velocity[kept[weakest]] ||
                    (velocity[kept[j]] == velocity[kept[weakest]] &&
                     takenOrder[j] > takenOrder[weakest]))
                    weakest = j;
            int dropped = n;
            if (velocity[n] > velocity[kept[weakest]])
            {
                dropped = kept[weakest];
                kept[weakest] = n;
                takenOrder[weakest] = order++;
            }
            outNow.reset (dropped);
            outEdge.reset (dropped);
        }
    }

    // Send, in ascending note order; only notes that were sent, are on or start are looked at.
    // Without a new note and with the same notes on as were sent, nothing changes.
    auto& sent = gNoteOnStatNN128Out_pre[t];
    if (outEdge.empty() && outNow == sent)
        return;
    NoteSet128 nowSent{};
    int noteOns = 0;
    for (int word = 0; word < 4; ++word)
    {
        uint32_t bits = sent.w[word] | outNow.w[word] | outEdge.w[word];
        while (bits != 0)
        {
            const int n = word * 32 + __builtin_ctz (bits);
            bits &= bits - 1;
            const bool wasOn = sent.test (n);
            const bool isOn = outNow.test (n);
            const bool edge = outEdge.test (n);
            if (wasOn && edge)
            {
                sendMidiNoteWithParam (t, n, 0);
                if (noteOns < 6)
                    sendMidiNoteWithParam (t, n,
                                           calcVelocityIfDrumKit (t, n, gNoteOnStatVelocity[t][n]));
                ++noteOns;
                nowSent.set (n);
            }
            else if (wasOn && !isOn)
            {
                sendMidiNoteWithParam (t, n, 0);
            }
            else if (wasOn)
            {
                nowSent.set (n);
            }
            else if (edge)
            {
                if (noteOns < 6)
                    sendMidiNoteWithParam (t, n,
                                           calcVelocityIfDrumKit (t, n, gNoteOnStatVelocity[t][n]));
                ++noteOns;
                nowSent.set (n);
            }
        }
    }
    sent = nowSent;
}

//==============================================================================
float SequencerSimulator::getMaxLengthMsec (int track, int pattern) const
{
    const float bpm = tempoBpm();
    if (track < 0 || track >= kNumTracks || pattern < 0 || pattern >= kNumPatterns)
        return 1000.0f * 60.0f / bpm;
    const int index = gProjectData.tracks[track].patterns[pattern].duckerLengthIndex;
    return 1000.0f * duckerLengthBeats60 (index) / bpm;
}

void SequencerSimulator::noticeStepOverToDucker (int)
{
    // Ducker length changes would take effect on their grid here; nothing in this application
    // requests one.
}

void SequencerSimulator::duckerPhase (int t, const PatternData* p)
{
    const bool duckerOn = p != nullptr && p->duckerOn != 0;
    accumulateDeltaMsec[t] += mDeltaMsec;

    if (hasBit (duckerExpressionResetRequested, t))
    {
        if (!duckerOn)
            sendMidiCcWithParam (t, 11, 127);
        clearBit (duckerExpressionResetRequested, t);
    }

    if (hasBit (shouldUpdateDucker, t))
        duckerUpdate (t, p, duckerOn);
}

void SequencerSimulator::duckerUpdate (int t, const PatternData* p, bool duckerOn)
{
    clearBit (shouldUpdateDucker, t);

    auto& st = midiFxDuckerInternalStatus[t];
    clearBit (shouldRestartDucker, t);
    if (hasBit (duckerCurveResetRequested, t))
    {
        setBit (shouldRestartDucker, t);
        accumulateDeltaMsec[t] = 0.0f;
        clearBit (duckerCurveResetRequested, t);
        st.finished = 0;
        st.elapsedMsec = 0.0f;
        st.clockCount = 0;
    }
    else
    {
        const int lengthIndex = p != nullptr ? p->duckerLengthIndex : 1;
        ++st.clockCount;
        if (st.clockCount % (uint32_t)noteValueClocks (lengthIndex) == 0)
            setBit (shouldRestartDucker, t);
    }

    if (hasBit (duckerStarted, t) && !hasBit (shouldRestartDucker, t))
    {
        st.elapsedMsec += accumulateDeltaMsec[t];
        accumulateDeltaMsec[t] = 0.0f;
    }
    else
    {
        setBit (duckerStarted, t);
        st.finished = 0;
        st.lastValue = 255;
        st.elapsedMsec = 0.0f;
        st.clockCount = 0;
        clearBit (shouldRestartDucker, t);
    }

    const float bpm = tempoBpm();
    const float M = getMaxLengthMsec (t, gProjectData.tracks[t].header.selectedPattern);
    const float A = (float)
        duckerAttackTimeTable[juce::jmin (127, p != nullptr ? (int)p->duckerAttackIndex : 15)];
    const float C = 15000.0f / (6.0f * bpm);
    const float d = (p != nullptr ? (float)p->duckerDepth : 100.0f) / 100.0f;
    const float e = st.elapsedMsec;
    const int curve = p != nullptr ? p->duckerCurve : 0;

    bool full = false;
    float y = 1.0f;
    switch (curve)
    {
    case 0:
        if (e >= A)
            full = true;
        else
            y = (1.0f - d) + d * (e / A) * (e / A);
        break;
    case 1:
        if (e >= A)
            full = true;
        else
            y = 1.0f - d * ((e - A) / A) * ((e - A) / A);
        break;
    case 2:
        if (e < M - A - C)
            full = true;
        else
        {
            const float tt = (M - A - C > 0.0f) ? e + C - (M - A) : e + C;
            y = 1.0f - d * (tt / A) * (tt / A);
            if (e > M)
                y = 1.0f - d;
        }
        break;
    case 3:
        if (e < M - A - C)
            full = true;
        else if (e > M)
            y = 1.0f - d;
        else if (M - A - C > 0.0f)
            y = (e > M - C) ? 1.0f - d : (1.0f - d) + d * ((e + C - M) / A) * ((e + C - M) / A);
        else
            y = (1.0f - d) + d * ((e + C - A) / A) * ((e + C - A) / A);
        break;
    default:
        full = true;
        break;
    }

    int value;
    if (full)
    {
        value = 127;
        st.finished = 1;
    }
    else
    {
        y = juce::jlimit (0.0f, 1.0f, y);
        value = curve <= 1 ? (int)(127.0f * y + 0.5f) : (int)juce::jmax (127.0f * y - 0.5f, 0.0f);
    }

    if (value != st.lastValue)
    {
        st.lastValue = (uint8_t)value;
        if (duckerOn)
            sendMidiCcWithParam (t, 11, value);
    }
}

//==============================================================================
void SequencerSimulator::sendEffects()
{
    const auto& h = gProjectData.header.bytes;
    if (gIsSendFxReverbChanged)
    {
        sendMidiCcWithParam (0, 99, 50);
        sendMidiCcWithParam (0, 98, 51);
        sendMidiCcWithParam (0, 6, h[15]);
        gIsSendFxReverbChanged = false;
    }
    if (gIsSendFxChorusChanged)
    {
        static const int parameters[3] = {106, 107, 104};
        for (int i = 0; i < 3; ++i)
        {
            sendMidiCcWithParam (0, 99, 50);
            sendMidiCcWithParam (0, 98, parameters[i]);
            sendMidiCcWithParam (0, 6, h[12 + i]);
        }
        gIsSendFxChorusChanged = false;
    }
}

void SequencerSimulator::scaleChanges()
{
    if ((gIsScaleKeyChangedBit | gIsScaleTypeChangedBit) != 0)
        for (int t = 0; t < handledTrackCount(); ++t)
            if (hasBit (gIsScaleKeyChangedBit, t) || hasBit (gIsScaleTypeChangedBit, t))
                scalePhase (t);
}

void SequencerSimulator::scalePhase (int t)
{
    const auto& header = gProjectData.header;
    const int type = header.scaleType();
    if (type < kNumScaleTypes)
        mConvTable = mScaleTypeTable[type];
    const int key = header.scaleKey();

    const auto* p = selectedPattern (t);
    if (!(isRunning() && p != nullptr && p->delayOn != 0))
    {
        gPolyphonyTrg[t] = 0;
        gNoteOnStatNN128Trg_now[t].clear();
        gNoteOnEdgeNN128Trg[t].clear();
    }
    forEachNote (gNoteOnStatNN128Out_pre[t], [&] (int n) { sendMidiNoteWithParam (t, n, 0); });
    gNoteOnStatNN128Out_pre[t].clear();
    gNoteOnStatNN128Out_now[t].clear();
    gNoteOnEdgeNN128Out[t].clear();

    auto codeOf = [&] (int n)
    { return (int)((mConvTable >> (2 * (((n - key) % 12 + 12) % 12))) & 3u); };
    auto fold = [&] (int n)
    {
        switch (codeOf (n))
        {
        case 1:
            n += 1;
            break;
        case 2:
            n -= 2;
            break;
        case 3:
            n -= 1;
            break;
        default:
            break;
        }
        return juce::jlimit (0, 127, n);
    };

    auto& scale = mSelectedKeyScaleNN128[t];
    scale.clear();
    for (int n = 0; n < 128; ++n)
        if (codeOf (n) == 0)
            scale.set (n);

    auto& keys = gTouchKeyNNs[t];
    const auto& th = gProjectData.tracks[t].header;
    if (th.category == kDrumKitCategory)
    {
        for (int i = 0; i < 13; ++i)
            keys[i] = (uint8_t)(60 + i);
    }
    else
    {
        keys[0] = (uint8_t)fold (th.touchKeyBaseNote & 0x7F);
        for (int i = 1; i < 13; ++i)
        {
            const int previous = keys[i - 1];
            int chosen = previous;
            for (int c = previous + 1; c <= previous + 12; ++c)
            {
                if (c > 127)
                {
                    chosen = 127;
                    break;
                }
                const int f = fold (c);
                if (f != previous)
                {
                    chosen = f;
                    break;
                }
            }
            keys[i] = (uint8_t)chosen;
        }
    }

    gIsNotePlayTouchKeyOnScaleKeyBit[t] = 0;
    std::memset (mTouchKeyNNIndex[t], 255, sizeof (mTouchKeyNNIndex[t]));
    for (int i = 0; i < 13; ++i)
    {
        if (keys[i] % 12 == key % 12)
            gIsNotePlayTouchKeyOnScaleKeyBit[t] =
                (uint16_t)(gIsNotePlayTouchKeyOnScaleKeyBit[t] | (1u << i));
        if (mTouchKeyNNIndex[t][keys[i]] == 255)
            mTouchKeyNNIndex[t][keys[i]] = (uint8_t)i;
    }

    mScaleTrack = t;
    updateAssignedChordOnScale();
    clearBit (gIsScaleKeyChangedBit, t);
    clearBit (gIsScaleTypeChangedBit, t);
}

void SequencerSimulator::updateAssignedChordOnScale()
{
    const auto& tables = getChordTables();
    const auto& scale = mSelectedKeyScaleNN128[juce::jlimit (0, kNumTracks - 1, mScaleTrack)];
    uint16_t bits = 0;
    for (int c = 0; c < 13; ++c)
    {
        const uint8_t* id = gProjectData.header.chordId (c);
        bool isZero = true;
        for (int i = 0; i < 8; ++i)
            isZero = isZero && id[i] == 0;
        if (isZero)
            continue;

        const ChordRecord* record = nullptr;
        if (id[6] < 128 && id[5] < 128)
        {
            const int start = tables.gIndexOfChordId[id[6] * 128 + id[5]];
            if (start != 65535)
                for (int j = start; j < start + 84 && j < tables.numChords; ++j)
                    if (j == 0 || std::memcmp (tables.gChordProgression[j].id, id, 8) == 0)
                    {
                        record = &tables.gChordProgression[j];
                        break;
                    }
        }
        ChordRecord user;
        if (record == nullptr)
        {
            std::memset (&user, 0, sizeof (user));
            std::memcpy (user.id, id, 8);
            for (int b = 6; b >= 1 && user.noteCount < 6; --b)
                if (id[b] != 0)
                    user.notes[user.noteCount++] = id[b];
            if (user.noteCount == 0)
                record = tables.mNoChordProgression;
            else
            {
                std::memcpy (gUserChordProg, &user, sizeof (gUserChordProg));
                record = &user;
            }
        }

        bool inScale = true;
        for (int i = 0; i < record->noteCount && i < 6; ++i)
            inScale = inScale && record->notes[i] < 128 && scale.test (record->notes[i]);
        if (inScale)
            bits = (uint16_t)(bits | (1u << c));
    }
    gIsChordPlayTouchKeyOnScaleBit = bits;
}
} // namespace sequencer
