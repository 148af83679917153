// Rendering a received pattern into a MIDI file, checked through the written file. The expected
// events follow from the instrument's timing: at 120 beats per minute a tick of the engine is
// 0.96 file ticks and a step lasts 125 ticks of the engine, 120 file ticks; the events of a step
// lie within one engine tick of 120 x the step's position.
#include "SequencerTestSupport.h"
#include "common/FileLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using seqtest::densePayload;
using seqtest::Event;
using seqtest::everyFieldAt255;
using seqtest::indicesBeyondTheirTables;
using seqtest::Payload;
using seqtest::Rendered;

namespace
{
class Render : public testing::Test
{
protected:
    Rendered run (const Payload& payload, int bars)
    {
        // The track and the pattern number are left to the defaults of seqtest::render. GoogleTest
        // builds a new fixture for each test, and with it a new folder object, so tests do not
        // share their output.
        return seqtest::render (payload, bars, m_folder.get());
    }
    morlaine::test::ScopedTempFolder m_folder;
};

// Note-on ticks of one note number.
std::vector<int> onTicks (const Rendered& r, int note)
{
    std::vector<int> out;
    for (const auto& e : r.events)
        if (e.isNoteOn() && e.data1 == note)
            out.push_back (e.tick);
    return out;
}

// Pairs each note-on with the next note-off of the same note and channel: (on tick, length).
std::vector<std::pair<int, int>> notesOf (const Rendered& r, int note)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < r.events.size(); ++i)
    {
        const auto& on = r.events[i];
        // A note-on without a matching note-off is left out of the result. Tests therefore check
        // the size of the list before they read lengths from it.
        if (!on.isNoteOn() || on.data1 != note)
            continue;
        for (size_t j = i + 1; j < r.events.size(); ++j)
        {
            const auto& off = r.events[j];
            // The low four bits of the status are the MIDI channel. The search stops at the first
            // match, so the length runs to the earliest note-off, not to one that belongs to a
            // later note.
            if (off.isNoteOff() && off.data1 == note && (off.status & 0x0F) == (on.status & 0x0F))
            {
                out.emplace_back (on.tick, off.tick - on.tick);
                break;
            }
        }
    }
    return out;
}

std::vector<int> noteOrder (const Rendered& r)
{
    // Notes on the same tick keep the order they have in the file, so a comparison with this list
    // also checks how a chord is written.
    std::vector<int> out;
    for (const auto& e : r.events)
        if (e.isNoteOn())
            out.push_back (e.data1);
    return out;
}

// Every step of the first page holds its own note, 40 + step, of one step's length.
Payload numberedSteps (int pages = 1)
{
    Payload p;
    p.pages (pages);
    // The note is 40 + 16 x page + step, so page 1 starts at 56 and each step can be told apart by
    // its note alone. This holds up to five pages, whose highest note is 119; a sixth would reach
    // 135, above the limit of 127.
    for (int page = 0; page < pages; ++page)
        for (int s = 0; s < 16; ++s)
            p.note (page, s, 0, 40 + page * 16 + s, 2, 100);
    return p;
}

constexpr int kTickSlack = 1; // one engine tick at 120 bpm is 0.96 file ticks
} // namespace

//==============================================================================
TEST_F (Render, OneNoteOneBarMatchesTheGoldenFile)
{
    Payload p;
    p.note (0, 0, 0, 60, 3, 100);
    const auto r = run (p, 1);
    // 174 is the code of a finished render. It is an ASSERT throughout, because the events of a
    // failed render would only add misleading failures.
    ASSERT_EQ (r.code, 174);

    const auto golden = juce::File (SEQUENCER_FIXTURES).getChildFile ("one-note-one-bar.mid");
    juce::MemoryBlock expected;
    ASSERT_TRUE (golden.loadFileAsData (expected)) << golden.getFullPathName();
    // The comparison covers the whole file, so a change in the header, the order of events or a
    // single delta time fails here, even one that the tolerant checks of the other tests let
    // through.
    EXPECT_EQ (r.fileBytes, expected);
}

