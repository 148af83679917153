// Throughput of posting tasks to a worker thread and to the message-thread box, of the CRC over
// one 4096-byte block, and of the diagnostic log: 1,000 lines from the message thread as the log
// writes them (not synced), beside the same lines each appended with a sync, as it once wrote
// them, for comparison.
#include "infra/CheckedFileWrite.h"
#include "infra/CrcTools.h"
#include "infra/TaskDrivenThread.h"
#include "infra/ZnqLog.h"

#include "../BenchBuildInfo.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
class CountTask final : public infra::IAsyncTask
{
public:
    explicit CountTask (std::atomic<int>& c) : m_count (c) {}
    void execute() override { m_count.fetch_add (1, std::memory_order_relaxed); }

private:
    std::atomic<int>& m_count;
};

class BenchWorker final : public infra::TaskDrivenThread
{
public:
    BenchWorker() : infra::TaskDrivenThread ("BenchWorker") {}
    ~BenchWorker() override { stopTaskThread (10000, "virtual BenchWorker::~BenchWorker()"); }
};

// Posts a batch of tasks from this thread and waits until the worker has run them all.
void BM_PostBatchToWorker (benchmark::State& state)
{
    BenchWorker worker;
    worker.startThread (0);
    std::atomic<int> ran{0};
    const int batch = (int)state.range (0);

    for (auto _ : state)
    {
        ran.store (0);
        for (int i = 0; i < batch; ++i)
            worker.postTask (new CountTask (ran), infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
        while (ran.load() < batch)
            juce::Thread::yield();
    }
    state.SetItemsProcessed (state.iterations() * batch);
}
BENCHMARK (BM_PostBatchToWorker)->Arg (1)->Arg (32)->Arg (1024)->UseRealTime();

void BM_Crc16XmodemBlock (benchmark::State& state)
{
    juce::MemoryBlock block (4096);
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = (char)(i * 7);

    for (auto _ : state)
        benchmark::DoNotOptimize (infra::CrcTools::crc16Xmodem (block));
    state.SetBytesProcessed (state.iterations() * (int64_t)block.getSize());
}
BENCHMARK (BM_Crc16XmodemBlock);

//==============================================================================
constexpr int kLogLines = 1000;

// A log.txt of its own beside the benchmark program (on the disk the application's log.txt would
// be on, not a memory file system), no debug output, and a fresh file for each round.
class BenchLog
{
public:
    BenchLog()
        : m_folder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                        .getSiblingFile ("infra_bench_log"))
    {
        m_folder.deleteRecursively();
        m_folder.createDirectory();
        m_file = m_folder.getChildFile ("log.txt");
        infra::ZnqLog::setDebugOutputSink ([] (const juce::String&) {});
        infra::ZnqLog::setDebuggerProbe ([] { return false; });
        infra::ZnqLog::setLogFile (m_file);
    }
    ~BenchLog()
    {
        infra::ZnqLog::setLogFile ({});
        infra::ZnqLog::setDebuggerProbe ({});
        infra::ZnqLog::setDebugOutputSink ({});
        m_folder.deleteRecursively();
    }
    void startRound()
    {
        m_file.deleteFile();
        infra::ZnqLog::resetFirstLineFlag();
    }
    const juce::File& file() const { return m_file; }

private:
    juce::File m_folder;
    juce::File m_file;
};

void BM_LogLinesFromTheMessageThread (benchmark::State& state)
{
    BenchLog log;
    for (auto _ : state)
    {
        state.PauseTiming();
        log.startRound();
        state.ResumeTiming();
        for (int i = 0; i < kLogLines; ++i)
            infra::ZnqLog::fprintf ("%s - %d", "void Bench::line()", i);
    }
    state.SetItemsProcessed (state.iterations() * kLogLines);
}
BENCHMARK (BM_LogLinesFromTheMessageThread)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same lines, each appended with a sync under one lock: what every line cost before.
void BM_LogLinesFromTheMessageThreadEachSynced (benchmark::State& state)
{
    BenchLog log;
    juce::CriticalSection lock;
    for (auto _ : state)
    {
        state.PauseTiming();
        log.startRound();
        state.ResumeTiming();
        for (int i = 0; i < kLogLines; ++i)
        {
            const auto message = infra::ZnqLog::format ("%s - %d", "void Bench::line()", i);
            const juce::ScopedLock sl (lock);
            const auto line =
                infra::ZnqLog::makeFileLine (message, juce::Time::getCurrentTime(), i == 0);
            (void)infra::CheckedFileWrite::append (log.file(), line.toRawUTF8(),
                                                   line.getNumBytesAsUTF8(),
                                                   infra::CheckedFileWrite::Access::kPrivate,
                                                   infra::CheckedFileWrite::Durability::kSynced);
        }
    }
    state.SetItemsProcessed (state.iterations() * kLogLines);
}
BENCHMARK (BM_LogLinesFromTheMessageThreadEachSynced)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // tasks are message listeners
    benchmark::Initialize (&argc, argv);
    morlaine::bench::announceBenchBuild ("infra_bench");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    morlaine::bench::printBenchBuild ("infra_bench");
    return 0;
}
