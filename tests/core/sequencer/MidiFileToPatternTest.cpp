// The MIDI file reader: quantisation onto steps, slots and gates, the refusal of broken files,
// and a round trip file -> payload -> render.
#include "SequencerTestSupport.h"
#include "common/NamedPipeTrap.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A Standard MIDI File built byte by byte.
struct Smf
{
    int division = 480;
    std::vector<std::vector<uint8_t>> tracks;
    int declaredTracks = -1;

    struct Track
    {
        std::vector<uint8_t> bytes;
        uint64_t lastTick = 0;

        Track& delta (uint64_t ticks)
        {
            uint8_t buffer[10];
            int n = 0;
            buffer[n++] = (uint8_t)(ticks & 0x7F);
            while ((ticks >>= 7) != 0)
                buffer[n++] = (uint8_t)(0x80 | (ticks & 0x7F));
            while (n > 0)
                bytes.push_back (buffer[--n]);
            return *this;
        }
        Track& at (uint64_t tick)
        {
            delta (tick - lastTick);
            lastTick = tick;
            return *this;
        }
        Track& raw (std::initializer_list<int> values)
        {
            for (int v : values)
                bytes.push_back ((uint8_t)v);
            return *this;
        }
        Track& on (uint64_t tick, int note, int velocity = 100, int channel = 0)
        {
            return at (tick).raw ({0x90 | channel, note, velocity});
        }
        Track& off (uint64_t tick, int note, int channel = 0)
        {
            return at (tick).raw ({0x80 | channel, note, 64});
        }
        Track& note (uint64_t start, uint64_t length, int n, int velocity = 100)
        {
            // Events must come in time order: callers add notes that do not overlap in time
            // unless they use on() and off() directly.
            on (start, n, velocity);
            return off (start + length, n);
        }
        Track& tempo (uint64_t tick)
        {
            return at (tick).raw ({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
        }
        Track& end (uint64_t tick) { return at (tick).raw ({0xFF, 0x2F, 0x00}); }
    };

    Smf& add (const Track& t)
    {
        tracks.push_back (t.bytes);
        return *this;
    }

    juce::MemoryBlock bytes (int cutAtEnd = 0) const
    {
        std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        const int count = declaredTracks >= 0 ? declaredTracks : (int)tracks.size();
        out.push_back ((uint8_t)(count >> 8));
        out.push_back ((uint8_t)count);
        out.push_back ((uint8_t)(division >> 8));
        out.push_back ((uint8_t)division);
        for (const auto& t : tracks)
        {
            out.insert (out.end(), {'M', 'T', 'r', 'k'});
            const auto n = (uint32_t)t.size();
            out.insert (out.end(),
                        {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n});
            out.insert (out.end(), t.begin(), t.end());
        }
        out.resize (out.size() - (size_t)cutAtEnd);
        return {out.data(), out.size()};
    }
};

struct Slot
{
    int gate, note, velocity;
};

struct Step
{
    int flags;
    std::vector<Slot> slots; // the slots in use, in slot order
};

// Decodes the 4096-byte payload at the instrument's offsets.
Step stepOf (const juce::MemoryBlock& payload, int index)
{
    const auto* p = static_cast<const uint8_t*> (payload.getData()) + 4 + 24 * index;
    Step s{p[22], {}};
    for (int slot = 0; slot < 6; ++slot)
        if (p[22] & (1 << (slot + 1)))
            s.slots.push_back ({p[4 + 3 * slot], p[5 + 3 * slot], p[6 + 3 * slot]});
    return s;
}

sequencer::ReadResult convert (const Smf& smf, int pages = 1)
{
    return sequencer::convertMidiFileToPattern (smf.bytes(), pages);
}

int stepsOn (const juce::MemoryBlock& payload)
{
    int n = 0;
    for (int i = 0; i < 128; ++i)
        n += (stepOf (payload, i).flags & 1) ? 1 : 0;
    return n;
}
} // namespace

//==============================================================================
TEST (MidiFileToPattern, QuantisesNotesOntoStepsWithGatesInQuarterSteps)
{
    Smf::Track t;
    t.note (0, 480, 60);         // a quarter note: step 0, gate 15
    t.note (480, 120, 62, 90);   // a sixteenth: step 4, gate 3
    t.note (1080 + 119, 60, 64); // tick 1199: step 9 (truncated), gate 1
    t.note (1320, 1, 65);        // tick 1320: step 11, a very short note: gate 0
    t.end (1500);
    const auto r = convert (Smf().add (t), 1);
    ASSERT_EQ (r.errorCode, 174) << r.errorText;
    ASSERT_EQ (r.payload.getSize(), 4096u);

    struct Case
    {
        int step, note, gate, velocity;
    };
    const Case cases[] = {{0, 60, 15, 100}, {4, 62, 3, 90}, {9, 64, 1, 100}, {11, 65, 0, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        const auto s = stepOf (r.payload, c.step);
        EXPECT_EQ (s.flags, 0x03);
        ASSERT_EQ (s.slots.size(), 1u);
        EXPECT_EQ (s.slots[0].note, c.note);
        EXPECT_EQ (s.slots[0].gate, c.gate);
        EXPECT_EQ (s.slots[0].velocity, c.velocity);
    }
    EXPECT_EQ (stepsOn (r.payload), 4);
    // Steps without notes stay the default step: off, slot 0 in use, 3 60 100.
    const auto* p = static_cast<const uint8_t*> (r.payload.getData());
    const uint8_t defaultStep[24] = {0xFF, 0xFF, 0xFF, 0xFF, 3, 60, 100, 3, 60, 100, 3,    60,
                                     100,  3,    60,   100,  3, 60, 100, 3, 60, 100, 0x02, 0};
    EXPECT_EQ (std::memcmp (p + 4 + 24 * 1, defaultStep, 24), 0);
}

TEST (MidiFileToPattern, StepBoundariesTruncate)
{
    struct Case
    {
        uint64_t tick;
        int step;
    };
    const Case cases[] = {{119, 0}, {120, 1}, {239, 1}, {1919, 15}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tick);
        Smf::Track t;
        t.note (c.tick, 1, 60).end (c.tick + 1);
        const auto r = convert (Smf().add (t));
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepOf (r.payload, c.step).flags, 0x03);
        EXPECT_EQ (stepsOn (r.payload), 1);
    }
}

