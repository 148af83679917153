// The step-sequencer engine: a software copy of the instrument's sequencer that plays the
// project's eight tracks tick by tick (one tick = one millisecond of music) and sends what they
// play through the output bridge (MidiOutput.h).
//
// The whole engine state, the project it plays included, is one fixed-size record,
// SequencerSimulator::getInstance(). reset() returns it to the state of a fresh process; the
// render (PatternConversion.h) does that before every run so that nothing of an earlier render
// leaks into the next file. The tick allocates nothing.
//
// Threads: none of its own and no locks; call it from one thread at a time (the protocol thread).
#pragma once

#include "sequencer/SequencerData.h"

namespace sequencer
{
//==============================================================================
struct Transport
{
    float delta;
    float position; // within the step, 0 to below 1
    uint8_t step;
    uint8_t clock; // position * 6, truncated
    uint16_t bar;
};

struct VisibleTransport
{
    float delta;
    float position;
    uint8_t clock;
    uint8_t step;       // in play order
    uint8_t mappedStep; // within the page after the direction mapping
    uint8_t page;
};

struct DelayItem
{
    uint32_t active;
    uint8_t note;
    uint32_t kind; // 1 note-on item, 0 note-off item
    uint8_t velocity;
    uint8_t interval;
    uint8_t counter;
    uint32_t sequence;
    uint32_t echoSounding;
};

struct DuckerInternalStatus
{
    uint32_t finished;
    uint8_t lastValue; // 255 = none
    float elapsedMsec;
    uint32_t clockCount;
};

constexpr int8_t kArpNoNote = -50;
constexpr uint8_t kMonoNoNote = 241;
constexpr int kDelayRingSize = 32;

//==============================================================================
class SequencerSimulator
{
public:
    static SequencerSimulator& getInstance();

    // Everything back to the state of a fresh process. Within a run gHandledEndTrackIndex never
    // returns to 0; reset() clears it with the rest, so that one render cannot change the next.
    void reset();

    //==============================================================================
    // Data model operations.
    void initPatternData();
    void setSound (int track, int category);
    void setSelectedPatternIndex (int track, int pattern);
    void updateAssignedChordOnScale();

    // Clock and transports.
    void runSequencerMainLoop();
    void setTransportState (int state);
    void resetTransport();
    // The rare transport changes stay out of line: inlined they lengthen the clock's
    // every-tick loops over the tracks.
    [[gnu::noinline]] void resetTransportWithDirection (int track, int raiseCrossing);
    int convertStepIndexToDirectionIndex (int track, int step) const;
    static float diffTransportPositionIgnoringBarIndex (int step0, int step1, float position0,
                                                        float position1);
    [[gnu::noinline]] void updateSwingInternalValue (int track);
    [[gnu::noinline]] void reqPatternChange (int track, int pattern, int mode);
    [[gnu::noinline]] void applyPatternChangeReservation (int track, int mode);

    // Note generation.
    static void calcTargetPps (unsigned code, uint8_t* remainSteps, float* targetPps,
                               float position);
    void emitNoteOn (int track, int note, int velocity);
    void emitNoteOff (int track, int note);
    void delayNoteItemAdd (int track, int note, int kind, int velocity, int interval);
    void delayNoteItemRemoveNoteOff (int track, int note);
    int calcVelocityIfDrumKit (int track, int note, int velocity) const;
    bool isOutableTrack (int track) const;

    // Controllers and ducker.
    bool midiFx_IsNewOffset (int track) const;
    float getMaxLengthMsec (int track, int pattern) const;
    void noticeStepOverToDucker (int step);

    // The selected pattern of a track, or null when none is selected (a number above 15).
    const PatternData* selectedPattern (int track) const;
    int pageCountOf (const PatternData* pattern) const;
    bool isRunning() const noexcept { return gTransportState == 1; }

    // How many tracks, from track 0, the tick plays once the transport has started (all eight
    // unless limited). A render records track 0 only, and nothing there couples the other
    // tracks to it, so it plays track 0 alone. reset() plays all eight again.
    void setHandledTrackLimit (int count) noexcept
    {
        mHandledTrackLimit = count < 1 ? 1 : (count > kNumTracks ? kNumTracks : count);
    }

