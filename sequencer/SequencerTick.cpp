// The tick: runSequencerMainLoop's ten steps as a short list of calls into the stages, and a
// track's phase as the list of its stages in the order they run:
//   1. elapsed time since the previous tick;
//   2. scale and touch keys (SequencerTouchKeys.cpp), send effects (SequencerControllers.cpp);
//   3. the steps the tick advances, from the tempo;
//   4. a pending start, 5. the master transport, 6. the free-running transport and 7. each
//      track's transports (SequencerClock.cpp);
//   8. per track: the visible transport (SequencerVisibleTransport.cpp), pattern changes
//      (SequencerPatternChanges.cpp) and the track phase below (arpeggiator timing, controllers,
//      solo, delay clearing, gates and the step trigger);
//   9. the end of a render (SequencerClock.cpp);
//  10. per track: the output phase (SequencerNoteOutput.cpp).
//
// Reads and clears the crossing bits that the transports raise, after each track.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"

namespace sequencer
{
namespace
{
constexpr float kStepsPerMsecAtOneBpm = 6.666667e-5f; // 1 / 15000
} // namespace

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
} // namespace sequencer
