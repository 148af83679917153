// The ducker's curve: the expression value (control change 11, 0 to 127) at a time within the
// ducker's cycle.
//
// Curves 0 and 1 dip at the start of each cycle and recover over the attack time (0 accelerating,
// 1 decelerating); curves 2 and 3 fall during the last attack time of each cycle and recover at
// the next one; any other curve stays at 127. A pure function; any thread.
#pragma once

namespace sequencer
{
struct DuckerLevel
{
    int value; // 0 to 127
    bool full; // the curve is past its dip (value 127 by the curve's own rule)
};

// curve: the pattern's curve number; elapsedMsec: time since the cycle started; cycleMsec: the
// cycle's length; attackMsec: the attack time; subStepMsec: one MIDI clock sub-step; depth: 0 to
// 1 (depth percent / 100).
DuckerLevel duckerCurveLevel (int curve, float elapsedMsec, float cycleMsec, float attackMsec,
                              float subStepMsec, float depth) noexcept;
} // namespace sequencer
