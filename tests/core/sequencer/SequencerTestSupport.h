// Builders and readers shared by the sequencer tests: received pattern payloads built byte by
// byte at the instrument's offsets, and the events of a rendered file read back with the
// framework's own MIDI file parser.
#pragma once

#include "common/TestSupport.h"
#include "sequencer/PatternConversion.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace seqtest
{
// A 3100-byte pattern payload as the instrument sends it: every step off with no slot in use,
// no locks, one page, 120.0 beats per minute, every effect off.
struct Payload
{
    // Stays at 3100 bytes after construction. The builders index it directly, so callers must keep
    // page within 0 to 7, step within 0 to 15 and slot within 0 to 5.
    std::vector<uint8_t> bytes;

    Payload()
    {
        bytes.assign (3100, 0);
        bytes[0] = 0x00;
        bytes[1] = 0xA0;
        // 128 steps of 24 bytes cover offsets 4 to 3075, which is why the pattern-wide settings
        // begin at 3076.
        for (int i = 0; i < 128; ++i)
        {
            uint8_t* step = &bytes[(size_t)(4 + 24 * i)];
            // These four bytes are the ones lock() overwrites, and 0xFF stands for no lock. The
            // other 20 bytes keep the zeros from assign, so the flags in byte 22 are clear.
            step[0] = step[1] = step[2] = step[3] = 0xFF;
        }
        bytes[3076] = 1;
        setTempo (1200);
        // The switch bytes 3080, 3085 and 3088 stay 0, so the effects are off although their
        // parameters are nonzero. arp(), delay() and ducker() set the switch and replace these
        // values.
        bytes[3082] = 100; // arpeggiator gate
        bytes[3081] = 1;
        bytes[3083] = 5;
        bytes[3086] = 1; // delay time index
        bytes[3087] = 50;
        bytes[3089] = 1;
        bytes[3090] = 100;
        bytes[3091] = 15;
    }

    // A page is 16 steps of 24 bytes, hence 384. For example, step (1, 2) points at offset 4 + 384
    // + 48 = 436.
    uint8_t* step (int page, int s) { return &bytes[(size_t)(4 + 384 * page + 24 * s)]; }

    // Switches the step on and puts a note into the slot.
    Payload& note (int page, int s, int slot, int noteNumber, int gate, int velocity)
    {
        uint8_t* st = step (page, s);
        // Each slot takes three bytes from byte 4 on, so slot 5 ends at byte 21, just before the
        // flags in byte 22.
        st[4 + 3 * slot] = (uint8_t)gate;
        st[5 + 3 * slot] = (uint8_t)noteNumber;
        st[6 + 3 * slot] = (uint8_t)velocity;
        // Bit 0 switches the step on and bit slot + 1 marks the slot as used: slot 2 gives 0x01 |
        // 0x08 = 0x09. OR-ing into the old value keeps slots filled by earlier calls, so chords
        // are built with repeated calls.
        st[22] = (uint8_t)(st[22] | 0x01 | (1 << (slot + 1)));
        return *this;
    }
    // Writes only the lock byte and leaves the flags in byte 22 alone, so a step without a note
    // stays switched off.
    Payload& lock (int page, int s, int which, int value)
    {
        step (page, s)[which] = (uint8_t)value;
        return *this;
    }
    Payload& pages (int n)
    {
        bytes[3076] = (uint8_t)n;
        return *this;
    }
    Payload& setTempo (int timesTen)
    {
        // High byte first: 1200 is stored as 0x04, 0xB0.
        bytes[3078] = (uint8_t)(timesTen >> 8);
        bytes[3079] = (uint8_t)timesTen;
        return *this;
    }
    Payload& poly()
    {
        bytes[3077] = 1;
        return *this;
    }
    // The argument order is not the byte order: type comes first here but is stored last, at 3084.
    Payload& arp (int type, int octaves, int gate, int rateIndex)
    {
        bytes[3080] = 1;
        bytes[3081] = (uint8_t)octaves;
        bytes[3082] = (uint8_t)gate;
        bytes[3083] = (uint8_t)rateIndex;
        bytes[3084] = (uint8_t)type;
        return *this;
    }
    Payload& delay (int timeIndex, int feedback)
    {
        bytes[3085] = 1;
        bytes[3086] = (uint8_t)timeIndex;
        bytes[3087] = (uint8_t)feedback;
        return *this;
    }
    Payload& ducker (int lengthIndex, int depth, int attackIndex, int curve)
    {
        bytes[3088] = 1;
        bytes[3089] = (uint8_t)lengthIndex;
        bytes[3090] = (uint8_t)depth;
        bytes[3091] = (uint8_t)attackIndex;
        bytes[3092] = (uint8_t)curve;
        return *this;
    }
    Payload& swing (int v)
    {
        bytes[3093] = (uint8_t)v;
        return *this;
    }
    Payload& direction (int v)
    {
        bytes[3094] = (uint8_t)v;
        return *this;
    }
    Payload& reverse()
    {
        bytes[3095] = 1;
        return *this;
    }
    Payload& alternate()
    {
        bytes[3096] = 1;
        return *this;
    }

    // The block holds its own copy of the bytes, so later builder calls do not change a block
    // already handed out.
    juce::MemoryBlock block() const { return {bytes.data(), bytes.size()}; }
};

// One channel message. The low four bits of status carry the channel, so the predicates mask them
// off and match on every channel.
struct Event
{
    int tick;
    int status;
    int data1;
    int data2;

    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const
    {
        // MIDI lets a note-on with velocity 0 act as a note-off. isNoteOn() excludes that case, so
        // no event counts as both.
        return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
    }
    bool isCc (int cc) const { return (status & 0xF0) == 0xB0 && data1 == cc; }
};

// events and fileBytes are filled only when code reports success. Check code first, because empty
// lists also result from a failed render.
struct Rendered
{
    int code = 0;
    juce::File file;
    std::vector<Event> events; // in file order, ticks absolute
    juce::MemoryBlock fileBytes;

    std::vector<Event> noteOns() const
    {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.isNoteOn())
                out.push_back (e);
        return out;
    }
    std::vector<Event> noteOffs() const
    {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.isNoteOff())
                out.push_back (e);
        return out;
    }
    std::vector<Event> ccs (int cc) const
    {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.isCc (cc))
                out.push_back (e);
        return out;
    }
};