TEST_F (Render, FileStartsWithTheFormatOneHeaderAndIsNamedAfterTrackAndPattern)
{
    Payload p;
    p.note (0, 0, 0, 60, 3, 100);
    struct Case
    {
        int track, pattern;
        const char* prefix;
    };
    const Case cases[] = {{3, 11, "TRK03_PTN11_"},
                          {0, 5, "TRK00_PTN05_"},
                          {7, 15, "TRK07_PTN15_"},
                          {-1, -1, "TRK-1_PTN-1_"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prefix);
        // Each case gets a folder of its own, named by track + 100 in hex: 3 gives 103, so "67".
        // Adding 100 keeps the number positive for track -1. The render makes the folder, as
        // nothing here does.
        const auto folder = m_folder.get().getChildFile (juce::String::toHexString (c.track + 100));
        const auto r = seqtest::render (p, 1, folder, c.track, c.pattern);
        ASSERT_EQ (r.code, 174);
        EXPECT_EQ (r.file.getParentDirectory(), folder);
        const auto name = r.file.getFileName();
        EXPECT_TRUE (name.startsWith (c.prefix)) << name;
        EXPECT_TRUE (name.endsWith (".mid"));
        // What remains between prefix and extension is 15 characters: eight digits, an underscore
        // and six digits.
        const auto stamp = name.fromFirstOccurrenceOf (c.prefix, false, false)
                               .upToLastOccurrenceOf (".mid", false, false);
        EXPECT_EQ (stamp.length(), 15);
        EXPECT_TRUE (stamp.substring (0, 8).containsOnly ("0123456789"));
        EXPECT_EQ (stamp[8], '_');
        EXPECT_TRUE (stamp.substring (9).containsOnly ("0123456789"));

        // The header chunk is 6 bytes long and says format 1, one track and 0x01E0 = 480 ticks a
        // quarter note. A step is a sixteenth note, which is where the 120 file ticks a step in
        // these tests come from.
        const uint8_t header[] = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                  1,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
        // This has to stop the test if the file is too short, because the lines below read the
        // header's length and the last three bytes without another check.
        ASSERT_GE (r.fileBytes.getSize(), sizeof (header));
        EXPECT_EQ (std::memcmp (r.fileBytes.getData(), header, sizeof (header)), 0);
        const auto* bytes = static_cast<const uint8_t*> (r.fileBytes.getData());
        const size_t size = r.fileBytes.getSize();
        // FF 2F 00 is the end-of-track event, which a MIDI track must close with.
        EXPECT_EQ (bytes[size - 3], 0xFF);
        EXPECT_EQ (bytes[size - 2], 0x2F);
        EXPECT_EQ (bytes[size - 1], 0x00);
    }
}

TEST_F (Render, FailuresGiveTheirCodesAndFiles)
{
    {
        SCOPED_TRACE ("3099 bytes");
        juce::MemoryBlock shortPayload (3099, true);
        const auto folder = m_folder.get().getChildFile ("short");
        // A payload that is too short is refused before anything touches the disk: the result
        // names no file, and even the folder is not created.
        const auto result = sequencer::renderPatternToMidiFile (shortPayload, 1, 0, 0, folder);
        EXPECT_EQ (result.errorCode, 175);
        EXPECT_EQ (result.midiFile, juce::File());
        EXPECT_FALSE (folder.exists());
    }
    struct Case
    {
        const char* name;
        uint8_t tag0, tag1;
        int bars;
        int expected;
    };
    // The tag is low byte first, so 0x00, 0x9F is 0x9F00, below the accepted 0xA000, while 0x01,
    // 0xA0 is 0xA001 and 0x00, 0xA1 is 0xA100, both above it. The last case has a good tag but no
    // bars to render.
    const Case cases[] = {{"device pattern old", 0x00, 0x9F, 1, 2006},
                          {"app pattern old", 0x01, 0xA0, 1, 2007},
                          {"app pattern old, high byte above", 0x00, 0xA1, 1, 2007},
                          {"no end", 0x00, 0xA0, 0, 2002}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Payload p;
        p.note (0, 0, 0, 60, 3, 100);
        p.bytes[0] = c.tag0;
        p.bytes[1] = c.tag1;
        const auto folder = m_folder.get().getChildFile (c.name);
        const auto result = sequencer::renderPatternToMidiFile (p.block(), c.bars, 1, 2, folder);
        EXPECT_EQ (result.errorCode, c.expected);
        // These failures leave an empty file behind and return it. A caller must go by the code,
        // since an existing file does not mean that the render worked.
        EXPECT_TRUE (result.midiFile.existsAsFile());
        EXPECT_EQ (result.midiFile.getSize(), 0);
        EXPECT_EQ (result.midiFile.getParentDirectory(), folder);
    }
    {
        SCOPED_TRACE ("the file cannot be written");
        // A plain file takes the place of the folder, so neither the folder nor a file inside it
        // can be created.
        const auto blocker = m_folder.get().getChildFile ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
        Payload p;
        p.note (0, 0, 0, 60, 3, 100);
        const auto result = sequencer::renderPatternToMidiFile (p.block(), 1, 1, 2, blocker);
        EXPECT_EQ (result.errorCode, 2003);
    }
}

