// The step-sequencer engine: a software copy of the instrument's sequencer that plays the
// project's eight tracks tick by tick (one tick = one millisecond of music) and sends what they
// play through the output bridge (MidiOutput.h).
//
// The whole engine state, the project it plays included, is one fixed-size record,
// SequencerSimulator::getInstance(), made of one state record per concern (SequencerState.h).
// reset() returns it to the state of a fresh process; the render (PatternConversion.h) does that
// before every run so that nothing of an earlier render leaks into the next file. The tick
// allocates nothing.
//
// The operations live in one file per stage, named after it: SequencerTick.cpp (the tick's ten
// steps and a track's phase), SequencerClock.cpp, SequencerVisibleTransport.cpp,
// SequencerPatternChanges.cpp, SequencerNoteTrigger.cpp, SequencerArpeggiator.cpp,
// SequencerDelay.cpp, SequencerNoteOutput.cpp, SequencerControllers.cpp, SequencerDucker.cpp
// and SequencerTouchKeys.cpp; the project operations in SequencerSimulator.cpp.
//
// Threads: none of its own and no locks; call it from one thread at a time (the protocol thread).
#pragma once

#include "sequencer/SequencerData.h"
#include "sequencer/SequencerState.h"

namespace sequencer
{
class SequencerSimulator : public ClockState,
                           public VisibleTransportState,
                           public PatternChangeState,
                           public NoteTriggerState,
                           public ArpeggiatorState,
                           public DelayState,
                           public NoteOutputState,
                           public ControllerState,
                           public DuckerState,
                           public TouchKeyState
{
public:
    static SequencerSimulator& getInstance();

    // Everything back to the state of a fresh process. Within a run gHandledEndTrackIndex never
    // returns to 0; reset() clears it with the rest, so that one render cannot change the next.
    void reset();

    //==============================================================================
    // The project (SequencerSimulator.cpp).
    void initPatternData();
    void setSound (int track, int category);
    void setSelectedPatternIndex (int track, int pattern);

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
    // The tick (SequencerTick.cpp).
    void runSequencerMainLoop();

    // Clock and transports (SequencerClock.cpp).
    void setTransportState (int state);
    void resetTransport();
    static float diffTransportPositionIgnoringBarIndex (int step0, int step1, float position0,
                                                        float position1);
    void updateSwingInternalValue (int track);

    // Visible transport and directions (SequencerVisibleTransport.cpp).
    void resetTransportWithDirection (int track, int raiseCrossing);
    int convertStepIndexToDirectionIndex (int track, int step) const;

    // Pattern changes (SequencerPatternChanges.cpp).
    void reqPatternChange (int track, int pattern, int mode);
    void applyPatternChangeReservation (int track, int mode);

    // Arpeggiator (SequencerArpeggiator.cpp).
    static void calcTargetPps (unsigned code, uint8_t* remainSteps, float* targetPps,
                               float position);

    // Delay (SequencerDelay.cpp).
    void emitNoteOn (int track, int note, int velocity);
    void emitNoteOff (int track, int note);
    void delayNoteItemAdd (int track, int note, int kind, int velocity, int interval);
    void delayNoteItemRemoveNoteOff (int track, int note);

    // Note output (SequencerNoteOutput.cpp).
    int calcVelocityIfDrumKit (int track, int note, int velocity) const;
    bool isOutableTrack (int track) const;

    // Controllers (SequencerControllers.cpp) and ducker (SequencerDucker.cpp).
    bool midiFx_IsNewOffset (int track) const;
    float getMaxLengthMsec (int track, int pattern) const;
    void noticeStepOverToDucker (int step);

    // Touch keys and chord marking (SequencerTouchKeys.cpp).
    void updateAssignedChordOnScale();

    //==============================================================================
    ProjectData gProjectData;

private:
    SequencerSimulator();

    int handledTrackCount() const noexcept
    {
        return gHandledEndTrackIndex != 0 ? mHandledTrackLimit : 1;
    }
    float tempoBpm() const noexcept;

    // The tick's own steps.
    void clearCrossings (int track);
    void trackPhase (int track, const PatternData* pattern, bool masterAdvances);
    void trackStages (int track, const PatternData* pattern, bool masterAdvances, bool newOffset);

    // Clock.
    void advance (Transport& t, float delta) noexcept;
    void startIfRequested (float delta);
    void advanceMaster (bool running, float delta);
    void advanceRepeat (float delta);
    void trackTransports (int track, bool running, bool masterAdvances);
    void endOfRender (bool running);

    // Visible transport and pattern changes.
    void visiblePhase (int track, bool running);
    void visibleTransportPhase (int track);
    void advanceVisibleStep (int track);
    void mirrorVisiblePosition (int track, int pages);
    void patternChangePhase (int track, bool running);

    // Note trigger, arpeggiator and delay.
    void runGates (int track, bool running);
    void triggerStep (int track, const PatternData& pattern);
    void resetArpeggiator (int track, const PatternData* pattern);
    void arpeggiatorTiming (int track, const PatternData* pattern, bool masterAdvances);
    void arpeggiatorNote (int track, const PatternData* pattern, NoteSet128& stat,
                          NoteSet128& edge);
    void clearDelayRingIfRequested (int track);
    void delayStage (int track, const PatternData* pattern);

    // Note output.
    void outputPhase (int track);
    bool isQuietTrack (int track, const PatternData* pattern) const;
    bool steadyOutputPhase (int track, const PatternData* pattern);
    void soundingOutputPhase (int track, const PatternData* pattern);

    // Controllers, ducker and touch keys.
    void soundCharacter (int track);
    void stepControllers (int track, const PatternData* pattern);
    void soloChange (int track);
    void sendEffects();
    void duckerPhase (int track, const PatternData* pattern);
    void duckerUpdate (int track, const PatternData* pattern, bool duckerOn);
    void scaleChanges();
    void scalePhase (int track);
};
} // namespace sequencer
