// The rendered bytes of a fixed corpus of patterns, compared with digests stored beside the
// fixtures (render-digests.txt). The corpus is the hand-made patterns of the render tests plus
// seeded random ones that reach every field, in and out of its documented range, so that any
// change to the engine or the file writer that changes a single byte of any of these files is
// seen, and a change meant to keep the output (a faster engine, a different recorder) is shown
// to keep it.
//
// When a change is meant to alter the output, run the program with MORLAINE_WRITE_RENDER_DIGESTS
// set to rewrite the file, and check in the commit which digests changed and why.
#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using seqtest::densePayload;
using seqtest::everyFieldAt255;
using seqtest::indicesBeyondTheirTables;
using seqtest::Payload;

namespace
{
struct Entry
{
    std::string name;
    Payload payload;
    int bars;
};

Payload dense (int pages)
{
    return densePayload (pages);
}

Payload numberedSteps (int pages = 1)
{
    Payload p;
    p.pages (pages);
    for (int page = 0; page < pages; ++page)
        for (int s = 0; s < 16; ++s)
            p.note (page, s, 0, 40 + page * 16 + s, 2, 100);
    return p;
}

Payload triad (int gate = 63)
{
    Payload p;
    p.poly()
        .note (0, 0, 0, 60, gate, 100)
        .note (0, 0, 1, 64, gate, 100)
        .note (0, 0, 2, 67, gate, 100);
    return p;
}

// The benchmark's dense pattern: locks on every third step, six notes a step on eight pages,
// poly, arpeggiator up and down over two octaves in sixteenth triplets, delay in eighths.
Payload benchDense()
{
    Payload p;
    for (int i = 0; i < 128; ++i)
    {
        uint8_t* st = &p.bytes[(size_t)(4 + 24 * i)];
        st[0] = (uint8_t)(i % 3 == 0 ? 20 + i % 100 : 0xFF);
        st[1] = st[2] = st[3] = 0xFF;
        for (int s = 0; s < 6; ++s)
        {
            st[4 + 3 * s] = (uint8_t)((i * 7 + s * 5) % 32);
            st[5 + 3 * s] = (uint8_t)(36 + (i * 5 + s * 7) % 60);
            st[6 + 3 * s] = (uint8_t)(40 + s * 15);
        }
        st[22] = 0x7F;
    }
    p.pages (8).poly().arp (2, 2, 80, 6).delay (3, 70);
    return p;
}

std::vector<Entry> handMadeEntries()
{
    std::vector<Entry> out;
    auto add = [&] (const std::string& name, const Payload& p, std::initializer_list<int> bars)
    {
        for (int b : bars)
            out.push_back ({name + "/" + std::to_string (b), p, b});
    };

    add ("one-note", Payload().note (0, 0, 0, 60, 3, 100), {1, 2});
    add ("every-step-off", Payload(), {1});
    for (int tempo : {300, 1200, 1500, 3000})
        add ("numbered-tempo-" + std::to_string (tempo), numberedSteps().setTempo (tempo), {2});
    add ("two-notes-four-bars", Payload().note (0, 0, 0, 60, 3, 100).note (0, 8, 0, 67, 3, 100),
         {4});
    for (int gate : {0, 1, 3, 7, 15, 62, 255})
        add ("gate-" + std::to_string (gate), Payload().note (0, 0, 0, 60, gate, 100), {2, 3});
    add ("long-notes-poly-lock",
         Payload()
             .poly()
             .note (0, 0, 0, 60, 255, 100)
             .note (0, 15, 0, 72, 255, 90)
             .lock (0, 0, 0, 30),
         {1});
    for (int swing : {0, 50, 100})
        add ("swing-" + std::to_string (swing), numberedSteps().swing (swing), {1});
    add ("reverse", numberedSteps().reverse(), {1});
    add ("alternate", numberedSteps().alternate(), {2});
    for (int d : {1, 2, 3, 9})
        add ("direction-" + std::to_string (d), numberedSteps().direction (d), {1});
    add ("two-pages-alternate", numberedSteps (2).alternate(), {4});
    add ("two-pages-reverse", numberedSteps (2).reverse(), {2});
    add ("two-pages-reverse-alternate", numberedSteps (2).reverse().alternate(), {4});
    add ("mono-two-notes", Payload().note (0, 0, 0, 64, 3, 100).note (0, 0, 1, 60, 3, 100), {1});
    add ("poly-two-notes", Payload().poly().note (0, 0, 0, 64, 3, 100).note (0, 0, 1, 60, 3, 100),
         {1});
    add ("same-note-slots", Payload().poly().note (0, 0, 0, 60, 3, 100).note (0, 0, 2, 60, 7, 80),
         {1});
    for (int type = 0; type <= 3; ++type)
        for (int octaves : {0, 1, 2})
            add ("arp-type-" + std::to_string (type) + "-octaves-" + std::to_string (octaves),
                 triad().arp (type, octaves, 50, 5), {1});
    for (int rate = 0; rate <= 7; ++rate)
        add ("arp-rate-" + std::to_string (rate),
             Payload()
                 .poly()
                 .note (0, 0, 0, 60, 255, 100)
                 .note (0, 0, 1, 64, 255, 100)
                 .arp (0, 1, 100, rate),
             {1});
    add ("delay-quarter", Payload().pages (8).note (0, 0, 0, 60, 3, 100).delay (1, 50), {4});
    {
        Payload p;
        p.poly().pages (8).delay (1, 50);
        p.note (0, 0, 0, 60, 0, 100)
            .note (0, 0, 1, 62, 0, 100)
            .note (0, 0, 2, 64, 0, 100)
            .note (0, 0, 3, 65, 0, 100);
        p.note (0, 4, 0, 70, 0, 40).note (0, 4, 1, 71, 0, 60).note (0, 4, 2, 72, 0, 45);
        add ("seven-new-notes", p, {1});
    }
    add ("echo-chain", Payload().pages (8).note (0, 0, 0, 60, 31, 100).delay (1, 50), {8});
    for (int curve = 0; curve <= 4; ++curve)
        add ("ducker-curve-" + std::to_string (curve),
             Payload().note (0, 0, 0, 60, 3, 100).ducker (1, 100, 15, curve), {1});
    add ("ducker-long-attack", Payload().note (0, 0, 0, 60, 3, 100).ducker (0, 70, 127, 3), {2});
    add ("locks", Payload().lock (0, 2, 0, 20).lock (0, 6, 1, 99).lock (0, 6, 3, 0x80), {2});
    add ("dense-poly", dense (1), {1, 2, 4});
    {
        auto p = dense (8);
        p.bytes[3077] = 0;
        add ("dense-mono-eight-pages", p, {1, 2});
    }
    add ("arp-held-across-the-bar",
         Payload()
             .poly()
             .note (0, 0, 0, 60, 255, 100)
             .note (0, 0, 1, 67, 255, 100)
             .arp (0, 2, 100, 2),
         {1, 2, 4});
    add ("random-arp", dense (2).arp (3, 3, 80, 6), {1, 2});
    add ("arp-with-delay", dense (1).arp (2, 2, 100, 4).delay (0, 90), {1, 2});
    add ("delay-past-the-end", Payload().pages (8).note (0, 14, 0, 60, 7, 127).delay (0, 95), {1});
    add ("delay-long-note", Payload().note (0, 0, 0, 60, 63, 127).delay (3, 80), {2});
    add ("swing-alternate", dense (2).swing (100).alternate(), {2});
    add ("reverse-ducker", dense (3).reverse().ducker (3, 80, 40, 2), {2});
    add ("slow", dense (1).setTempo (300), {1});
    add ("fast", dense (1).setTempo (3000).delay (6, 70), {4});
    add ("every-field-at-255", everyFieldAt255(), {1});
    add ("indices-beyond-their-tables", indicesBeyondTheirTables(), {1});
    add ("velocity-zero-slot",
         Payload()
             .poly()
             .note (0, 0, 0, 60, 3, 0)
             .note (0, 4, 0, 62, 3, 100)
             .note (0, 4, 1, 64, 3, 0),
         {1});
    add ("bench-dense", benchDense(), {2});
    return out;
}

//==============================================================================
// A small generator of our own, so the corpus is the same on every platform and library.
struct SplitMix
{
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below (int n) { return (int)(next() % (uint64_t)n); }
    bool chance (int percent) { return below (100) < percent; }
};

Payload randomPayload (SplitMix& r)
{
    Payload p;
    const int pages = r.chance (10) ? r.below (256) : 1 + r.below (8);
    p.bytes[3076] = (uint8_t)pages;
    const int density = r.below (60);
    for (int i = 0; i < 128; ++i)
    {
        uint8_t* st = &p.bytes[(size_t)(4 + 24 * i)];
        for (int l = 0; l < 4; ++l)
            st[l] = (uint8_t)(r.chance (15) ? r.below (256) : 0xFF);
        if (r.below (100) < density)
        {
            for (int s = 0; s < 6; ++s)
            {
                st[4 + 3 * s] = (uint8_t)(r.chance (80) ? r.below (32) : r.below (256));
                st[5 + 3 * s] = (uint8_t)(r.chance (90) ? 30 + r.below (70) : r.below (256));
                st[6 + 3 * s] = (uint8_t)(r.chance (5) ? 0 : r.below (256));
            }
            st[22] = (uint8_t)(0x01 | (r.below (256) & 0xFE));
        }
        else if (r.chance (5))
        {
            st[22] = (uint8_t)(r.below (256) & 0xFE); // slots in use, step off
        }
    }
    p.bytes[3077] = (uint8_t)(r.chance (50) ? 1 : r.below (3));
    p.setTempo (r.chance (85) ? 300 + r.below (2701) : r.below (65536));
    if (r.chance (50))
        p.arp (r.below (5), r.below (5), r.chance (80) ? r.below (101) : r.below (256),
               r.chance (85) ? r.below (8) : r.below (256));
    if (r.chance (40))
        p.delay (r.chance (85) ? r.below (8) : r.below (256), r.below (120));
    if (r.chance (40))
        p.ducker (r.chance (85) ? r.below (8) : r.below (256), r.below (256), r.below (256),
                  r.below (5));
    p.swing (r.chance (70) ? 0 : r.below (130));
    p.direction (r.chance (80) ? r.below (4) : r.below (256));
    if (r.chance (20))
        p.reverse();
    if (r.chance (20))
        p.alternate();
    return p;
}

std::vector<Entry> corpus()
{
    auto out = handMadeEntries();
    SplitMix r{20240105};
    for (int i = 0; i < 300; ++i)
    {
        auto p = randomPayload (r);
        const int bars = r.chance (80) ? 1 : (r.chance (80) ? 2 : 4);
        out.push_back ({"random-" + std::to_string (i) + "/" + std::to_string (bars), p, bars});
    }
    return out;
}

// FNV-1a, 64 bits: enough to tell two files apart, and the same everywhere.
std::string digestOf (const juce::MemoryBlock& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return juce::String::toHexString ((juce::int64)h).paddedLeft ('0', 16).toStdString();
}

juce::File digestFile()
{
    return juce::File (SEQUENCER_FIXTURES).getChildFile ("render-digests.txt");
}

std::map<std::string, std::string> readDigests()
{
    std::map<std::string, std::string> out;
    juce::StringArray lines;
    digestFile().readLines (lines);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;
        out[trimmed.upToFirstOccurrenceOf (" ", false, false).toStdString()] =
            trimmed.fromLastOccurrenceOf (" ", false, false).toStdString();
    }
    return out;
}
} // namespace