TEST (MidiFileToPattern, DivisionsSetTheStepLength)
{
    struct Case
    {
        int division;
        uint64_t start, length;
        int step, gate;
    };
    const Case cases[] = {
        {96, 48, 24, 2, 3}, {96, 0, 96, 0, 15}, {960, 240, 960, 1, 15}, {4, 2, 1, 2, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.division);
        Smf smf;
        smf.division = c.division;
        Smf::Track t;
        t.note (c.start, c.length, 70).end (c.start + c.length);
        const auto r = convert (smf.add (t));
        ASSERT_EQ (r.errorCode, 174) << r.errorText;
        const auto s = stepOf (r.payload, c.step);
        ASSERT_EQ (s.slots.size(), 1u);
        EXPECT_EQ (s.slots[0].gate, c.gate);
    }
}

TEST (MidiFileToPattern, SlotsOfOneStep)
{
    {
        SCOPED_TRACE ("a chord takes the lowest free slots in order");
        Smf::Track t;
        t.on (0, 60).on (0, 64).on (0, 67).off (240, 60).off (240, 64).off (480, 67).end (480);
        const auto r = convert (Smf().add (t));
        ASSERT_EQ (r.errorCode, 174);
        const auto s = stepOf (r.payload, 0);
        EXPECT_EQ (s.flags, 0x01 | 0x02 | 0x04 | 0x08);
        ASSERT_EQ (s.slots.size(), 3u);
        EXPECT_EQ (s.slots[0].note, 60);
        EXPECT_EQ (s.slots[1].note, 64);
        EXPECT_EQ (s.slots[2].note, 67);
        EXPECT_EQ (s.slots[0].gate, 7);
        EXPECT_EQ (s.slots[2].gate, 15);
    }
    {
        SCOPED_TRACE ("the same note twice in one step reuses its slot; the last gate wins");
        Smf::Track t;
        t.on (0, 60).on (10, 64).off (20, 60).on (40, 60, 77).off (100, 60).off (110, 64).end (120);
        const auto r = convert (Smf().add (t));
        ASSERT_EQ (r.errorCode, 174);
        const auto s = stepOf (r.payload, 0);
        ASSERT_EQ (s.slots.size(), 2u);
        EXPECT_EQ (s.slots[0].note, 60);
        EXPECT_EQ (s.slots[0].velocity, 77);
        EXPECT_EQ (s.slots[0].gate, 1); // 60 ticks: two quarter steps
        EXPECT_EQ (s.slots[1].note, 64);
    }
    {
        SCOPED_TRACE ("more than six notes: the rest are dropped");
        Smf::Track t;
        for (int i = 0; i < 8; ++i)
            t.on (0, 60 + i);
        for (int i = 0; i < 8; ++i)
            t.off (120, 60 + i);
        t.end (120);
        const auto r = convert (Smf().add (t));
        ASSERT_EQ (r.errorCode, 174);
        const auto s = stepOf (r.payload, 0);
        EXPECT_EQ (s.flags, 0x7F);
        ASSERT_EQ (s.slots.size(), 6u);
        EXPECT_EQ (s.slots[5].note, 65);
        for (const auto& slot : s.slots)
            EXPECT_EQ (slot.gate, 3);
    }
    {
        SCOPED_TRACE ("more than eight note-ons in one step: the rest are ignored");
        Smf::Track t;
        // The same note nine times: the first eight each close the previous one; the ninth is
        // ignored but still closes the eighth.
        for (int i = 0; i < 9; ++i)
            t.on ((uint64_t)(i * 10), 60, 10 + i);
        t.off (115, 60).end (120);
        const auto r = convert (Smf().add (t));
        ASSERT_EQ (r.errorCode, 174);
        const auto s = stepOf (r.payload, 0);
        ASSERT_EQ (s.slots.size(), 1u);
        EXPECT_EQ (s.slots[0].velocity, 17);
        EXPECT_EQ (s.slots[0].gate, 0); // closed by the ninth note-on, 10 ticks after it began
    }
}

