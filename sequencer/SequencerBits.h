// Small helpers shared by the engine's stage files (SequencerTick.cpp and its neighbours): the
// per-track bit sets (bit t for track t) and a walk over the notes of a 128-note set.
//
// Internal to the engine; pure functions, any thread.
#pragma once

#include "sequencer/SequencerData.h"

#include <cstdint>

namespace sequencer
{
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
} // namespace sequencer
