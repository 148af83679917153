// The engine's state, one plain record per concern; SequencerSimulator is made of them. Per-track
// values are arrays indexed by track (0 to 7); per-track flags are bit sets with bit t for track
// t. The stage that writes each record is named beside it.
//
// Plain data without constructors: the engine clears the whole of it at once (reset()).
#pragma once

#include "sequencer/SequencerData.h"

namespace sequencer
{
constexpr int8_t kArpNoNote = -50;
constexpr uint8_t kMonoNoNote = 241;
constexpr int kDelayRingSize = 32;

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

//==============================================================================
// The tick counter, the transport state and the transports up to the wait-free one
// (SequencerClock.cpp).
struct ClockState
{
    uint32_t gInterruptCount; // incremented by the driver before each tick
    uint32_t mLastInterruptCount;
    float mDeltaMsec;
    int gTransportState; // 0 stopped, 1 running
    bool gReqSequenceStart;
    int gHandledEndTrackIndex; // 0 until the transport first started: track 0 only
    int mHandledTrackLimit;    // tracks handled once started (8 unless a render limits it)
    int gTimeWarpEndWaitingReq;
    bool gIsPureBarCrossingOver;
    int mProcessingTrack; // the track whose stages run, -1 between them

    Transport gPureTransport;
    Transport gRepeatTransport;
    Transport gEachPureTransport[kNumTracks];
    Transport gSwingTransport[kNumTracks];
    Transport gWaitableTransport[kNumTracks];

    uint8_t gEachPureOffsetCrossingOverBit, gEachPureStepCrossingOverBit;
    uint8_t gRepeatOffsetCrossingOverBit, gRepeatStepCrossingOverBit;
    uint8_t gIsSwingValueChangedBit;
    float mNormalizedSwingValue[kNumTracks];

