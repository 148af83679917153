// protocol_bench: a project of 16 following blocks imported from and exported to the simulated
// instrument through the whole stack below the screens (protocol engine, HID transport, simulated
// device layer, instrument frame engine, instrument simulator), without added latency.
//
// The pacing sets a floor: every message waits 50 ms (a command after the link became free, a
// continuation after the reply that caused it), so an import of N following blocks needs
// (N + 2) x 50 ms and an export (N + 3) x 50 ms. The counters report the floor and the ratio of
// the measured time to it (goal: at most 1.05).
//
// Run: build/<tree>/tests/bench/protocol/protocol_bench
#include "hid/HidDeviceManager.h"
#include "hid/pelora_sim_HidPlatform.h"
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/SimDeviceLink.h"
#include "library/DirectorySettingManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/HidSequenceManager.h"
#include "simulator/InstrumentSimulator.h"

#include "../BenchBuildInfo.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
// Sets both the size of the simulated project and the number passed to the export request, so the
// two benchmarks and their floors change together.
constexpr int kFollowingBlocks = 16;
constexpr int kPacingMs = 50;

// Each callback stores the result before it raises the counter. A waiter that sees the counter
// move therefore reads the result of that same transfer.
class ResultListener : public HidSequenceManagerListener
{
public:
    ~ResultListener() override { HidSequenceManager::removeListenerFromAllEngines (this); }
    void connectionChanged() override { ++connections; }
    void importProjectDataResponsed (int r) override
    {
        lastImport = r;
        ++imports;
    }
    void exportProjectDataResponsed (int r) override
    {
        lastExport = r;
        ++exports;
    }
    std::atomic<int> connections{0}, imports{0}, exports{0}, lastImport{0}, lastExport{0};
};

// Runs the message loop in slices of 1 ms until done() holds, which lets the stack's callbacks
// arrive while the caller waits. It has to be called on the message thread. The condition is
// tested before the deadline, so one that already holds succeeds without dispatching anything.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

struct Stack
{
    // Builds the stack from the bus upwards. The simulated platform factory is installed before
    // the transport is constructed, and the link, created with device 0, gets the number that
    // plug() returned. The project is added before the timer starts, so the instrument has its
    // content when the connection comes up.
    Stack()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("protocol_bench", "");
        folder.createDirectory();
        DirectorySettingManager::getInstance()->setDataDirectory (folder.getFullPathName());
        ProjectDataManager::getInstance()->setImportName ("Bench");

        pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (bus));
        device = bus->plug (pelora::SimHidBus::instrumentProperties (0x1209, 0x0001));
        link.setDevice (device);
        link.attach (frame);
        sim.addProject (1, "Bench", kFollowingBlocks);

        HidDeviceManager::Settings settings;
        settings.vendorId = 0x1209;
        settings.productId = 0x0001;
        settings.waitMs = 1000;
        transport = std::make_unique<HidDeviceManager> (settings);
        engine = std::make_unique<HidSequenceManager> (transport.get());
        engine->addListener (&listener);
        transport->setListener (engine.get());
        transport->startTimer (100);
        // A failed connection does not throw. It is kept in ok, which main() checks before it runs
        // a benchmark.
        ok = pumpUntil ([&] { return engine->m_isConnected.load(); }, 5000);
    }

    // Takes the stack down in an order that leaves no dangling pointer: the timer stops first,
    // then transport and engine let go of each other, and only then are they destroyed. The engine
    // was given a raw pointer to the transport, so it must be detached before transport.reset().
    ~Stack()
    {
        transport->stopTimer();
        transport->setListener (nullptr);
        engine->detachTransport();
        transport.reset();
        engine.reset();
        link.detach();
        pelora::HidManager::setPlatformFactory ({});
        folder.deleteRecursively();
    }

    // The declaration order matters: link is initialised from bus, frame from link, and sim from
    // both frame and link.
    juce::File folder;
    std::shared_ptr<pelora::SimHidBus> bus = pelora::SimHidBus::create();
    int device = 0;
    instrument::SimDeviceLink link{bus, 0};
    instrument::InstrumentFrameEngine frame{link};
    instrument::InstrumentSimulator sim{frame, &link};
    ResultListener listener;
    std::unique_ptr<HidDeviceManager> transport;
    std::unique_ptr<HidSequenceManager> engine;
    bool ok = false;
};

// Benchmark functions receive only their State, so they reach the stack through this pointer. It
// is valid only while main() runs the benchmarks.
Stack* g_stack = nullptr;

