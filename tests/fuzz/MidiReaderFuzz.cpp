// A MIDI file dropped on the PATTERN screen: the first byte chooses the page count, the rest is
// the file. A readable file gives a 4096-byte pattern payload with the format tag, the page
// count limited to 1..8, notes and velocities of 7 bits and at most six notes a step; an
// unreadable one gives the file error and no payload.
#include "FuzzSupport.h"

#include "sequencer/PatternConversion.h"
#include "sequencer/SequencerData.h"

#include <algorithm>

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const int pageCount = (int)(signed char)data[0];
    const auto result = sequencer::convertMidiFileToPattern (block (data + 1, size - 1), pageCount);

    if (result.errorCode != sequencer::kConversionSuccess)
    {
        require (result.errorCode == sequencer::kConversionMidiFileError, "an unknown result");
        require (result.payload.getSize() == 0, "a payload with a refused file");
        return 0;
    }

    require (result.payload.getSize() == (size_t)sequencer::kSentPatternPayloadSize,
             "payload not 4096 bytes");
    const auto* p = static_cast<const std::uint8_t*> (result.payload.getData());
    require (p[0] == 0x00 && p[1] == 0xA0, "format tag");
    require (p[3076] == std::clamp (pageCount, 1, 8), "page count");

    for (int step = 0; step < sequencer::kNumPages * sequencer::kStepsPerPage; ++step)
    {
        const auto* s = p + 4 + 24 * step;
        int inUse = 0;
        for (int slot = 0; slot < sequencer::kNumSlots; ++slot)
        {
            require (s[4 + 3 * slot + 1] <= 127 && s[4 + 3 * slot + 2] <= 127, "7-bit note");
            inUse += (s[22] >> (slot + 1)) & 1;
        }
        require (inUse <= 6 && s[22] < 0x80 && s[23] == 0, "step flags");
        if (step / sequencer::kStepsPerPage >= std::clamp (pageCount, 1, 8))
            require ((s[22] & 1) == 0, "a step on beyond the pages");
    }
    return 0;
}