TEST_F (Render, AFileCutByTheDiskIsAFailureAndAWholeOneIsPrivate)
{
    Payload p;
    p.note (0, 0, 0, 60, 3, 100);
    const auto folder = m_folder.get().getChildFile ("limits");
    ASSERT_TRUE (folder.createDirectory());
    {
        SCOPED_TRACE ("a file-size limit cuts the file");
        morlaine::test::ScopedFileSizeLimit limit (40);
        ASSERT_TRUE (limit.isActive());
        const auto result = sequencer::renderPatternToMidiFile (p.block(), 1, 1, 2, folder);
        EXPECT_EQ (result.errorCode, 2003);
    }
    {
        SCOPED_TRACE ("a whole file");
        morlaine::test::ScopedUmask umask (022);
        const auto result = sequencer::renderPatternToMidiFile (p.block(), 1, 1, 2, folder);
        ASSERT_EQ (result.errorCode, 174);
        EXPECT_GT (result.midiFile.getSize(), 40);
        EXPECT_EQ (morlaine::test::permissionsOf (result.midiFile.getFullPathName().toRawUTF8()),
                   0600);
    }
    {
        SCOPED_TRACE ("a new render folder, as the protocol hands out");
        morlaine::test::ScopedUmask umask (022);
        const auto fresh = m_folder.get().getChildFile ("Temp").getChildFile ("a1b2c3");
        const auto result = sequencer::renderPatternToMidiFile (p.block(), 1, 1, 2, fresh);
        ASSERT_EQ (result.errorCode, 174);
        EXPECT_EQ (result.midiFile.getParentDirectory(), fresh);
        EXPECT_EQ (morlaine::test::permissionsOf (fresh.getFullPathName().toRawUTF8()), 0700);
    }
}

TEST_F (Render, APatternWithEveryStepOffStillGivesTheSoundControllers)
{
    const auto r = run (Payload(), 1);
    ASSERT_EQ (r.code, 174);
    ASSERT_EQ (r.events.size(), 4u);
    // The controllers come in the order of the four locks of a step, each at 64 when no step sets
    // a lock. They go out in the first engine tick, 0.96 file ticks, which rounds to tick 1.
    const int order[4] = {74, 71, 73, 72};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (r.events[(size_t)i].status, 0xB0);
        EXPECT_EQ (r.events[(size_t)i].data1, order[i]);
        EXPECT_EQ (r.events[(size_t)i].data2, 64);
        EXPECT_EQ (r.events[(size_t)i].tick, 1);
    }
}

//==============================================================================
TEST_F (Render, StepsFollowTheTempo)
{
    struct Case
    {
        int tempoTimesTen;
        int firstTick;
    };
    // 0.008 x tempo file ticks a tick of the engine: the first step's events lie there.
    const Case cases[] = {{1200, 1}, {300, 0}, {3000, 2}, {1500, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tempoTimesTen);
        auto p = numberedSteps();
        p.setTempo (c.tempoTimesTen);
        const auto r = run (p, 2);
        ASSERT_EQ (r.code, 174);
        // The allowance is one engine tick at this tempo plus half a file tick for rounding: 0.96
        // + 0.5 at 120 beats per minute, 2.4 + 0.5 at 300. It does not grow with i, so a drift
        // over the 32 steps would show. The expected positions do not depend on the tempo, as file
        // ticks count note lengths and not time.
        const double slack = 0.008 * c.tempoTimesTen / 10.0 + 0.5;
        const auto ons = r.noteOns();
        ASSERT_EQ (ons.size(), 32u);
        EXPECT_EQ (ons[0].tick, c.firstTick);
        for (size_t i = 0; i < ons.size(); ++i)
        {
            EXPECT_EQ (ons[i].data1, 40 + (int)(i % 16));
            EXPECT_NEAR (ons[i].tick, 120.0 * (double)i, slack) << i;
        }
    }
}

TEST_F (Render, AOnePagePatternRepeatsForEveryBar)
{
    Payload p;
    // Step 8 is the middle of the bar, 8 x 120 = 960 file ticks. The two notes together show that
    // the whole page repeats and not only its first step.
    p.note (0, 0, 0, 60, 3, 100).note (0, 8, 0, 67, 3, 100);
    const auto r = run (p, 4);
    ASSERT_EQ (r.code, 174);
    const auto c = onTicks (r, 60);
    const auto g = onTicks (r, 67);
    ASSERT_EQ (c.size(), 4u);
    ASSERT_EQ (g.size(), 4u);
    for (int bar = 0; bar < 4; ++bar)
    {
        EXPECT_NEAR (c[(size_t)bar], 1920 * bar, kTickSlack);
        EXPECT_NEAR (g[(size_t)bar], 1920 * bar + 960, kTickSlack);
    }
}

TEST_F (Render, GatesLastTheirQuarterSteps)
{
    struct Case
    {
        int gate;
        int length; // file ticks
    };
    // Gate g lasts g + 1 quarter steps of 30 file ticks: gate 7 gives 8 x 30 = 240. Gate 62 gives
    // 1890, the longest that still ends before the one-page pattern comes round again at 1920.
    const Case cases[] = {{0, 30}, {1, 60}, {3, 120}, {7, 240}, {15, 480}, {62, 1890}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gate);
        Payload p;
        p.note (0, 0, 0, 60, c.gate, 100);
        const auto r = run (p, 2);
        ASSERT_EQ (r.code, 174);
        const auto notes = notesOf (r, 60);
        ASSERT_EQ (notes.size(), 2u);
        for (const auto& n : notes)
            EXPECT_NEAR (n.second, c.length, 2) << "on at " << n.first;
    }
}