// The mean time between two consecutive messages of one transfer as the instrument received them,
// beyond the 50 ms pause: the transfer time of one message and its answer through the stack.
double meanGapBeyondPacing (const std::vector<double>& times)
{
    // A gap needs two messages; returning here also avoids a division by zero for a single one.
    if (times.size() < 2)
        return 0.0;
    // The gaps add up to last minus first, so the times between do not matter. Messages at 0, 52
    // and 104 ms give 104 / 2 - 50 = 2 ms.
    return (times.back() - times.front()) / (double)(times.size() - 1) - kPacingMs;
}

// Lets one transfer finish before the next iteration starts. The second wait, 2 x 50 = 100 ms,
// sleeps instead of pumping, so no messages are dispatched during it.
void waitLinkFree()
{
    pumpUntil ([] { return g_stack->engine->getRequestor()->isLinkFree(); }, 5000);
    juce::Thread::sleep (2 * kPacingMs);
}

// Times one import from the request to the listener's callback. Resetting the folder and waiting
// for the link happen after the time has been taken.
void BM_ImportProject16 (benchmark::State& state)
{
    auto& s = *g_stack;
    double beyond = 0.0;
    for (auto _ : state)
    {
        // The receive times must belong to this iteration alone, or the mean gap would include the
        // pause between two transfers.
        s.sim.clearReceived();
        // The counter runs on over all iterations, so completion is seen as a rise above this
        // value, which must be read before the request.
        const int before = s.listener.imports;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        s.engine->requestImportProjectData (1);
        // Result 174 is the one accepted as success. After a timeout the second test is not
        // evaluated, so an old result is not consulted.
        if (!pumpUntil ([&] { return s.listener.imports > before; }, 20000) ||
            s.listener.lastImport != 174)
        {
            // SkipWithError() does not leave the loop by itself, so the break is needed.
            state.SkipWithError ("import failed");
            break;
        }
        // Manual time is given in seconds: a transfer of 900 ms is recorded as 0.9.
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        state.PauseTiming();
        beyond += meanGapBeyondPacing (s.sim.getReceivedTimes());
        // Removes the imported file, so that each import starts with no project file in the
        // folder.
        for (auto& f : s.folder.findChildFiles (juce::File::findFiles, false, "*.prj"))
            f.deleteFile();
        waitLinkFree();
        state.ResumeTiming();
    }
    // For 16 following blocks this is (16 + 2) x 50 = 900 ms.
    state.counters["floor_ms"] = (kFollowingBlocks + 2) * kPacingMs;
    state.counters["transfer_ms_per_msg"] = beyond / (double)state.iterations();
}

// Exports a file made from the simulator's own project 1, whose blocks are joined in order. The
// file is written before the loop and stays out of the measured time.
void BM_ExportProject16 (benchmark::State& state)
{
    auto& s = *g_stack;
    auto file = s.folder.getChildFile ("source.prj");
    {
        // Dereferencing makes a copy, so the data does not depend on the simulator's project list.
        const auto project = *s.sim.getProject (1);
        juce::MemoryBlock all;
        for (auto& b : project.blocks)
            all.append (b.getData(), b.getSize());
        file.replaceWithData (all.getData(), all.getSize());
    }

    double beyond = 0.0;
    for (auto _ : state)
    {
        s.sim.clearReceived();
        const int before = s.listener.exports;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        s.engine->requestQueryExportableProject (file, kFollowingBlocks);
        if (!pumpUntil ([&] { return s.listener.exports > before; }, 20000) ||
            s.listener.lastExport != 174)
        {
            state.SkipWithError ("export failed");
            break;
        }
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        state.PauseTiming();
        beyond += meanGapBeyondPacing (s.sim.getReceivedTimes());
        // Puts the simulator back to a single project, so that exported projects do not pile up
        // from one iteration to the next.
        s.sim.removeAll();
        s.sim.addProject (1, "Bench", kFollowingBlocks);
        waitLinkFree();
        state.ResumeTiming();
    }
    // For 16 following blocks this is (16 + 3) x 50 = 950 ms, one pause more than the import.
    state.counters["floor_ms"] = (kFollowingBlocks + 3) * kPacingMs;
    state.counters["transfer_ms_per_msg"] = beyond / (double)state.iterations();
}

// Manual time makes the value from SetIterationTime() the reported one. The fixed count of 5
// replaces the library's own search for an iteration count, which would repeat these slow
// transfers.
BENCHMARK (BM_ImportProject16)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK (BM_ExportProject16)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    morlaine::bench::announceBenchBuild ("protocol_bench");

    {
        Stack stack;
        if (!stack.ok)
        {
            std::fprintf (stderr, "protocol_bench: the simulated instrument did not connect\n");
            return 1;
        }
        g_stack = &stack;
        benchmark::RunSpecifiedBenchmarks();
        g_stack = nullptr;
    }

    juce::DeletedAtShutdown::deleteAll();
    benchmark::Shutdown();
    morlaine::bench::printBenchBuild ("protocol_bench");
    return 0;
}
