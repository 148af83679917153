/*
 * Computes the checksum one byte at a time from a 256-entry table that is built at compile time,
 * so it needs no start-up step or lock.
 */
#include "infra/CrcTools.h"

#include <array>

namespace infra
{
namespace
{
constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned int i = 0; i < 256; ++i)
    {
        auto crc = (std::uint16_t) (i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? (std::uint16_t) ((crc << 1) ^ 0x1021) : (std::uint16_t) (crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kTable = makeTable();
} // namespace

std::uint16_t CrcTools::crc16Xmodem (const void* data, size_t numBytes,
                                     std::uint16_t initial) noexcept
{
    auto crc = initial;
    const auto* p = static_cast<const std::uint8_t*> (data);
    // A null pointer returns the initial value whatever the size, so a running CRC passes through
    // unchanged.
    if (p == nullptr)
        return crc;

    // For example, CRC 0 and byte 0x01 select entry 1, which is 0x1021, and that becomes the new
    // CRC.
    for (size_t i = 0; i < numBytes; ++i)
        crc = (std::uint16_t) ((crc << 8) ^ kTable[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

std::uint16_t CrcTools::crc16Xmodem (const juce::MemoryBlock& block, std::uint16_t initial) noexcept
{
    return crc16Xmodem (block.getData(), block.getSize(), initial);
}
} // namespace infra
