// The MIDI file reader: quantises the notes of the first track that holds notes onto the steps
// of a pattern and builds the 4096-byte payload of command 0x33.
//
// The file is outside input. Every length is checked against the bytes that are left in its
// chunk, variable-length numbers are at most four bytes, data bytes must be below 0x80, ticks are
// counted in 64 bits, and the file size is capped; anything else is refused with a reason.

#include "infra/FileTools.h"
#include "sequencer/PatternConversion.h"
#include "sequencer/PatternPayload.h"
#include "sequencer/SequencerSimulator.h"
#include "sequencer/SequencerTables.h"

namespace sequencer
{
namespace
{
// A note that has started but not ended: its start tick and the place in the pattern, step and
// slot, where its gate is written once the end is known.
struct OpenNote
{
    bool open = false;
    uint64_t startTick = 0;
    int step = 0;
    int slot = 0;
};

// Reads a file held in memory in one pass and writes into the caller's pattern as it goes, so a
// refused file can leave some notes behind. Neither the data nor the pattern is copied, so both
// must outlive the reader. An object serves one read(), as m_finished is not reset.
class SmfReader
{
public:
    SmfReader (const uint8_t* data, size_t size, int pages, PatternData& pattern)
        : m_data (data), m_size (size), m_pages (pages), m_pattern (pattern)
    {
    }

    // True when the file was read; otherwise m_error says why.
    bool read()
    {
        // 14 bytes of file header, 8 of track header and 4 for the shortest end-of-track event
        // make 26; the check also covers the fixed reads up to byte 13.
        if (m_size < 26)
            return fail ("the file is shorter than 26 bytes");
        const int division = (m_data[12] << 8) | m_data[13];
        if (division >= 0x8000)
            return fail ("the file uses SMPTE time code");
        // A smaller division would make m_ticksPerStep 0, and readTrack divides by it. With 480
        // ticks a quarter note, a step is 120 ticks and a gate unit, a quarter of a step, is 30.
        if (division < 4)
            return fail ("the file's division is below 4");
        m_ticksPerStep = (uint64_t)(division / 4);
        m_gateUnit = (float)m_ticksPerStep / 4.0f;

        const int numTracks = (m_data[10] << 8) | m_data[11];
        size_t pos = 14;
        for (int track = 0; track < numTracks && !m_finished; ++track)
        {
            // pos never passes m_size, since each track's length is checked below, so this
            // unsigned subtraction cannot wrap.
            if (m_size - pos < 8)
                return fail ("track " + juce::String (track + 1) +
                             " runs past the end of the file");
            const uint32_t length = ((uint32_t)m_data[pos + 4] << 24) |
                                    ((uint32_t)m_data[pos + 5] << 16) |
                                    ((uint32_t)m_data[pos + 6] << 8) | (uint32_t)m_data[pos + 7];
            const size_t start = pos + 8;
            if (length > m_size - start)
                return fail ("track " + juce::String (track + 1) +
                             " runs past the end of the file");
            if (!readTrack (start, start + length))
                return false;
            pos = start + length;
        }
        return true;
    }

    juce::String m_error;

private:
    bool fail (const juce::String& why)
    {
        m_error = why;
        return false;
    }

    // Gathers seven bits a byte, highest first, until a byte without the top bit: 0x81 0x48 gives
    // 1 * 128 + 72 = 200.
    bool readVariableLength (size_t& p, size_t end, uint64_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (p >= end)
                return fail ("an event runs past the end of its track");
            const uint8_t b = m_data[p++];
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return fail ("a variable-length number is longer than four bytes");
    }

    bool readDataByte (size_t& p, size_t end, int& value)
    {
        if (p >= end)
            return fail ("an event runs past the end of its track");
        value = m_data[p++];
        if (value >= 0x80)
            return fail ("a data byte is 0x80 or above");
        return true;
    }

    bool skip (size_t& p, size_t end, uint64_t count)
    {
        if (count > end - p)
            return fail ("an event runs past the end of its track");
        p += (size_t)count;
        return true;
    }

