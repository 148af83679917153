// The pattern payloads exchanged with the instrument: the 3100-byte pattern it sends (reply to
// command 0x31) and the 4096-byte pattern it is sent (command 0x33), converted to and from the
// engine's in-memory pattern record.
//
// Pure functions; any thread. The received payload is outside input: note numbers and
// velocities are limited to 0..127, the page count to 1..8, swing and delay feedback to 0..100,
// the arpeggiator's rate index to 0..7 and the tempo to 30.0..300.0 beats per minute, so nothing
// read from it can index past the engine's tables.
#pragma once

#include "sequencer/SequencerData.h"

namespace sequencer
{
constexpr int kReceivedPayloadBytes = 3100;
constexpr int kSentPayloadBytes = 4096;

struct ReceivedPatternFields
{
    uint8_t monoPoly = 0;     // byte 3077: the track's mono/poly setting
    int tempoTimesTen = 1200; // bytes 3078-3079, big-endian, limited to 300..3000
};

// Fills pattern (which the caller has zeroed or otherwise prepared) from the 3100 bytes at data.
ReceivedPatternFields loadReceivedPatternPayload (const uint8_t* data,
                                                  PatternData& pattern) noexcept;

// Writes the 4096-byte payload of command 0x33 for the pattern to out.
void buildSentPatternPayload (const PatternData& pattern, uint8_t* out) noexcept;
} // namespace sequencer