TEST (MidiFileToPattern, NotesAtAndBeyondThePatternEnd)
{
    {
        SCOPED_TRACE (
            "export length 1: the second bar is ignored, a note into it ends with the bar");
        Smf::Track t;
        t.on (1800, 60).on (1920, 62).off (2100, 62).off (2400, 60).end (2400);
        const auto r = convert (Smf().add (t), 1);
        ASSERT_EQ (r.errorCode, 174);
        const auto s = stepOf (r.payload, 15);
        ASSERT_EQ (s.slots.size(), 1u);
        EXPECT_EQ (s.slots[0].note, 60);
        EXPECT_EQ (s.slots[0].gate, (1920 - 1800) / 30 - 1);
        EXPECT_EQ (stepsOn (r.payload), 1);
        EXPECT_EQ (static_cast<const uint8_t*> (r.payload.getData())[3076], 1);
    }
    {
        SCOPED_TRACE ("a note of 100 steps gets gate 255");
        Smf::Track t;
        t.note (0, 100 * 120, 48).end (100 * 120);
        const auto r = convert (Smf().add (t), 8);
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepOf (r.payload, 0).slots[0].gate, 255);
        EXPECT_EQ (static_cast<const uint8_t*> (r.payload.getData())[3076], 8);
    }
    {
        SCOPED_TRACE ("a note left open at the end of the track ends with its page");
        Smf::Track t;
        t.on (1920 + 240, 50).end (1920 + 600);
        const auto r = convert (Smf().add (t), 2);
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepOf (r.payload, 18).slots[0].gate, (3840 - 2160) / 30 - 1);
    }
    {
        SCOPED_TRACE ("notes only after the end: the default pattern with the page count");
        Smf::Track t;
        t.note (4000, 120, 60).end (4200);
        const auto r = convert (Smf().add (t), 2);
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepsOn (r.payload), 0);
        EXPECT_EQ (static_cast<const uint8_t*> (r.payload.getData())[3076], 2);
    }
}

TEST (MidiFileToPattern, TheFirstTrackWithNotesIsUsed)
{
    {
        SCOPED_TRACE ("a tempo track ending beyond the pattern, then the notes");
        Smf::Track tempo;
        tempo.tempo (0).end (1920 * 4); // its end lies past the one-bar pattern
        Smf::Track notes;
        notes.note (0, 120, 60).note (240, 120, 62).end (480);
        const auto r = convert (Smf().add (tempo).add (notes), 1);
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepOf (r.payload, 0).slots.size(), 1u);
        EXPECT_EQ (stepOf (r.payload, 2).slots.size(), 1u);
        EXPECT_EQ (stepsOn (r.payload), 2);
    }
    {
        SCOPED_TRACE ("a third track after the notes is not read");
        Smf::Track a, b;
        a.note (0, 120, 60).end (120);
        b.note (480, 120, 72).end (600);
        const auto r = convert (Smf().add (a).add (b));
        ASSERT_EQ (r.errorCode, 174);
        EXPECT_EQ (stepsOn (r.payload), 1);
    }
}