TEST_F (Render, ALongGateIsCutWhenTheSameStepTriggersAgain)
{
    Payload p;
    p.note (0, 0, 0, 60, 255, 100); // 64 steps, but the one-page pattern comes back after 16
    const auto r = run (p, 3);
    ASSERT_EQ (r.code, 174);
    const auto notes = notesOf (r, 60);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_NEAR (notes[0].second, 1920, 2);
    EXPECT_NEAR (notes[1].first, 1920, kTickSlack);
    // The re-trigger sends the note-off and the new note-on in the same tick.
    for (size_t i = 0; i + 1 < r.events.size(); ++i)
        if (r.events[i].isNoteOff() && r.events[i].tick > 100 && r.events[i].tick < 3000)
        {
            EXPECT_TRUE (r.events[i + 1].isNoteOn());
            EXPECT_EQ (r.events[i + 1].tick, r.events[i].tick);
        }
}

TEST_F (Render, TheLastBarEndsEveryNoteAndNothingOfTheNextBarAppears)
{
    Payload p;
    // Both notes ask for 64 steps, far more than the one bar rendered, so only the end of the
    // render can stop them. The note on the last step starts at 15 x 120 = 1800.
    p.poly().note (0, 0, 0, 60, 255, 100).note (0, 15, 0, 72, 255, 90).lock (0, 0, 0, 30);
    const auto r = run (p, 1);
    ASSERT_EQ (r.code, 174);
    const auto notes60 = notesOf (r, 60);
    const auto notes72 = notesOf (r, 72);
    ASSERT_EQ (notes60.size(), 1u);
    ASSERT_EQ (notes72.size(), 1u);
    EXPECT_EQ (notes60[0].first, 1);
    // The note-off belongs to the engine tick that reaches the bar line, which may lie up to one
    // file tick after it.
    EXPECT_GE (notes60[0].first + notes60[0].second, 1920);
    EXPECT_LE (notes60[0].first + notes60[0].second, 1921);
    EXPECT_NEAR (notes72[0].first, 1800, kTickSlack);
    EXPECT_LE (notes72[0].first + notes72[0].second, 1921);
    for (const auto& e : r.events)
    {
        // Only note-offs may lie on the bar line. Anything else there would already belong to step
        // 0 of the next bar.
        if (!e.isNoteOff())
        {
            EXPECT_LT (e.tick, 1920) << std::hex << e.status << " " << std::dec << e.data1;
        }
    }
    // The lock of step 0 is sent in the first bar only.
    EXPECT_EQ (r.ccs (74).size(), 1u);
}

TEST_F (Render, SwingDelaysEveryOddStep)
{
    struct Case
    {
        int swing;
        double oddStepAt; // in steps after the pair's start
    };
    // Steps go in pairs of 240 file ticks. The even step keeps its place, and swing moves only the
    // odd one: at 50 step 3 is due at 240 + 120 x 1.236 = 388.
    const Case cases[] = {{0, 1.0}, {50, 1.236}, {100, 1.414}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.swing);
        auto p = numberedSteps();
        p.swing (c.swing);
        const auto r = run (p, 1);
        ASSERT_EQ (r.code, 174);
        const auto ons = r.noteOns();
        ASSERT_EQ (ons.size(), 16u);
        for (int s = 0; s < 16; ++s)
        {
            const double expected = 240.0 * (s / 2) + (s % 2 == 1 ? 120.0 * c.oddStepAt : 0.0);
            EXPECT_EQ (ons[(size_t)s].data1, 40 + s);
            EXPECT_NEAR (ons[(size_t)s].tick, expected, 1.5) << "step " << s;
        }
    }
}

TEST_F (Render, PlayOrders)
{
    std::vector<int> right, reverse, alternate, down, cw, ccw;
    for (int s = 0; s < 16; ++s)
        right.push_back (40 + s);
    for (int s = 15; s >= 0; --s)
        reverse.push_back (40 + s);
    alternate = right;
    // The turn repeats the end step: after note 55 the way back begins with 55 again. That makes
    // 32 notes, or two bars.
    alternate.insert (alternate.end(), reverse.begin(), reverse.end());
    // Entry i is the step heard at position i. The orders are written out here and not taken from
    // the engine's tables, so a wrong table shows up in the rendered notes too.
    const int downOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const int cwOrder[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
    const int ccwOrder[16] = {0, 4, 8, 12, 13, 14, 15, 11, 7, 3, 2, 1, 5, 9, 10, 6};
    for (int i = 0; i < 16; ++i)
    {
        down.push_back (40 + downOrder[i]);
        cw.push_back (40 + cwOrder[i]);
        ccw.push_back (40 + ccwOrder[i]);
    }

    struct Case
    {
        const char* name;
        Payload payload;
        int bars;
        std::vector<int> expected;
    };
    std::vector<Case> cases;
    cases.push_back ({"right", numberedSteps(), 1, right});
    cases.push_back ({"reverse", numberedSteps().reverse(), 1, reverse});
    cases.push_back ({"alternate", numberedSteps().alternate(), 2, alternate});
    cases.push_back ({"down", numberedSteps().direction (1), 1, down});
    cases.push_back ({"clockwise", numberedSteps().direction (2), 1, cw});
    cases.push_back ({"counter-clockwise", numberedSteps().direction (3), 1, ccw});
    // A direction beyond 3 must neither fail nor read past a table; it plays like direction 0.
    cases.push_back ({"unknown direction plays right", numberedSteps().direction (9), 1, right});
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run (c.payload, c.bars);
        ASSERT_EQ (r.code, 174);
        EXPECT_EQ (noteOrder (r), c.expected);
    }
}

