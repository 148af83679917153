// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final xor), the check value
// of the instrument's HID transfers: "123456789" gives 0x31C3. Stateless; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace infra
{
class CrcTools
{
public:
    static constexpr std::uint16_t kXmodemInitial = 0x0000;

    // CRC over the bytes; pass a previous result as initial to continue over several pieces.
    static std::uint16_t crc16Xmodem (const void* data, size_t numBytes,
                                      std::uint16_t initial = kXmodemInitial) noexcept;
    static std::uint16_t crc16Xmodem (const juce::MemoryBlock& block,
                                      std::uint16_t initial = kXmodemInitial) noexcept;
};
} // namespace infra
