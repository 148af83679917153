#include "sequencer/PatternPayload.h"

#include <algorithm>

namespace sequencer
{
ReceivedPatternFields loadReceivedPatternPayload (const uint8_t* data,
                                                  PatternData& pattern) noexcept
{
    ReceivedPatternFields fields;
    pattern.tag = (uint16_t)(data[0] | (data[1] << 8));

    for (int page = 0; page < kNumPages; ++page)
        for (int s = 0; s < kStepsPerPage; ++s)
        {
            auto& step = pattern.steps[page][s];
            std::memcpy (&step, data + 4 + 384 * page + 24 * s, 23);
            step.flags &= 0x7F;
            step.reserved = 0;
            for (auto& slot : step.slot)
            {
                slot.note = std::min<uint8_t> (slot.note, 127);
                slot.velocity = std::min<uint8_t> (slot.velocity, 127);
            }
        }

    pattern.pageCount = (uint8_t)std::clamp<int> (data[3076], 1, kNumPages);
    fields.monoPoly = data[3077];
    fields.tempoTimesTen = std::clamp ((data[3078] << 8) | data[3079], 300, 3000);

    pattern.arpOn = data[3080];
    pattern.arpOctaveRange = data[3081];
    pattern.arpGate = data[3082];
    // Beyond the rate table no arpeggio switch ever aligns, and a note would be chosen again in
    // every tick: the index is limited like the other fields.
    pattern.arpRateIndex = std::min<uint8_t> (data[3083], 7);
    pattern.arpType = data[3084];
    pattern.delayOn = data[3085];
    pattern.delayTimeIndex = data[3086];
    pattern.delayFeedback = std::min<uint8_t> (data[3087], 100);
    pattern.duckerOn = data[3088];
    pattern.duckerLengthIndex = data[3089];
    pattern.duckerDepth = data[3090];
    pattern.duckerAttackIndex = data[3091];
    pattern.duckerCurve = data[3092];
    pattern.swing = std::min<uint8_t> (data[3093], 100);
    pattern.direction = data[3094];
    pattern.reverse = data[3095];
    pattern.alternate = data[3096];
    return fields;
}

void buildSentPatternPayload (const PatternData& pattern, uint8_t* out) noexcept
{
    std::memset (out, 0, kSentPayloadBytes);
    // The tag comes from the constant, so the tag of a loaded pattern is not passed on.
    out[0] = (uint8_t)(kPatternFormatTag & 0xFF);
    out[1] = (uint8_t)(kPatternFormatTag >> 8);

    for (int page = 0; page < kNumPages; ++page)
        for (int s = 0; s < kStepsPerPage; ++s)
        {
            uint8_t* at = out + 4 + 384 * page + 24 * s;
            std::memcpy (at, &pattern.steps[page][s], 24);
            at[22] &= 0x7F;
            at[23] = 0;
        }

    // Bytes 3077 to 3079, mono/poly and tempo in the received layout, stay zero from the memset.
    out[3076] = pattern.pageCount;
    out[3080] = pattern.arpOn;
    out[3081] = pattern.arpOctaveRange;
    out[3082] = pattern.arpGate;
    out[3083] = (uint8_t)pattern.arpRateIndex;
    out[3084] = (uint8_t)pattern.arpType;
    out[3085] = pattern.delayOn;
    out[3086] = pattern.delayTimeIndex;
    out[3087] = pattern.delayFeedback;
    out[3088] = pattern.duckerOn;
    out[3089] = pattern.duckerLengthIndex;
    out[3090] = pattern.duckerDepth;
    out[3091] = pattern.duckerAttackIndex;
    out[3092] = pattern.duckerCurve;
    out[3093] = pattern.swing;
    out[3094] = (uint8_t)pattern.direction;
    out[3095] = pattern.reverse;
    out[3096] = pattern.alternate;
}
} // namespace sequencer