TEST_F (Render, TwoPagePatternsTurnAtTheirEnds)
{
    // The two pages use the notes 40 to 71, the second starting at 56. One pass in one direction
    // therefore takes 32 notes and two bars, and a pattern that alternates needs four.
    std::vector<int> forward, backward;
    for (int i = 0; i < 32; ++i)
        forward.push_back (40 + i);
    for (int i = 31; i >= 0; --i)
        backward.push_back (40 + i);

    {
        SCOPED_TRACE ("alternate");
        const auto r = run (numberedSteps (2).alternate(), 4);
        ASSERT_EQ (r.code, 174);
        // The turn is at the end of the pattern, not of each page: 71 is followed by 71 and then
        // 70. A turn at the page end would already play 55 twice.
        auto expected = forward;
        expected.insert (expected.end(), backward.begin(), backward.end());
        EXPECT_EQ (noteOrder (r), expected);
    }
    {
        SCOPED_TRACE ("reverse starts at the last step of the last page");
        const auto r = run (numberedSteps (2).reverse(), 2);
        ASSERT_EQ (r.code, 174);
        EXPECT_EQ (noteOrder (r), backward);
    }
    {
        SCOPED_TRACE ("reverse and alternate");
        const auto r = run (numberedSteps (2).reverse().alternate(), 4);
        ASSERT_EQ (r.code, 174);
        auto expected = backward;
        expected.insert (expected.end(), forward.begin(), forward.end());
        EXPECT_EQ (noteOrder (r), expected);
    }
}

TEST_F (Render, MonoKeepsTheLowestNoteAndPolyKeepsAll)
{
    Payload p;
    // The higher note sits in the first slot, so mono must pick 60 by its pitch and not by its
    // slot. No mode has been set yet, which makes this also a check that the payload starts out
    // mono.
    p.note (0, 0, 0, 64, 3, 100).note (0, 0, 1, 60, 3, 100);
    {
        const auto r = run (p, 1);
        ASSERT_EQ (r.code, 174);
        EXPECT_EQ (noteOrder (r), std::vector<int> ({60}));
    }
    p.poly();
    {
        const auto r = run (p, 1);
        ASSERT_EQ (r.code, 174);
        // A chord is written from the lowest note upwards, whatever slots the notes are in.
        EXPECT_EQ (noteOrder (r), std::vector<int> ({60, 64}));
    }
}

TEST_F (Render, SlotsWithTheSameNoteGiveOneNoteWithTheLaterSlot)
{
    Payload p;
    p.poly().note (0, 0, 0, 60, 3, 100).note (0, 0, 2, 60, 7, 80);
    const auto r = run (p, 1);
    ASSERT_EQ (r.code, 174);
    const auto ons = r.noteOns();
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].data2, 80);
    const auto notes = notesOf (r, 60);
    ASSERT_EQ (notes.size(), 1u);
    // The length comes from the later slot as well: gate 7 is 8 x 30 = 240 file ticks, where gate
    // 3 of the first slot would have given 120.
    EXPECT_NEAR (notes[0].second, 240, 2);
}

TEST_F (Render, ArpeggiatorTypes)
{
    // C, E and G held for the whole bar; sixteenth-note arpeggio (rate index 5), gate 50 %.
    struct Case
    {
        const char* name;
        int type, octaves;
        std::vector<int> expected;
    };
    // Octaves always climb, even in type 1, which plays each chord downwards: 67, 64, 60, then 79,
    // 76, 72. Type 2 goes up and back without repeating its ends, 60, 64, 67, 64, and finishes
    // this in one octave before it takes the next. Sixteen notes fill the bar, so a cycle can be
    // cut off at the end.
    const Case cases[] = {
        {"up, two octaves", 0, 2, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79, 60, 64, 67, 72}},
        {"down, two octaves",
         1,
         2,
         {67, 64, 60, 79, 76, 72, 67, 64, 60, 79, 76, 72, 67, 64, 60, 79}},
        {"up and down", 2, 1, {60, 64, 67, 64, 60, 64, 67, 64, 60, 64, 67, 64, 60, 64, 67, 64}},
        {"up and down, two octaves",
         2,
         2,
         {60, 64, 67, 64, 72, 76, 79, 76, 60, 64, 67, 64, 72, 76, 79, 76}},
        {"octave range 0 counts as 1",
         0,
         0,
         {60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 64, 67, 60}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Payload p;
        p.poly()
            .note (0, 0, 0, 60, 63, 100)
            .note (0, 0, 1, 64, 63, 100)
            .note (0, 0, 2, 67, 63, 100);
        p.arp (c.type, c.octaves, 50, 5);
        const auto r = run (p, 1);
        ASSERT_EQ (r.code, 174);
        EXPECT_EQ (noteOrder (r), c.expected);
        const auto ons = r.noteOns();
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_NEAR (ons[i].tick, 120.0 * (double)i, 1.5) << i;
        // Half of a 120-tick step is 60 ticks. The arpeggiator's gate sets this length, not the
        // slots' gate of 63, which only holds the chord for 16 steps.
        for (int note : {60, 64, 67})
            for (const auto& n : notesOf (r, note))
                EXPECT_NEAR (n.second, 60, 2) << "note " << note << " at " << n.first;
    }
}