    bool readTrack (size_t p, size_t end)
    {
        // Everything of the previous track is forgotten: its tick, running status, step and
        // past-the-end state must not decide what happens to this track's notes.
        uint64_t tick = 0;
        int runningStatus = 0;
        m_currentStep = 0;
        m_countInStep = 0;
        m_pastEnd = false;
        m_noteSeen = false;
        for (auto& n : m_open)
            n = {};

        const uint64_t lastStep = (uint64_t)(m_pages * 16 - 1);
        while (p < end && !m_finished)
        {
            uint64_t delta = 0;
            if (!readVariableLength (p, end, delta))
                return false;
            tick += delta;
            if (p >= end)
                return fail ("an event runs past the end of its track");

            // A byte below 0x80 is left unread, as it is already the first data byte of an event
            // that reuses the last status: after 0x90 0x3C 0x64, the bytes 0x00 0x3E 0x64 are
            // another note-on at the same tick.
            if (m_data[p] >= 0x80)
                runningStatus = m_data[p++];
            else if (runningStatus == 0)
                return fail ("a data byte comes without a status byte");
            const int status = runningStatus;

            if (!m_pastEnd)
            {
                // Ticks are rounded down to steps: at 120 ticks a step, tick 119 is in step 0 and
                // tick 120 in step 1. With one page lastStep is 15, so tick 1920, step 16, is past
                // the end.
                const uint64_t step = tick / m_ticksPerStep;
                if (step != (uint64_t)m_currentStep)
                {
                    if (step <= lastStep)
                        m_currentStep = (int)step;
                    else
                    {
                        m_pastEnd = true;
                        // Moving to the last step lets the notes still open last to the end of the
                        // last page, because their note-offs are skipped from here on.
                        if (m_noteSeen)
                            m_currentStep = (int)lastStep;
                    }
                    m_countInStep = 0;
                }
            }

            int a = 0, b = 0;
            switch (status >> 4)
            {
            case 0x8:
            case 0x9:
                if (!readDataByte (p, end, a) || !readDataByte (p, end, b))
                    return false;
                // The data bytes are read even past the end, so that p stays at an event boundary
                // and the rest of the track is still checked.
                if (m_pastEnd)
                    break;
                m_noteSeen = true;
                if ((status >> 4) == 0x8 || b == 0)
                    closeNote (a, tick);
                else
                {
                    // A second note-on ends the sounding note first; placeNote would otherwise
                    // overwrite its m_open record and its gate would never be written.
                    closeNote (a, tick);
                    // At most eight note-ons a step reach placeNote, and those it drops count too.
                    if (m_countInStep < 8)
                    {
                        placeNote (a, b, tick);
                        ++m_countInStep;
                    }
                }
                break;
            case 0xA:
            case 0xB:
            case 0xE:
                if (!readDataByte (p, end, a) || !readDataByte (p, end, b))
                    return false;
                break;
            case 0xC:
            case 0xD:
                if (!readDataByte (p, end, a))
                    return false;
                break;
            default:
                if (status == 0xF0 || status == 0xF7)
                {
                    uint64_t length = 0;
                    if (!readVariableLength (p, end, length) || !skip (p, end, length))
                        return false;
                }
                else if (status == 0xFF)
                {
                    if (p >= end)
                        return fail ("an event runs past the end of its track");
                    const int type = m_data[p++];
                    uint64_t length = 0;
                    if (!readVariableLength (p, end, length) || !skip (p, end, length))
                        return false;
                    // A track without a counted note, such as one that holds only the tempo,
                    // leaves m_finished false, so read() goes on to the next track.
                    if (type == 0x2F && m_noteSeen)
                        m_finished = true;
                }
                break;
            }
        }

        // Notes still open get a gate up to the end of the page of the current step.
        const uint64_t pageEnd = juce::jmin (
            16 * m_ticksPerStep * (uint64_t)(1 + m_currentStep / 16), 128 * m_ticksPerStep);
        for (int n = 0; n < 128; ++n)
        {
            auto& open = m_open[n];
            if (!open.open)
                continue;
            // At 120 ticks a step, a note started at tick 2400 with step 20 current has pageEnd
            // 3840: the span of 1440 is 48 units of 30, so the gate is 47.
            const double span = (double)(pageEnd - juce::jmin (pageEnd, open.startTick));
            writeGate (open, (int)(span / m_gateUnit - 1.0 + 0.5));
            open = {};
        }
        return true;
    }

    // The gate is the length in quarter steps less one, held to 0 to 255, so a note of 64 steps or
    // more gets 255.
    void writeGate (const OpenNote& open, int gate)
    {
        auto& step = m_pattern.steps[open.step / 16][open.step % 16];
        step.slot[open.slot].gate = (uint8_t)juce::jlimit (0, 255, gate);
    }

