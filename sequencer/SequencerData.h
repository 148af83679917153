// In-memory records of the step sequencer: step, pattern, track and project, with the layouts the
// instrument uses, and the 128-note bit set the engine works with.
//
// The records are plain data (no constructors that run code), so the engine can hold its whole
// project in one fixed-size block and copy patterns with assignments. Multi-byte fields that the
// instrument aligns are native (little-endian on every platform this runs on); the packed bit
// fields of the track header are kept as bytes and read through the accessors below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sequencer
{
constexpr int kNumTracks = 8;
constexpr int kNumPatterns = 16;
constexpr int kNumPages = 8;
constexpr int kStepsPerPage = 16;
constexpr int kNumSlots = 6;
constexpr uint16_t kPatternFormatTag = 0xA000;

//==============================================================================
struct NoteSlot
{
    uint8_t gate; // sounds for (gate + 1) quarter steps
    uint8_t note;
    uint8_t velocity;
};

struct StepData
{
    uint8_t lock[4]; // cutoff (74), resonance (71), attack (73), release (72); >= 0x80 = none
    NoteSlot slot[kNumSlots];
    uint8_t flags; // bit 0 step on, bits 1-6 slots 0-5 in use
    uint8_t reserved;

    bool isOn() const noexcept { return (flags & 0x01) != 0; }
    bool isSlotInUse (int s) const noexcept { return (flags & (1 << (s + 1))) != 0; }
};

struct PatternData
{
    uint16_t tag;
    uint8_t unused0[2];
    StepData steps[kNumPages][kStepsPerPage];
    uint8_t pageCount;
    uint8_t unused1[3];
    uint8_t arpOn;
    uint8_t arpOctaveRange;
    uint8_t arpGate;
    uint8_t unused2;
    uint32_t arpRateIndex;
    uint32_t arpType;
    uint8_t delayOn;
    uint8_t delayTimeIndex;
    uint8_t delayFeedback;
    uint8_t duckerOn;
    uint8_t duckerLengthIndex;
    uint8_t duckerDepth;
    uint8_t duckerAttackIndex;
    uint8_t duckerCurve;
    uint8_t swing;
    uint8_t unused3[3];
    uint32_t direction;
    uint8_t reverse;
    uint8_t alternate;
    uint8_t unused4[2];
};

struct TrackHeader
{
    uint8_t soundNumber;
    uint8_t category;
    uint8_t cutoff;
    uint8_t resonance;
    uint8_t attack;
    uint8_t release;
    uint8_t portamento;
    uint8_t monoPoly;     // 1 = polyphonic
    uint8_t chain[16];    // 0xFF = empty
    uint8_t padLevel[13]; // percent, notes 60 to 72
    uint8_t unused[3];
    uint8_t selectedPattern;
    uint8_t touchKeyBaseNote;
    uint8_t bits32[4]; // chain length, volume, pan, mute, solo, reverb send
    uint8_t bits16[2]; // chorus send, MIDI channel

    uint32_t field32() const noexcept
    {
        return (uint32_t)bits32[0] | ((uint32_t)bits32[1] << 8) | ((uint32_t)bits32[2] << 16) |
               ((uint32_t)bits32[3] << 24);
    }
    void setField32 (uint32_t v) noexcept
    {
        for (int i = 0; i < 4; ++i)
            bits32[i] = (uint8_t)(v >> (8 * i));
    }
    uint16_t field16() const noexcept { return (uint16_t)(bits16[0] | (bits16[1] << 8)); }
    void setField16 (uint16_t v) noexcept
    {
        bits16[0] = (uint8_t)v;
        bits16[1] = (uint8_t)(v >> 8);
    }

    int chainLength() const noexcept { return (int)(field32() & 0x1F); }
    int volume() const noexcept { return (int)((field32() >> 5) & 0x7F); }
    int pan() const noexcept { return (int)((field32() >> 16) & 0x7F); }
    bool isMuted() const noexcept { return ((field32() >> 23) & 1) != 0; }
    bool isSolo() const noexcept { return ((field32() >> 24) & 1) != 0; }
    int reverbSend() const noexcept { return (int)((field32() >> 25) & 0x7F); }
    int chorusSend() const noexcept { return field16() & 0x7F; }
    int midiChannel() const noexcept { return (field16() >> 7) & 0x0F; }

    void setMix (int chainLen, int vol, int panValue, bool mute, bool solo, int reverb) noexcept
    {
        setField32 ((uint32_t)(chainLen & 0x1F) | ((uint32_t)(vol & 0x7F) << 5) |
                    ((uint32_t)(panValue & 0x7F) << 16) | ((uint32_t)(mute ? 1 : 0) << 23) |
                    ((uint32_t)(solo ? 1 : 0) << 24) | ((uint32_t)(reverb & 0x7F) << 25));
    }
    void setChorusAndChannel (int chorus, int channel) noexcept
    {
        setField16 ((uint16_t)((chorus & 0x7F) | ((channel & 0x0F) << 7)));
    }
};

struct TrackData
{
    TrackHeader header;
    PatternData patterns[kNumPatterns];
};

struct ProjectHeader
{
    uint8_t bytes[144];

    int tempoTimesTen() const noexcept { return bytes[2] | (bytes[3] << 8); }
    void setTempoTimesTen (int v) noexcept
    {
        bytes[2] = (uint8_t)v;
        bytes[3] = (uint8_t)(v >> 8);
    }
    int tempoFine() const noexcept { return (int)(int8_t)bytes[4]; }
    void setTempoFine (int v) noexcept { bytes[4] = (uint8_t)(int8_t)v; }
    uint8_t scaleKey() const noexcept { return bytes[16]; }
    uint8_t scaleType() const noexcept { return bytes[17]; }
    const uint8_t* chordId (int i) const noexcept { return bytes + 24 + 8 * i; }
    uint8_t* chordId (int i) noexcept { return bytes + 24 + 8 * i; }
};

struct ProjectData
{
    ProjectHeader header;
    TrackData tracks[kNumTracks];
};

static_assert (sizeof (StepData) == 24);
static_assert (offsetof (PatternData, pageCount) == 3076);
static_assert (offsetof (PatternData, arpOn) == 3080);
static_assert (offsetof (PatternData, arpRateIndex) == 3084);
static_assert (offsetof (PatternData, arpType) == 3088);
static_assert (offsetof (PatternData, delayOn) == 3092);
static_assert (offsetof (PatternData, duckerCurve) == 3099);
static_assert (offsetof (PatternData, swing) == 3100);
static_assert (offsetof (PatternData, direction) == 3104);
static_assert (offsetof (PatternData, reverse) == 3108);
static_assert (sizeof (PatternData) == 3112);
static_assert (sizeof (TrackHeader) == 48);
static_assert (offsetof (TrackHeader, selectedPattern) == 40);
static_assert (sizeof (TrackData) == 49840);
static_assert (sizeof (ProjectData) == 398864);

//==============================================================================
// A set of the 128 note numbers: note n is bit n % 32 of word n / 32.
struct NoteSet128
{
    uint32_t w[4];

    // clear() and empty() take the set as a whole (one block store, two 64-bit loads) rather
    // than word by word: they run for every track on every tick.
    void clear() noexcept { std::memset (w, 0, sizeof (w)); }
    bool test (int n) const noexcept { return (w[(n >> 5) & 3] >> (n & 31)) & 1u; }
    void set (int n) noexcept { w[(n >> 5) & 3] |= 1u << (n & 31); }
    void reset (int n) noexcept { w[(n >> 5) & 3] &= ~(1u << (n & 31)); }
    bool empty() const noexcept
    {
        uint64_t low, high;
        std::memcpy (&low, w, sizeof (low));
        std::memcpy (&high, w + 2, sizeof (high));
        return (low | high) == 0;
    }
    int count() const noexcept
    {
        // Counted in place: without a popcount instruction the builtin becomes a library call.
        auto bits = [] (uint32_t v)
        {
            v = v - ((v >> 1) & 0x55555555u);
            v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
            return (int)((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
        };
        return (w[0] | w[1] | w[2] | w[3]) == 0
                   ? 0
                   : bits (w[0]) + bits (w[1]) + bits (w[2]) + bits (w[3]);
    }
    int lowest() const noexcept
    {
        for (int i = 0; i < 4; ++i)
            if (w[i] != 0)
                return 32 * i + __builtin_ctz (w[i]);
        return -1;
    }
    int highest() const noexcept
    {
        for (int i = 3; i >= 0; --i)
            if (w[i] != 0)
                return 32 * i + 31 - __builtin_clz (w[i]);
        return -1;
    }
    NoteSet128 minus (const NoteSet128& o) const noexcept
    {
        return {{w[0] & ~o.w[0], w[1] & ~o.w[1], w[2] & ~o.w[2], w[3] & ~o.w[3]}};
    }
    bool operator== (const NoteSet128& o) const noexcept
    {
        return std::memcmp (w, o.w, sizeof (w)) == 0;
    }
};
} // namespace sequencer