TEST_F (Render, ArpeggiatorRatesSetTheSpacing)
{
    struct Case
    {
        int rateIndex;
        double steps; // arpeggio step in sixteenths
    };
    // Indices beyond the table (8 and more) play as the last rate, thirty-second notes.
    const Case cases[] = {{0, 8}, {1, 4}, {3, 2}, {5, 1}, {7, 0.5}, {2, 3}, {8, 0.5}, {255, 0.5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rateIndex);
        Payload p;
        p.poly().note (0, 0, 0, 60, 255, 100).note (0, 0, 1, 64, 255, 100);
        p.arp (0, 1, 100, c.rateIndex);
        const auto r = run (p, 1);
        ASSERT_EQ (r.code, 174);
        const auto ons = r.noteOns();
        ASSERT_GE (ons.size(), 2u);
        EXPECT_EQ (ons[0].data1, 60);
        EXPECT_EQ (ons[1].data1, 64);
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_NEAR (ons[i].tick, 120.0 * c.steps * (double)i, 1.5) << i;
        EXPECT_EQ ((int)ons.size(), (int)std::ceil (16.0 / c.steps));
    }
}

TEST_F (Render, ASlotOfVelocityZeroPlaysAndWritesNothing)
{
    struct Case
    {
        const char* name;
        Payload payload;
        std::vector<std::pair<int, int>> notes; // (note, on tick) of every note-on, in order
    };
    std::vector<Case> cases;
    cases.push_back ({"alone", Payload().note (0, 0, 0, 60, 3, 0), {}});
    cases.push_back ({"beside a sounding slot",
                      Payload().poly().note (0, 4, 0, 62, 3, 100).note (0, 4, 1, 64, 3, 0),
                      {{62, 480}}});
    // The same note at velocity 0 neither ends nor restarts the long note that sounds.
    cases.push_back ({"on a sounding note",
                      Payload().note (0, 0, 0, 60, 255, 100).note (0, 4, 0, 60, 3, 0),
                      {{60, 1}}});
    cases.push_back (
        {"arpeggiated", Payload().poly().note (0, 0, 0, 60, 63, 0).arp (0, 2, 50, 5), {}});
    cases.push_back ({"delayed", Payload().pages (8).note (0, 0, 0, 60, 3, 0).delay (1, 50), {}});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run (c.payload, 1);
        ASSERT_EQ (r.code, 174);
        std::vector<std::pair<int, int>> ons;
        int offs = 0;
        for (const auto& e : r.events)
        {
            if (e.isNoteOn())
                ons.emplace_back (e.data1, e.tick);
            offs += e.isNoteOff() ? 1 : 0;
        }
        ASSERT_EQ (ons.size(), c.notes.size());
        for (size_t i = 0; i < ons.size(); ++i)
        {
            EXPECT_EQ (ons[i].first, c.notes[i].first);
            EXPECT_NEAR (ons[i].second, c.notes[i].second, kTickSlack);
        }
        EXPECT_EQ (offs, (int)ons.size());
    }
}

TEST_F (Render, DelayEchoesLoseHalfTheirVelocityEachQuarter)
{
    Payload p;
    // Eight pages take eight bars, so step 0 plays only once in the four bars rendered, and each
    // later note must be an echo.
    p.pages (8).note (0, 0, 0, 60, 3, 100).delay (1, 50);
    const auto r = run (p, 4);
    ASSERT_EQ (r.code, 174);
    const auto notes = notesOf (r, 60);
    // Each echo has half the velocity of the one before, rounded down: 25 gives 12 and 3 gives 1.
    // The next would be 0, which ends the chain after seven notes, at 6 x 480 = 2880, well before
    // the end of the render.
    const int expectedVelocities[] = {100, 50, 25, 12, 6, 3, 1};
    ASSERT_EQ (notes.size(), 7u);
    const auto ons = r.noteOns();
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (ons[i].data2, expectedVelocities[i]);
        EXPECT_NEAR (ons[i].tick, 480.0 * (double)i, 2) << i;
        // An echo is as long as the note it repeats.
        EXPECT_NEAR (notes[i].second, 120, 3) << i;
    }
}