    void closeNote (int note, uint64_t tick)
    {
        auto& open = m_open[note];
        if (!open.open)
            return;
        const double duration = (double)(tick - juce::jmin (tick, open.startTick));
        // 120 ticks in units of 30 give 4 and so a gate of 3; a note of 10 ticks rounds to 0, and
        // writeGate raises the resulting -1 to 0.
        writeGate (open, (int)(duration / m_gateUnit + 0.5) - 1);
        open = {};
    }

    // Bits 1 to 6 of flags stand for slots 0 to 5. Starting from flags 0, the first note of a step
    // takes slot 0 (0x03) and the next slot 1 (0x07). While a slot is free, a note already in the
    // step gets its own slot again, so the repeat replaces it and takes no second slot.
    void placeNote (int note, int velocity, uint64_t tick)
    {
        auto& step = m_pattern.steps[m_currentStep / 16][m_currentStep % 16];
        int slot = -1;
        if (!step.isOn())
        {
            slot = 0;
            step.flags = (uint8_t)(step.flags | 0x03);
        }
        else
        {
            if ((step.flags & 0x7E) == 0x7E)
                return; // all six slots in use: the note is dropped
            for (int s = 0; s < kNumSlots && slot < 0; ++s)
                if (step.isSlotInUse (s) && step.slot[s].note == note)
                    slot = s;
            for (int s = 0; s < kNumSlots && slot < 0; ++s)
                if (!step.isSlotInUse (s))
                    slot = s;
            step.flags = (uint8_t)(step.flags | 0x03 | (1 << (slot + 1)));
        }
        step.slot[slot] = {0, (uint8_t)note, (uint8_t)velocity};
        m_open[note] = {true, tick, m_currentStep, slot};
    }

    const uint8_t* m_data;
    size_t m_size;
    int m_pages;
    PatternData& m_pattern;
    uint64_t m_ticksPerStep = 1;
    float m_gateUnit = 1.0f;
    int m_currentStep = 0;
    int m_countInStep = 0;
    bool m_pastEnd = false;
    bool m_noteSeen = false;
    bool m_finished = false;
    // One record a note number, whatever the channel, so the same note on two channels counts as
    // one. readDataByte keeps the index below 128.
    OpenNote m_open[128];
};
} // namespace

// Works in track 0, pattern 0 of the process-wide simulator, so a call must not overlap with a
// render, which uses the same project.
ReadResult convertMidiFileToPattern (const juce::MemoryBlock& midiFileBytes, int pageCount)
{
    ReadResult result;
    if ((juce::int64)midiFileBytes.getSize() > kMaxMidiFileSize)
    {
        result.errorText = "the file is larger than " + juce::String (kMaxMidiFileSize) + " bytes";
        return result;
    }

    const int pages = juce::jlimit (1, kNumPages, pageCount);
    auto& e = SequencerSimulator::getInstance();
    (void)getDefaultRecords();
    e.initPatternData();
    auto& pattern = e.gProjectData.tracks[0].patterns[0];

    SmfReader reader (static_cast<const uint8_t*> (midiFileBytes.getData()),
                      midiFileBytes.getSize(), pages, pattern);
    if (!reader.read())
    {
        result.errorText = reader.m_error;
        return result;
    }

    pattern.pageCount = (uint8_t)pages;
    result.payload.setSize ((size_t)kSentPatternPayloadSize, true);
    buildSentPatternPayload (pattern, static_cast<uint8_t*> (result.payload.getData()));
    result.errorCode = kConversionSuccess;
    return result;
}

ReadResult convertMidiFileToPattern (const juce::File& midiFile, int pageCount)
{
    ReadResult result;
    if (!midiFile.existsAsFile())
    {
        result.errorText = "the file does not exist";
        return result;
    }
    if (midiFile.getSize() > kMaxMidiFileSize)
    {
        result.errorText = "the file is larger than " + juce::String (kMaxMidiFileSize) + " bytes";
        return result;
    }
    juce::MemoryBlock bytes;
    if (infra::FileTools::readRegularFile (midiFile, bytes, (size_t)kMaxMidiFileSize).failed())
    {
        result.errorText = "the file cannot be read";
        return result;
    }
    return convertMidiFileToPattern (bytes, pageCount);
}
} // namespace sequencer
