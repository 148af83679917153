// The frame of one transfer over the instrument's USB HID link: 1024-byte reports, packet types,
// the header, data and acknowledgement packets, and the CRC-16 over the payload.
//
// A message (a command byte and a payload) travels as one header packet (0xA0: command, sequence
// number 0, payload length uint32 LE, payload CRC uint16 LE) followed by ceil(n / 1020) data
// packets (0xA1: command, sequence number uint16 LE from 1, up to 1020 payload bytes, the rest
// zero); an empty payload still gets one all-zero data packet. The receiver answers 0xA8 to the
// header, 0xA9 to each data packet while payload remains, and 0xAE (CRC matches) or 0xAF (it does
// not) to the last one.
//
// Pure functions on caller-owned buffers; no allocation, any thread. Used by the transport and by
// the instrument-side engine of the tests.
#pragma once

#include <cstdint>
#include <cstring>

namespace HidFrame
{
//==============================================================================
constexpr int kReadLength = 1024;        // every report, both directions
constexpr int kWriteBufferLength = 1025; // report number slot (always 0, never sent) + report
constexpr int kDataFieldLength = 1020;   // payload bytes per data packet
constexpr int kDataFieldOffset = 4;
constexpr int kMaxDataPackets = 65535; // sequence numbers are 16 bits
constexpr std::int64_t kMaxSendPayloadLength = (std::int64_t)kMaxDataPackets * kDataFieldLength;
// The largest payload the application accepts from the instrument; its real replies are a few
// 4096-byte blocks, so a larger announced length is a broken header, not a reason to allocate.
constexpr std::int64_t kMaxRecvPayloadLength = 64 * 1024;

enum ePacketType : std::uint8_t
{
    kHeader = 0xA0,
    kData = 0xA1,
    kHeaderAck = 0xA8,
    kDataAck = 0xA9,
    kFinalAck = 0xAE,
    kError = 0xAF
};

//==============================================================================
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// "123456789" gives 0x31C3; an empty payload gives 0.
std::uint16_t calcCRC16 (const std::uint8_t* data, std::uint32_t length) noexcept;

// Number of data packets for a payload of n bytes (at least 1).
constexpr std::int64_t dataPacketCount (std::int64_t n) noexcept
{
    return n <= 0 ? 1 : (n + kDataFieldLength - 1) / kDataFieldLength;
}

//==============================================================================
inline void writeU16 (std::uint8_t* p, std::uint16_t v) noexcept
{
    p[0] = (std::uint8_t) (v & 0xFF);
    p[1] = (std::uint8_t) (v >> 8);
}

inline void writeU32 (std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

inline std::uint16_t readU16 (const std::uint8_t* p) noexcept
{
    return (std::uint16_t) (p[0] | (p[1] << 8));
}

inline std::uint32_t readU32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) |
           ((std::uint32_t)p[3] << 24);
}

//==============================================================================
// Builders write one whole 1024-byte report (the caller passes the report, not the 1025-byte
// write buffer: for that, pass buffer + 1).
inline void buildHeader (std::uint8_t* report, std::uint8_t command, std::uint32_t length,
                         std::uint16_t crc) noexcept
{
    std::memset (report, 0, kReadLength);
    report[0] = kHeader;
    report[1] = command;
    writeU16 (report + 2, 0);
    writeU32 (report + 4, length);
    writeU16 (report + 8, crc);
}

inline void buildData (std::uint8_t* report, std::uint8_t command, std::uint16_t sequence,
                       const std::uint8_t* data, int count) noexcept
{
    std::memset (report, 0, kReadLength);
    report[0] = kData;
    report[1] = command;
    writeU16 (report + 2, sequence);

    if (count > 0 && data != nullptr)
        std::memcpy (report + kDataFieldOffset, data, (size_t)count);
}

inline void buildAck (std::uint8_t* report, std::uint8_t type, std::uint8_t command,
                      std::uint16_t sequence) noexcept
{
    std::memset (report, 0, kReadLength);
    report[0] = type;
    report[1] = command;
    writeU16 (report + 2, sequence);
}
} // namespace HidFrame