TEST_F (Render, AtMostSixNotesStartInOneTickTheLoudestFirst)
{
    // Four short notes on step 0 echo a quarter later (velocity 50), in the tick in which
    // step 4 starts three notes of its own: seven new notes, of which the softest is dropped.
    Payload p;
    p.poly().pages (8).delay (1, 50);
    p.note (0, 0, 0, 60, 0, 100)
        .note (0, 0, 1, 62, 0, 100)
        .note (0, 0, 2, 64, 0, 100)
        .note (0, 0, 3, 65, 0, 100);
    p.note (0, 4, 0, 70, 0, 40).note (0, 4, 1, 71, 0, 60).note (0, 4, 2, 72, 0, 45);
    const auto r = run (p, 1);
    ASSERT_EQ (r.code, 174);
    std::vector<int> atStep4;
    // The window lies around 480, which is both step 4 and the first echo of step 0.
    for (const auto& e : r.noteOns())
        if (e.tick >= 470 && e.tick <= 490)
            atStep4.push_back (e.data1);
    // The velocities are 50 for each of the four echoes and 40, 60 and 45 for the step's own
    // notes, so 70 with its 40 is the one left out. The loudness decides which notes stay, but
    // they are written in order of pitch.
    EXPECT_EQ (atStep4, std::vector<int> ({60, 62, 64, 65, 71, 72}));
}

TEST_F (Render, EchoesOfANoteReleasedDuringAnEchoEndWithTheChain)
{
    // Gate 8 steps, echoes every 4: the note is released while its first echo sounds. The last
    // echo (velocity 1) ends when the next echo would have come, not at the end of the render.
    Payload p;
    p.pages (8).note (0, 0, 0, 60, 31, 100).delay (1, 50);
    const auto r = run (p, 8);
    ASSERT_EQ (r.code, 174);
    const auto notes = notesOf (r, 60);
    ASSERT_EQ (notes.size(), 7u);
    EXPECT_NEAR (notes.back().first, 2880, 2);
    // The last echo starts at 2880 and must end one quarter later, at 3360. The render goes on to
    // 8 x 1920 = 15360, so a note held until its end could not be mistaken for this.
    EXPECT_NEAR (notes.back().first + notes.back().second, 2880 + 480, 3);
}

TEST_F (Render, DuckerShapesTheExpression)
{
    Payload p;
    // Length index 1 is one quarter note, depth 100 takes the expression down to 0, and attack
    // index 15 stands for 250 ms in the attack table.
    p.note (0, 0, 0, 60, 3, 100).ducker (1, 100, 15, 0);
    const auto r = run (p, 1);
    ASSERT_EQ (r.code, 174);
    const auto cc = r.ccs (11);
    ASSERT_FALSE (cc.empty());
    // Every quarter note the expression drops to 0 and rises to 127 within about 250 ms
    // (240 ticks), with one message a clock sub-step (20.8 ticks) at most while it changes.
    // Curve 0 is (1 - d) + d (e / A)^2, e the milliseconds the ducker has counted: from the
    // transport start exactly; at each later cycle the time of the sub-step that restarts it is
    // counted into the new cycle as well.
    const double subStepMsec = 125.0 / 6.0;
    int cycles = 0;
    for (size_t i = 0; i < cc.size(); ++i)
    {
        const int inCycle = cc[i].tick % 480;
        if (cc[i].data2 == 0)
        {
            ++cycles;
            // A drop may come up to two file ticks late but not early: at tick 479 the remainder
            // would be 479 and fail.
            EXPECT_NEAR (inCycle, 0, 2) << cc[i].tick;
            continue;
        }
        EXPECT_LE (inCycle, 270) << cc[i].tick;
        // The entry before this one is read next, so the first message of all has to be a drop to
        // 0.
        ASSERT_GT (i, 0u);
        EXPECT_GT (cc[i].data2, cc[i - 1].data2);
        EXPECT_GE (cc[i].tick - cc[i - 1].tick, 19);
        // Dividing by 0.96 turns file ticks into milliseconds at 120 beats per minute. The first
        // cycle starts at tick 1, hence the 1 taken off there. At tick 520, 40 ticks into the
        // second cycle, it is 41.7 + 20.8 = 62.5 ms, a quarter of the attack; squared that is
        // 0.0625, and the expected value is 8.
        const double e =
            (inCycle - (cc[i].tick < 480 ? 1 : 0)) / 0.96 + (cc[i].tick < 480 ? 0.0 : subStepMsec);
        const double y = e >= 250.0 ? 1.0 : (e / 250.0) * (e / 250.0);
        EXPECT_NEAR (cc[i].data2, (int)(127.0 * y + 0.5), 2.0) << cc[i].tick;
    }
    EXPECT_EQ (cycles, 4);
    EXPECT_EQ (cc.back().data2, 127);
}

TEST_F (Render, DuckerOffSendsNoExpression)
{
    Payload p;
    p.note (0, 0, 0, 60, 3, 100);
    const auto r = run (p, 2);
    ASSERT_EQ (r.code, 174);
    EXPECT_TRUE (r.ccs (11).empty());
}

