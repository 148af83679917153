// Note trigger and gates: the notes of the step the visible transport reaches join the trigger
// set with their gate lengths, and the gates run out by the visible transport's delta.
//
// Reads the visible transport and the selected pattern's steps; writes NoteTriggerState (the
// trigger set, its edges, gates, velocities and polyphony counts).
#include "sequencer/SequencerSimulator.h"

#include "sequencer/SequencerBits.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sequencer
{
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
            gNoteOnStatVelocity[t][n] = (uint8_t)std::min (127, (int)slot.velocity);
            gNoteOnStatVelocityOrg[t][n] = gNoteOnStatVelocity[t][n];
        }
    }
}
} // namespace sequencer