TEST (MidiFileToPattern, EventsTheReaderPassesOver)
{
    Smf::Track t;
    t.at (0).raw ({0xB3, 7, 100});                 // controller
    t.at (0).raw ({0xC3, 5});                      // program change
    t.at (0).raw ({0xF0, 0x03, 0x7E, 0x7F, 0xF7}); // system exclusive
    t.at (0).raw ({0xFF, 0x03, 0x04, 'B', 'a', 's', 's'});
    t.at (10).raw ({0x95, 60, 100}); // channel 6 counts like any other
    t.at (20).raw ({62, 90});        // running status
    t.at (30).raw ({0x80, 99, 0});   // a note-off for a note never started
    t.at (130).raw ({0x85, 60, 0});
    t.at (140).raw ({0x92, 62, 0}); // note-on with velocity 0 closes
    t.end (200);
    const auto r = convert (Smf().add (t));
    ASSERT_EQ (r.errorCode, 174) << r.errorText;
    const auto s = stepOf (r.payload, 0);
    ASSERT_EQ (s.slots.size(), 2u);
    EXPECT_EQ (s.slots[0].note, 60);
    EXPECT_EQ (s.slots[0].gate, 3);
    EXPECT_EQ (s.slots[1].note, 62);
    EXPECT_EQ (s.slots[1].velocity, 90);
    EXPECT_EQ (s.slots[1].gate, 3);
    EXPECT_EQ (stepsOn (r.payload), 1);
}

TEST (MidiFileToPattern, TheSentPayloadCarriesOnlyThePattern)
{
    Smf::Track t;
    t.note (0, 120, 60).end (120);
    for (int pages : {1, 2, 4, 8, 0, 9})
    {
        SCOPED_TRACE (pages);
        const auto r = convert (Smf().add (t), pages);
        ASSERT_EQ (r.errorCode, 174);
        const auto* p = static_cast<const uint8_t*> (r.payload.getData());
        EXPECT_EQ (p[0], 0x00);
        EXPECT_EQ (p[1], 0xA0);
        EXPECT_EQ (p[3076], juce::jlimit (1, 8, pages));
        EXPECT_EQ (p[3077] | p[3078] | p[3079], 0);
        for (int i = 3097; i < 4096; ++i)
            ASSERT_EQ (p[i], 0) << i;
        // The default pattern's settings.
        EXPECT_EQ (p[3081], 1);
        EXPECT_EQ (p[3082], 100);
        EXPECT_EQ (p[3083], 5);
        EXPECT_EQ (p[3087], 50);
    }
}