    uint8_t mLastMetronomeNN;
    bool mIsOnMetronomeSound;
};

// Each track's position in its pattern and its play direction (SequencerVisibleTransport.cpp).
struct VisibleTransportState
{
    VisibleTransport gVsblTransport[kNumTracks];
    uint8_t gVsblOffsetCrossingOverBit, gVsblStepCrossingOverBit;
    uint8_t gVsblPageCrossingOverBit, gVsblSeqCrossingOverBit;
    uint8_t gVsblTransportStartBit, gVsblTransportResetReservationBit, gTransportResetTimingBit;
    uint8_t mDirectionFwdStateBit, mDirectionAltStateBit;
    uint8_t gIsRevChangedBit, gIsAltChangedBit;
    float gAccelerationByStepCountAndDivide[kNumTracks];
};

// Reserved pattern changes and chains (SequencerPatternChanges.cpp).
struct PatternChangeState
{
    uint8_t mPatternChangeReservation[kNumTracks];
    uint8_t mPatternChangeReservationTrackBit, mWaitSeqEndTrackBit;
    uint8_t mChainIndex[kNumTracks];
};

// The triggered notes with their gates and velocities (SequencerNoteTrigger.cpp).
struct NoteTriggerState
{
    NoteSet128 gNoteOnStatNN128Trg_now[kNumTracks], gNoteOnStatNN128Trg_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Trg[kNumTracks];
    uint8_t gNoteOnStatGateEndSteps[kNumTracks][128];
    float gNoteOnStatGateEndPps[kNumTracks][128];
    uint8_t gNoteOnStatVelocity[kNumTracks][128];
    uint8_t gNoteOnStatVelocityOrg[kNumTracks][128];
    int gPolyphonyTrg[kNumTracks];
    int gNoteOnTriggerCountInStep[kNumTracks];
};

// The arpeggiator's timing and held note (SequencerArpeggiator.cpp).
struct ArpeggiatorState
{
    NoteSet128 gNoteOnStatNN128Arp, gNoteOnEdgeNN128Arp; // one set, reused per track
    uint8_t mRemainStepNum[kNumTracks];
    float mTargetPps[kNumTracks];
    float mHoldEndPps[kNumTracks];
    int8_t mHoldingNN[kNumTracks];
    uint8_t mHoldingOctaveUp[kNumTracks];
    uint8_t mIsHoldingBit, mIsHoldingDirectionDownBit, gArpNoteSwitchCrossingOverBit;
    uint8_t mNoteSwitchReqBit, mArpOnChangedBit, resetRequests;
};

// The delay ring and the delay's sets (SequencerDelay.cpp).
struct DelayState
{
    NoteSet128 gNoteOnStatNN128Dly, gNoteOnEdgeNN128Dly; // one set, reused per track
    NoteSet128 lastOnStatNN128[kNumTracks], lastOnEdgeNN128[kNumTracks];
    DelayItem delayRingBuffer[kNumTracks][kDelayRingSize];
    uint32_t mDelaySequenceCounter;
    uint8_t edgeVelocity[128];  // zero between ticks
    uint8_t tmpOnOffState[128]; // zero between ticks
    uint8_t updateDelay, delayRingClearRequests;
};

// Mono or poly and what is sent (SequencerNoteOutput.cpp).
struct NoteOutputState
{
    NoteSet128 gNoteOnStatNN128Mno_now[kNumTracks], gNoteOnStatNN128Mno_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Mno[kNumTracks], gNoteOffEdgeNN128Mno[kNumTracks];
    uint8_t mLastLowestNN[kNumTracks];
    NoteSet128 gNoteOnStatNN128Prv[kNumTracks];
    NoteSet128 gNoteOnStatNN128Out_now[kNumTracks], gNoteOnStatNN128Out_pre[kNumTracks];
    NoteSet128 gNoteOnEdgeNN128Out[kNumTracks];
};

// The changed flags of the sound and mix controllers, the solo set and the control changes
// that reach the recorder (SequencerControllers.cpp).
struct ControllerState
{
    uint8_t gIsSoundCharacterChangedBit, gIsLpfCutoffFreqChangedBit, gIsLpfResonanceChangedBit;
    uint8_t gIsAmpEnvelopeAttackChangedBit, gIsAmpEnvelopeReleaseChangedBit;
    uint8_t gIsPortamentoTimeChangedBit, gIsMonoPolySettingChangedBit; // the last: never read
    uint8_t gIsTrackVolumeChanged, gIsTrackPanChanged, gIsTrackReverbSendChanged;
    uint8_t gIsTrackChorusSendChanged, gIsTrackSoloChanged;
    bool gIsSendFxReverbChanged, gIsSendFxChorusChanged;
    uint8_t gTrackSoloBit;
    NoteSet128 mNN128_AppExportMidiCc;
};

// The ducker's cycle per track (SequencerDucker.cpp).
struct DuckerState
{
    DuckerInternalStatus midiFxDuckerInternalStatus[kNumTracks];
    float accumulateDeltaMsec[kNumTracks];
    uint8_t shouldUpdateDucker, shouldRestartDucker, duckerStarted;
    uint8_t duckerCurveResetRequested, duckerExpressionResetRequested;
};

// The touch keys, the scale and the chord marking (SequencerTouchKeys.cpp).
struct TouchKeyState
{
    uint8_t gIsScaleKeyChangedBit, gIsScaleTypeChangedBit;
    uint8_t gTouchKeyNNs[kNumTracks][13];
    uint8_t mTouchKeyNNIndex[kNumTracks][128];
    uint16_t gIsNotePlayTouchKeyOnScaleKeyBit[kNumTracks];
    NoteSet128 mSelectedKeyScaleNN128[kNumTracks];
    uint32_t mConvTable;
    uint16_t gIsChordPlayTouchKeyOnScaleBit;
    uint8_t gUserChordProg[48];
    int mScaleTrack;
};
} // namespace sequencer
