// The ducker's curve on its own: the expression value at points of the cycle, worked out by hand
// from the curve rules (a quarter-note cycle at 120 beats per minute: 500 ms, attack 250 ms, a
// clock sub-step of 20.83 ms).
#include "sequencer/DuckerCurve.h"

#include <gtest/gtest.h>

using sequencer::duckerCurveLevel;

TEST (DuckerCurve, ValuesAlongTheCycle)
{
    constexpr float kSubStep = 15000.0f / (6.0f * 120.0f);
    struct Case
    {
        const char* name;
        int curve;
        float elapsed, cycle, depth;
        int value;
        bool full;
    };
    const Case cases[] = {
        {"0 at the cycle's start dips to 1 - depth", 0, 0.0f, 500.0f, 1.0f, 0, false},
        {"0 half way through the attack: (1/2)^2", 0, 125.0f, 500.0f, 1.0f, 32, false},
        {"0 after the attack", 0, 250.0f, 500.0f, 1.0f, 127, true},
        {"0 at half depth", 0, 0.0f, 500.0f, 0.5f, 64, false},
        {"1 at the cycle's start", 1, 0.0f, 500.0f, 1.0f, 0, false},
        {"1 half way: 1 - (1/2)^2", 1, 125.0f, 500.0f, 1.0f, 95, false},
        {"1 after the attack", 1, 260.0f, 500.0f, 1.0f, 127, true},
        {"2 before its fall", 2, 100.0f, 500.0f, 1.0f, 127, true},
        {"2 falling", 2, 300.0f, 500.0f, 1.0f, 116, false},
        {"2 at the bottom", 2, 480.0f, 500.0f, 1.0f, 0, false},
        {"2 past the cycle", 2, 501.0f, 500.0f, 1.0f, 0, false},
        {"2 with a cycle shorter than its attack", 2, 100.0f, 200.0f, 1.0f, 96, false},
        {"3 before its fall", 3, 100.0f, 500.0f, 1.0f, 127, true},
        {"3 falling", 3, 300.0f, 500.0f, 1.0f, 64, false},
        {"3 in the last sub-step", 3, 490.0f, 500.0f, 1.0f, 0, false},
        {"3 with a cycle shorter than its attack", 3, 100.0f, 200.0f, 1.0f, 33, false},
        {"an unknown curve stays up", 4, 0.0f, 500.0f, 1.0f, 127, true},
        {"curve 9 too", 9, 300.0f, 500.0f, 1.0f, 127, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto level =
            duckerCurveLevel (c.curve, c.elapsed, c.cycle, 250.0f, kSubStep, c.depth);
        EXPECT_EQ (level.value, c.value);
        EXPECT_EQ (level.full, c.full);
    }
}
