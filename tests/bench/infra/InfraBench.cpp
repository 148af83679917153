// Throughput of posting tasks to a worker thread and to the message-thread box, and of the CRC
// over one 4096-byte block.
#include "infra/CrcTools.h"
#include "infra/TaskDrivenThread.h"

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
