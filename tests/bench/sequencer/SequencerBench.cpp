// Rendering a dense pattern for 32 bars and reading a large MIDI file back.
//
// BM_RenderDense32Bars: the whole render (initialisation, 64,000 ticks, file written) of a
// pattern whose 128 steps each hold six notes, with the arpeggiator and the delay on. The
// counter "x_realtime" is how many times faster than playing (32 bars at 120 bpm = 64 s).
// BM_EngineEightDenseTracks: the engine alone, all eight tracks playing such a pattern, for the
// same 64,000 ticks; "allocs_per_tick" counts heap allocations made inside the ticks with the
// recorder paused (the engine itself allocates nothing).
// BM_ReadLargeMidiFile: a file of about 3 MiB of note events quantised onto 8 pages.
#include "../BenchBuildInfo.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/PatternConversion.h"
#include "sequencer/SequencerSimulator.h"
#include "sequencer/SequencerTables.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
std::atomic<long> s_allocations{0};
} // namespace

// Counts every allocation of the process (the benchmark reads the count around the ticks).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new (std::size_t size)
{
    s_allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
std::vector<uint8_t> densePayload()
{
    std::vector<uint8_t> b (3100, 0);
    b[0] = 0x00;
    b[1] = 0xA0;
    for (int i = 0; i < 128; ++i)
    {
        uint8_t* st = &b[(size_t)(4 + 24 * i)];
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
    b[3076] = 8;
    b[3077] = 1;    // poly
    b[3078] = 0x04; // 120.0 bpm
    b[3079] = 0xB0;
    b[3080] = 1; // arpeggiator: up and down, 2 octaves, gate 80, sixteenth triplets
    b[3081] = 2;
    b[3082] = 80;
    b[3083] = 6;
    b[3084] = 2;
    b[3085] = 1; // delay: eighth notes, feedback 70
    b[3086] = 3;
    b[3087] = 70;
    b[3090] = 100;
    b[3091] = 15;
    return b;
}

juce::File benchFolder()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("morlaine-sequencer-bench");
    return folder;
}

void BM_RenderDense32Bars (benchmark::State& state)
{
    const auto bytes = densePayload();
    const juce::MemoryBlock payload (bytes.data(), bytes.size());
    int events = 0;
    for (auto _ : state)
    {
        auto result = sequencer::renderPatternToMidiFile (payload, 32, 0, 0,
                                                          benchFolder().getChildFile ("render"));
        if (result.errorCode != sequencer::kConversionSuccess)
            state.SkipWithError ("render failed");
        events = sequencer::MidiWriter::getInstance()->getNumEvents();
        result.midiFile.deleteFile();
    }
    state.counters["events"] = events;
    state.counters["x_realtime"] =
        benchmark::Counter (64.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderDense32Bars)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

// The same render of a pattern with every step off and no parameter lock (a lock byte below 0x80
// would send its controller at every step): the cost of the engine's clock alone.
void BM_RenderEmpty32Bars (benchmark::State& state)
{
    std::vector<uint8_t> bytes (3100, 0);
    bytes[1] = 0xA0;
    for (int i = 0; i < 128; ++i)
        std::memset (&bytes[(size_t)(4 + 24 * i)], 0xFF, 4);
    bytes[3076] = 1;
    bytes[3078] = 0x04;
    bytes[3079] = 0xB0;
    const juce::MemoryBlock payload (bytes.data(), bytes.size());
    int events = 0;
    for (auto _ : state)
    {
        auto result = sequencer::renderPatternToMidiFile (payload, 32, 0, 0,
                                                          benchFolder().getChildFile ("render"));
        if (result.errorCode != sequencer::kConversionSuccess)
            state.SkipWithError ("render failed");
        events = sequencer::MidiWriter::getInstance()->getNumEvents();
        result.midiFile.deleteFile();
    }
    state.counters["events"] = events; // the four sound controllers of the first step
}
BENCHMARK (BM_RenderEmpty32Bars)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

void BM_EngineEightDenseTracks (benchmark::State& state)
{
    const auto bytes = densePayload();
    const juce::MemoryBlock payload (bytes.data(), bytes.size());
    // Prepares a project through a one-bar render, then gives every track the dense pattern.
    (void)sequencer::renderPatternToMidiFile (payload, 1, 0, 0,
                                              benchFolder().getChildFile ("setup"));
    auto& e = sequencer::SequencerSimulator::getInstance();
    const auto dense = e.gProjectData.tracks[0].patterns[0];
    auto* writer = sequencer::MidiWriter::getInstance();
    long allocations = 0;
    long ticks = 0;
    for (auto _ : state)
    {
        for (auto& track : e.gProjectData.tracks)
        {
            track.patterns[0] = dense;
            track.header.monoPoly = 1;
        }
        e.gIsRevChangedBit = e.gIsAltChangedBit = e.gIsSwingValueChangedBit = 0xFF;
        e.setTransportState (0);
        ++e.gInterruptCount;
        e.runSequencerMainLoop();
        e.setTransportState (1);
        writer->setRecording (false);
        const long before = s_allocations.load();
        for (int i = 0; i < 64000; ++i)
        {
            ++e.gInterruptCount;
            e.runSequencerMainLoop();
        }
        allocations += s_allocations.load() - before;
        ticks += 64000;
        writer->setRecording (true);
    }
    state.counters["allocs_per_tick"] = (double)allocations / (double)juce::jmax (1L, ticks);
    state.counters["x_realtime"] =
        benchmark::Counter (64.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_EngineEightDenseTracks)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

juce::MemoryBlock largeMidiFile()
{
    std::vector<uint8_t> track;
    auto vlq = [&] (uint32_t v)
    {
        uint8_t buffer[5];
        int n = 0;
        buffer[n++] = (uint8_t)(v & 0x7F);
        while ((v >>= 7) != 0)
            buffer[n++] = (uint8_t)(0x80 | (v & 0x7F));
        while (n > 0)
            track.push_back (buffer[--n]);
    };
    // 400,000 short notes, six at a time, spread over far more than the pattern's 8 bars.
    for (int i = 0; i < 400000; ++i)
    {
        const int note = 36 + (i * 7) % 60;
        vlq (i % 6 == 0 ? 30 : 0);
        track.insert (track.end(), {0x90, (uint8_t)note, (uint8_t)(1 + i % 127)});
        vlq (0);
        track.insert (track.end(), {0x80, (uint8_t)note, 0x40});
    }
    track.insert (track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                 1,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto n = (uint32_t)track.size();
    file.insert (file.end(),
                 {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n});
    file.insert (file.end(), track.begin(), track.end());
    return {file.data(), file.size()};
}

void BM_ReadLargeMidiFile (benchmark::State& state)
{
    const auto file = largeMidiFile();
    for (auto _ : state)
    {
        auto result = sequencer::convertMidiFileToPattern (file, 8);
        if (result.errorCode != sequencer::kConversionSuccess)
            state.SkipWithError ("read failed");
        benchmark::DoNotOptimize (result.payload.getData());
    }
    state.counters["file_bytes"] = (double)file.getSize();
}
BENCHMARK (BM_ReadLargeMidiFile)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the recorder is deleted with the framework's singletons
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    morlaine::bench::announceBenchBuild ("sequencer_bench");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    morlaine::bench::printBenchBuild ("sequencer_bench");
    benchFolder().deleteRecursively();
    return 0;
}
