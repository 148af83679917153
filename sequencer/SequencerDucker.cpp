// The ducker: the periodic dip of each track's expression (control change 11) on the clock
// sub-steps, its cycle length and restarts; the curve itself is duckerCurveLevel (DuckerCurve.h).
//
// Reads the tick's milliseconds and the pattern's ducker fields; writes DuckerState and sends
// control change 11.
#include "sequencer/SequencerSimulator.h"

#include "sequencer/DuckerCurve.h"
#include "sequencer/MidiOutput.h"
#include "sequencer/SequencerBits.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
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

    const auto level = duckerCurveLevel (curve, e, M, A, C, d);
    const int value = level.value;
    if (level.full)
        st.finished = 1;

    if (value != st.lastValue)
    {
        st.lastValue = (uint8_t)value;
        if (duckerOn)
            sendMidiCcWithParam (t, 11, value);
    }
}
} // namespace sequencer