inline std::vector<Event> readEvents (const juce::File& file)
{
    std::vector<Event> out;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // The false keeps the parser from inserting note-offs of its own, so the tests see just the
    // events that are in the file. A file that can't be opened or parsed gives an empty list.
    if (!in.openedOk() || !midi.readFrom (in, false))
        return out;
    if (midi.getNumTracks() < 1)
        return out;
    const auto* track = midi.getTrack (0);
    for (int i = 0; i < track->getNumEvents(); ++i)
    {
        const auto& m = track->getEventPointer (i)->message;
        if (m.isMetaEvent())
            continue;
        const auto* raw = m.getRawData();
        // Timestamps are still ticks because they are never converted to seconds. Messages shorter
        // than three bytes, such as a program change, get 0 for the data they lack.
        out.push_back ({(int)std::lround (m.getTimeStamp()), raw[0],
                        m.getRawDataSize() > 1 ? raw[1] : 0, m.getRawDataSize() > 2 ? raw[2] : 0});
    }
    return out;
}

inline Rendered render (const Payload& payload, int bars, const juce::File& folder, int track = 3,
                        int pattern = 11)
{
    Rendered r;
    auto result =
        sequencer::renderPatternToMidiFile (payload.block(), bars, track, pattern, folder);
    r.code = result.errorCode;
    r.file = result.midiFile;
    if (r.code == sequencer::kConversionSuccess)
    {
        r.events = readEvents (r.file);
        r.file.loadFileAsData (r.fileBytes);
    }
    return r;
}

//==============================================================================
// Patterns shared by the render tests and the render corpus (their bytes must not change: the
// corpus keeps digests of what they render).

// Six notes on every step of every page.
inline Payload densePayload (int pages)
{
    Payload p;
    p.pages (pages).poly();
    for (int page = 0; page < pages; ++page)
        for (int s = 0; s < 16; ++s)
            for (int slot = 0; slot < 6; ++slot)
                p.note (page, s, slot, 36 + (s * 5 + slot * 7 + page) % 60, (s * 13 + slot) % 64,
                        20 + slot * 15);
    return p;
}

// Values beyond every range the instrument documents.
inline Payload everyFieldAt255()
{
    Payload hostile = densePayload (2);
    for (int i = 0; i < 128; ++i)
        for (int slot = 0; slot < 6; ++slot)
        {
            hostile.bytes[(size_t)(4 + 24 * i + 5 + 3 * slot)] = (uint8_t)(128 + (i + slot) % 128);
            hostile.bytes[(size_t)(4 + 24 * i + 6 + 3 * slot)] = 255;
        }
    for (int at = 3076; at < 3100; ++at)
        hostile.bytes[(size_t)at] = 255;
    hostile.bytes[3078] = 0x04;
    hostile.bytes[3079] = 0xB0;
    return hostile;
}

// A page count of 0 and indices beyond their tables.
inline Payload indicesBeyondTheirTables()
{
    Payload noPages = densePayload (1);
    noPages.bytes[3076] = 0;
    noPages.arp (9, 255, 255, 200).direction (77).ducker (200, 255, 255, 9).delay (99, 255);
    return noPages;
}
} // namespace seqtest