    //==============================================================================
    // The project.
    ProjectData gProjectData;

    // Clock.
    uint32_t gInterruptCount;
    uint32_t mLastInterruptCount;
    float mDeltaMsec;
    int gTransportState;
    bool gReqSequenceStart;
    int gHandledEndTrackIndex;
    int gTimeWarpEndWaitingReq;
    bool gIsPureBarCrossingOver;

    Transport gPureTransport;
    Transport gRepeatTransport;
    Transport gEachPureTransport[kNumTracks];
    Transport gSwingTransport[kNumTracks];
    Transport gWaitableTransport[kNumTracks];
    VisibleTransport gVsblTransport[kNumTracks];

    uint8_t gEachPureOffsetCrossingOverBit, gEachPureStepCrossingOverBit;
    uint8_t gRepeatOffsetCrossingOverBit, gRepeatStepCrossingOverBit;
    uint8_t gVsblOffsetCrossingOverBit, gVsblStepCrossingOverBit;
    uint8_t gVsblPageCrossingOverBit, gVsblSeqCrossingOverBit;
    uint8_t gVsblTransportStartBit, gVsblTransportResetReservationBit, gTransportResetTimingBit;
    uint8_t mDirectionFwdStateBit, mDirectionAltStateBit;
    uint8_t gIsRevChangedBit, gIsAltChangedBit, gIsSwingValueChangedBit;
    float mNormalizedSwingValue[kNumTracks];
    float gAccelerationByStepCountAndDivide[kNumTracks];

    uint8_t mPatternChangeReservation[kNumTracks];
    uint8_t mPatternChangeReservationTrackBit, mWaitSeqEndTrackBit;
    uint8_t mChainIndex[kNumTracks];

    uint8_t mLastMetronomeNN;
    bool mIsOnMetronomeSound;

    // Note stages.
    NoteSet128 gNoteOnStatNN128Trg_now[kNumTracks], gNoteOnStatNN128Trg_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Trg[kNumTracks];
    NoteSet128 gNoteOnStatNN128Arp, gNoteOnEdgeNN128Arp;
    NoteSet128 gNoteOnStatNN128Mno_now[kNumTracks], gNoteOnStatNN128Mno_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Mno[kNumTracks], gNoteOffEdgeNN128Mno[kNumTracks];
    NoteSet128 gNoteOnStatNN128Dly, gNoteOnEdgeNN128Dly;
    NoteSet128 lastOnStatNN128[kNumTracks], lastOnEdgeNN128[kNumTracks];
    NoteSet128 gNoteOnStatNN128Prv[kNumTracks];
    NoteSet128 gNoteOnStatNN128Out_now[kNumTracks], gNoteOnStatNN128Out_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Out[kNumTracks];

    uint8_t gNoteOnStatGateEndSteps[kNumTracks][128];
    float gNoteOnStatGateEndPps[kNumTracks][128];
    uint8_t gNoteOnStatVelocity[kNumTracks][128];
    uint8_t gNoteOnStatVelocityOrg[kNumTracks][128];
    int gPolyphonyTrg[kNumTracks];
    int gNoteOnTriggerCountInStep[kNumTracks];

    // Arpeggiator.
    uint8_t mRemainStepNum[kNumTracks];
    float mTargetPps[kNumTracks];
    float mHoldEndPps[kNumTracks];
    int8_t mHoldingNN[kNumTracks];
    uint8_t mHoldingOctaveUp[kNumTracks];
    uint8_t mIsHoldingBit, mIsHoldingDirectionDownBit, gArpNoteSwitchCrossingOverBit;
    uint8_t mNoteSwitchReqBit, mArpOnChangedBit, resetRequests;

    // Mono.
    uint8_t mLastLowestNN[kNumTracks];

    // Delay.
    DelayItem delayRingBuffer[kNumTracks][kDelayRingSize];
    uint32_t mDelaySequenceCounter;
    uint8_t edgeVelocity[128];
    uint8_t tmpOnOffState[128];
    uint8_t updateDelay, delayRingClearRequests;
    int mProcessingTrack;