TEST_F (Render, ParameterLocksStayUntilTheNextLock)
{
    Payload p;
    p.lock (0, 2, 0, 20).lock (0, 6, 1, 99).lock (0, 6, 3, 0x80);
    const auto r = run (p, 2);
    ASSERT_EQ (r.code, 174);
    const auto cutoff = r.ccs (74);
    // The first message is the value 64 at the start. The lock then goes out each time step 2
    // plays, in the second bar too, although the value has not changed. Between the two the
    // controller stays at 20 and does not return to 64 at the bar line.
    ASSERT_EQ (cutoff.size(), 3u);
    EXPECT_EQ (cutoff[0].data2, 64);
    EXPECT_EQ (cutoff[1].data2, 20);
    EXPECT_NEAR (cutoff[1].tick, 240, kTickSlack);
    EXPECT_EQ (cutoff[2].data2, 20);
    EXPECT_NEAR (cutoff[2].tick, 1920 + 240, kTickSlack);
    const auto resonance = r.ccs (71);
    ASSERT_EQ (resonance.size(), 3u);
    EXPECT_EQ (resonance[1].data2, 99);
    EXPECT_EQ (r.ccs (72).size(), 1u); // 0x80 is no lock
    EXPECT_EQ (r.ccs (73).size(), 1u);
}

//==============================================================================
// Every note-on has its note-off after it and every note-off its note-on before it, nothing is
// stamped before the first step (the first running tick, 0.008 x tempo file ticks), and nothing
// lies beyond the last bar but the note-offs of the tick that reaches it.
TEST_F (Render, EveryNoteEndsAndNothingLiesBeyondTheLastBar)
{
    const auto dense = densePayload;
    struct Case
    {
        const char* name;
        Payload payload;
    };
    std::vector<Case> cases;
    cases.push_back ({"one note", Payload().note (0, 0, 0, 60, 3, 100)});
    cases.push_back ({"gate 255 on the last step", Payload().note (0, 15, 0, 60, 255, 100)});
    cases.push_back ({"dense poly", dense (1)});
    cases.push_back ({"dense mono eight pages", [&]
                      {
                          auto p = dense (8);
                          p.bytes[3077] = 0;
                          return p;
                      }()});
    cases.push_back ({"arpeggio held across the bar", Payload()
                                                          .poly()
                                                          .note (0, 0, 0, 60, 255, 100)
                                                          .note (0, 0, 1, 67, 255, 100)
                                                          .arp (0, 2, 100, 2)});
    cases.push_back ({"random arpeggio", dense (2).arp (3, 3, 80, 6)});
    cases.push_back ({"arpeggio with delay", dense (1).arp (2, 2, 100, 4).delay (0, 90)});
    cases.push_back ({"delay echoes past the end",
                      Payload().pages (8).note (0, 14, 0, 60, 7, 127).delay (0, 95)});
    cases.push_back ({"delay on a long note", Payload().note (0, 0, 0, 60, 63, 127).delay (3, 80)});
    cases.push_back ({"swing and alternate", dense (2).swing (100).alternate()});
    cases.push_back ({"reverse, ducker", dense (3).reverse().ducker (3, 80, 40, 2)});
    cases.push_back ({"slow", dense (1).setTempo (300)});
    cases.push_back ({"every field at 255", everyFieldAt255()});
    cases.push_back ({"page count 0 and indices beyond their tables", indicesBeyondTheirTables()});
    cases.push_back ({"fast", dense (1).setTempo (3000).delay (6, 70)});

    for (auto& c : cases)
        for (int bars : {1, 2, 4})
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << bars << " bars");
            const auto r = run (c.payload, bars);
            ASSERT_EQ (r.code, 174);
            const int end = 1920 * bars;
            const auto& b = c.payload.bytes;
            const double bpm = std::clamp ((b[3078] << 8) | b[3079], 300, 3000) / 10.0;
            const int firstStep = (int)std::lround (120.0 * bpm / 15000.0);
            std::map<int, int> open; // note -> count of open note-ons
            for (const auto& e : r.events)
            {
                EXPECT_GE (e.tick, firstStep) << std::hex << e.status << " " << std::dec << e.data1
                                              << " stamped before the first step";
                if (e.isNoteOn())
                {
                    EXPECT_LT (e.tick, end);
                    EXPECT_EQ (open[e.data1], 0)
                        << "note " << e.data1 << " started twice at " << e.tick;
                    ++open[e.data1];
                }
                else if (e.isNoteOff())
                {
                    EXPECT_LE (e.tick, end + 3);
                    EXPECT_GT (open[e.data1], 0)
                        << "note-off of " << e.data1 << " without its note-on at " << e.tick;
                    if (open[e.data1] > 0)
                        --open[e.data1];
                }
                else
                {
                    EXPECT_LT (e.tick, end);
                }
            }
            for (const auto& [note, count] : open)
                EXPECT_EQ (count, 0) << "note " << note << " never ends";
        }
}