TEST (MidiFileToPattern, BrokenFilesAreRefused)
{
    Smf::Track good;
    good.note (0, 120, 60).end (120);
    const auto goodBytes = Smf().add (good).bytes();
    auto patched = [&] (size_t at, std::initializer_list<int> values)
    {
        juce::MemoryBlock b = goodBytes;
        size_t i = at;
        for (int v : values)
            static_cast<uint8_t*> (b.getData())[i++] = (uint8_t)v;
        return b;
    };
    auto track = [] (std::initializer_list<int> events)
    {
        Smf::Track t;
        t.raw (events);
        return Smf().add (t).bytes();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    cases.push_back ({"shorter than 26 bytes", juce::MemoryBlock (goodBytes.getData(), 25)});
    cases.push_back ({"SMPTE division", patched (12, {0xE7, 0x28})});
    cases.push_back ({"division below 4", patched (12, {0x00, 0x03})});
    cases.push_back ({"division 0", patched (12, {0x00, 0x00})});
    cases.push_back ({"chunk longer than the file", patched (18, {0x00, 0x00, 0x10, 0x00})});
    cases.push_back ({"chunk length near 4 GiB", patched (18, {0xFF, 0xFF, 0xFF, 0xF0})});
    {
        // A tempo track without notes does not finish the reading; the next chunk is missing.
        Smf smf;
        Smf::Track tempo;
        tempo.tempo (0).end (0);
        smf.add (tempo).declaredTracks = 3;
        cases.push_back ({"more tracks than chunks", smf.bytes()});
    }
    cases.push_back ({"note number 200", track ({0x00, 0x90, 0xC8, 0x64, 0x00, 0x80, 0x3C, 0x00,
                                                 0x00, 0xFF, 0x2F, 0x00})});
    cases.push_back ({"velocity 0x80", track ({0x00, 0x90, 0x3C, 0x80, 0x00, 0xFF, 0x2F, 0x00, 0x00,
                                               0x00, 0x00, 0x00})});
    cases.push_back ({"controller data byte 0xFF", track ({0x00, 0xB0, 0x07, 0xFF, 0x00, 0xFF, 0x2F,
                                                           0x00, 0x00, 0x00, 0x00, 0x00})});
    cases.push_back (
        {"delta longer than four bytes",
         track ({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00})});
    cases.push_back ({"data byte without a status", track ({0x00, 0x3C, 0x64, 0x00, 0x90, 0x3C,
                                                            0x64, 0x00, 0xFF, 0x2F, 0x00, 0x00})});
    cases.push_back (
        {"note event cut by the chunk end",
         track ({0x00, 0xC0, 0x01, 0x00, 0xC0, 0x01, 0x00, 0xC0, 0x01, 0x00, 0x90, 0x3C})});
    cases.push_back ({"meta length past the chunk end",
                      track ({0x00, 0xFF, 0x01, 0x40, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})});
    cases.push_back (
        {"sysex length past the chunk end",
         track ({0x00, 0xF0, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09})});
    {
        juce::MemoryBlock huge (5 * 1024 * 1024, true);
        huge.copyFrom (goodBytes.getData(), 0, goodBytes.getSize());
        cases.push_back ({"larger than 4 MiB", huge});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = sequencer::convertMidiFileToPattern (c.bytes, 1);
        EXPECT_EQ (r.errorCode, 2003);
        EXPECT_EQ (r.payload.getSize(), 0u);
        EXPECT_TRUE (r.errorText.isNotEmpty());
    }

    // No tracks at all is not an error: the default pattern goes out.
    const auto none = sequencer::convertMidiFileToPattern (patched (10, {0x00, 0x00}), 2);
    EXPECT_EQ (none.errorCode, 174);
    EXPECT_EQ (stepsOn (none.payload), 0);

    // A file that does not exist, and one read from disk.
    morlaine::test::ScopedTempFolder folder;
    EXPECT_EQ (sequencer::convertMidiFileToPattern (folder.get().getChildFile ("missing.mid"), 1)
                   .errorCode,
               2003);
    const auto file = folder.get().getChildFile ("good.mid");
    ASSERT_TRUE (file.replaceWithData (goodBytes.getData(), goodBytes.getSize()));
    EXPECT_EQ (sequencer::convertMidiFileToPattern (file, 1).errorCode, 174);
}

TEST (MidiFileToPattern, ADroppedNamedPipeIsRefusedWithoutWaitingOnIt)
{
    // Read on the protocol thread: a plain open would stop every later request for good.
    morlaine::test::ScopedTempFolder folder;
    morlaine::test::NamedPipeTrap pipe (folder.get().getChildFile ("drop.mid"), 2000);
    ASSERT_TRUE (pipe.made());
    const auto r = sequencer::convertMidiFileToPattern (pipe.file(), 1);
    EXPECT_EQ (r.errorCode, 2003);
    EXPECT_FALSE (r.errorText.isEmpty());
    EXPECT_FALSE (pipe.hadToRelease());
}

TEST (MidiFileToPattern, LongDeltasAreReadInFullAndEndOnlyTheirOwnTrack)
{
    // The largest delta a four-byte variable-length number holds: 2^28 - 1 ticks.
    const std::initializer_list<int> maxDelta = {0xFF, 0xFF, 0xFF, 0x7F};
    auto metaAfterMaxDelta = [&] (Smf::Track& t) { t.raw (maxDelta).raw ({0xFF, 0x01, 0x00}); };
    {
        SCOPED_TRACE ("padded deltas are decoded seven bits a byte");
        Smf::Track t;
        t.raw ({0x80, 0x80, 0x87, 0x50, 0x90, 60, 100}); // 976 ticks: step 8
        t.raw ({0x80, 0x80, 0x8F, 0x00, 0x80, 60, 0});   // 1920 ticks later: gate 63
        t.raw ({0x80, 0x81, 0x80, 0x00, 0x90, 62, 100}); // 16384 ticks later: past the end
        t.raw ({0x00, 0xFF, 0x2F, 0x00});
        const auto r = convert (Smf().add (t), 8);
        ASSERT_EQ (r.errorCode, 174) << r.errorText;
        ASSERT_EQ (stepOf (r.payload, 8).slots.size(), 1u);
        EXPECT_EQ (stepOf (r.payload, 8).slots[0].note, 60);
        EXPECT_EQ (stepOf (r.payload, 8).slots[0].gate, 1920 / 30 - 1);
        EXPECT_EQ (stepsOn (r.payload), 1);
    }
    {
        SCOPED_TRACE ("a note-off a whole 32-bit count later ends the note with its page");
        // Sixteen largest deltas and 16 ticks more add up to 2^32: counted in 32 bits the last
        // note would land on step 0.
        Smf::Track t;
        t.on (240, 60);
        t.raw (maxDelta).raw ({0x80, 60, 0});
        for (int i = 0; i < 15; ++i)
            metaAfterMaxDelta (t);
        t.raw ({0x10, 0x90, 64, 100, 0x10, 0x80, 64, 0, 0x00, 0xFF, 0x2F, 0x00});
        const auto r = convert (Smf().add (t), 1);
        ASSERT_EQ (r.errorCode, 174) << r.errorText;
        ASSERT_EQ (stepOf (r.payload, 2).slots.size(), 1u);
        EXPECT_EQ (stepOf (r.payload, 2).slots[0].gate, (1920 - 240) / 30 - 1);
        EXPECT_EQ (stepsOn (r.payload), 1);
    }
    {
        SCOPED_TRACE ("a track that runs far past the end leaves the next track's timing alone");
        Smf::Track tempo;
        tempo.tempo (0);
        for (int i = 0; i < 16; ++i)
            metaAfterMaxDelta (tempo);
        tempo.raw ({0x00, 0xFF, 0x2F, 0x00});
        Smf::Track notes;
        notes.note (240, 120, 60).end (480);
        const auto r = convert (Smf().add (tempo).add (notes), 1);
        ASSERT_EQ (r.errorCode, 174) << r.errorText;
        ASSERT_EQ (stepOf (r.payload, 2).slots.size(), 1u);
        EXPECT_EQ (stepOf (r.payload, 2).slots[0].gate, 3);
        EXPECT_EQ (stepsOn (r.payload), 1);
    }
}

TEST (MidiFileToPattern, RoundTripThroughTheRender)
{
    Smf::Track t;
    t.note (0, 120, 60, 100)
        .note (240, 240, 64, 80)
        .note (960, 60, 67, 70)
        .note (1440, 360, 72, 127)
        .end (1920);
    const auto r = convert (Smf().add (t), 1);
    ASSERT_EQ (r.errorCode, 174);

    // The instrument would send back the same pattern as its 3100-byte payload.
    seqtest::Payload back;
    std::memcpy (back.bytes.data(), r.payload.getData(), 3097);
    back.setTempo (1200);
    morlaine::test::ScopedTempFolder folder;
    const auto rendered = seqtest::render (back, 1, folder.get());
    ASSERT_EQ (rendered.code, 174);

    struct Expected
    {
        int note, start, length, velocity;
    };
    const Expected expected[] = {
        {60, 0, 120, 100}, {64, 240, 240, 80}, {67, 960, 60, 70}, {72, 1440, 360, 127}};
    std::vector<seqtest::Event> ons = rendered.noteOns();
    ASSERT_EQ (ons.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (expected[i].note);
        EXPECT_EQ (ons[i].data1, expected[i].note);
        EXPECT_EQ (ons[i].data2, expected[i].velocity);
        EXPECT_NEAR (ons[i].tick, expected[i].start, 1);
        int off = -1;
        for (const auto& e : rendered.events)
            if (e.isNoteOff() && e.data1 == expected[i].note && e.tick >= ons[i].tick)
            {
                off = e.tick;
                break;
            }
        EXPECT_NEAR (off - ons[i].tick, expected[i].length, 2);
    }
}