//==============================================================================
TEST (RenderCorpus, EveryRenderMatchesItsStoredDigest)
{
    morlaine::test::ScopedTempFolder folder;
    const auto entries = corpus();
    std::map<std::string, std::string> actual;
    for (const auto& e : entries)
    {
        // The random arpeggio draws from the C library's generator: every render starts from
        // its first number, as in a fresh process.
        std::srand (1);
        const auto r = seqtest::render (e.payload, e.bars, folder.get());
        actual[e.name] = std::to_string (r.code) + ":" + std::to_string (r.fileBytes.getSize()) +
                         ":" + digestOf (r.fileBytes);
        r.file.deleteFile();
    }
    ASSERT_EQ (actual.size(), entries.size()) << "two corpus entries share a name";

    if (juce::SystemStats::getEnvironmentVariable ("MORLAINE_WRITE_RENDER_DIGESTS", {})
            .isNotEmpty())
    {
        juce::String text = "# name code:bytes:digest of every rendered file of the corpus "
                            "(RenderCorpusTest.cpp)\n";
        for (const auto& [name, digest] : actual)
            text << name << " " << digest << "\n";
        ASSERT_TRUE (digestFile().replaceWithText (text));
        GTEST_SKIP() << "digests written to " << digestFile().getFullPathName();
    }

    const auto stored = readDigests();
    ASSERT_FALSE (stored.empty()) << "no digests in " << digestFile().getFullPathName();
    EXPECT_EQ (stored.size(), actual.size()) << "the corpus and the stored digests differ";
    int differing = 0;
    for (const auto& [name, digest] : actual)
    {
        const auto it = stored.find (name);
        if (it == stored.end())
            ADD_FAILURE() << name << ": no stored digest";
        else if (it->second != digest)
        {
            ++differing;
            ADD_FAILURE() << name << ": rendered " << digest << ", stored " << it->second;
        }
    }
    EXPECT_EQ (differing, 0);
}
