/*
 * Computes the CRC-16 of a message payload one byte at a time, using a table built at compile
 * time.
 */
#include "hid/HidFrame.h"

#include <array>

namespace HidFrame
{
namespace
{
constexpr std::array<std::uint16_t, 256> makeTable() noexcept
{
    std::array<std::uint16_t, 256> table{};

    for (int i = 0; i < 256; ++i)
    {
        std::uint16_t crc = (std::uint16_t) (i << 8);

        // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves
        // 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (std::uint16_t) ((crc << 1) ^ 0x1021)
                                      : (std::uint16_t) (crc << 1);

        table[(size_t)i] = crc;
    }

    return table;
}

constexpr auto kTable = makeTable();
} // namespace

std::uint16_t calcCRC16 (const std::uint8_t* data, std::uint32_t length) noexcept
{
    std::uint16_t crc = 0;

    // Null data gives 0, the same as a length of 0.
    if (data == nullptr)
        return crc;

    for (std::uint32_t i = 0; i < length; ++i)
        crc = (std::uint16_t) ((crc << 8) ^ kTable[(size_t)(((crc >> 8) ^ data[i]) & 0xFF)]);

    return crc;
}
} // namespace HidFrame