    // Controllers.
    uint8_t gIsSoundCharacterChangedBit, gIsLpfCutoffFreqChangedBit, gIsLpfResonanceChangedBit;
    uint8_t gIsAmpEnvelopeAttackChangedBit, gIsAmpEnvelopeReleaseChangedBit;
    uint8_t gIsPortamentoTimeChangedBit, gIsMonoPolySettingChangedBit;
    uint8_t gIsTrackVolumeChanged, gIsTrackPanChanged, gIsTrackReverbSendChanged;
    uint8_t gIsTrackChorusSendChanged, gIsTrackSoloChanged;
    uint8_t gIsScaleKeyChangedBit, gIsScaleTypeChangedBit;
    bool gIsSendFxReverbChanged, gIsSendFxChorusChanged;
    uint8_t gTrackSoloBit;

    // Ducker.
    DuckerInternalStatus midiFxDuckerInternalStatus[kNumTracks];
    float accumulateDeltaMsec[kNumTracks];
    uint8_t shouldUpdateDucker, shouldRestartDucker, duckerStarted;
    uint8_t duckerCurveResetRequested, duckerExpressionResetRequested;

    // Touch keys and chord marking.
    uint8_t gTouchKeyNNs[kNumTracks][13];
    uint8_t mTouchKeyNNIndex[kNumTracks][128];
    uint16_t gIsNotePlayTouchKeyOnScaleKeyBit[kNumTracks];
    NoteSet128 mSelectedKeyScaleNN128[kNumTracks];
    uint32_t mConvTable;
    uint16_t gIsChordPlayTouchKeyOnScaleBit;
    uint8_t gUserChordProg[48];
    int mScaleTrack;

    // Control changes that reach the recorder.
    NoteSet128 mNN128_AppExportMidiCc;

private:
    SequencerSimulator();

    int handledTrackCount() const noexcept
    {
        return gHandledEndTrackIndex != 0 ? mHandledTrackLimit : 1;
    }
    int mHandledTrackLimit;
    void advance (Transport& t, float delta) noexcept;
    void scalePhase (int track);
    void sendEffects();
    void visibleTransportPhase (int track);
    void scaleChanges();
    void startIfRequested (float delta);
    void advanceMaster (bool running, float delta);
    void advanceRepeat (float delta);
    void trackTransports (int track, bool running, bool masterAdvances);
    void visiblePhase (int track, bool running);
    void patternChangePhase (int track, bool running);
    void clearCrossings (int track);
    void endOfRender (bool running);
    // Kept out of line: it runs once a step, and inlined it makes the visible transport's
    // every-tick path save and restore registers it does not need.
    [[gnu::noinline]] void advanceVisibleStep (int track);
    void mirrorVisiblePosition (int track, int pages);
    void trackPhase (int track, const PatternData* pattern, bool masterAdvances);
    // Out of line, so that the idle tracks' path does not carry these stages' registers.
    [[gnu::noinline]] void trackStages (int track, const PatternData* pattern, bool masterAdvances,
                                        bool newOffset);
    void stepControllers (int track, const PatternData* pattern);
    void soloChange (int track);
    void clearDelayRingIfRequested (int track);
    void runGates (int track, bool running);
    void triggerStep (int track, const PatternData& pattern);
    void resetArpeggiator (int track, const PatternData* pattern);
    void arpeggiatorTiming (int track, const PatternData* pattern, bool masterAdvances);
    void soundCharacter (int track);
    void outputPhase (int track);
    // Out of line, so that the quiet tracks' path does not carry the sounding stages' registers.
    [[gnu::noinline]] void soundingOutputPhase (int track, const PatternData* pattern);
    bool isQuietTrack (int track, const PatternData* pattern) const;
    bool steadyOutputPhase (int track, const PatternData* pattern);
    void duckerPhase (int track, const PatternData* pattern);
    void duckerUpdate (int track, const PatternData* pattern, bool duckerOn);
    void arpeggiatorNote (int track, const PatternData* pattern, NoteSet128& stat,
                          NoteSet128& edge);
    void delayStage (int track, const PatternData* pattern);
    float tempoBpm() const noexcept;
};
} // namespace sequencer
