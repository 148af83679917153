// Report round trips through the transport (send thread or receive thread, the device layer's
// run-loop thread, the routing) against the instrument-side engine on the simulated bus with no
// added latency, beside the floor: two bare threads handing a token back and forth through
// juce::WaitableEvent. One report round trip is the time between two consecutive reports the
// application writes within one message (its write, the instrument's answer, the next write).
//
// The summary at the end gives the medians, their ratio to the floor (goal: at most 1.5) and the
// CPU time the process used while the connected link sat idle (goal: none to speak of).
#include "hid/HidDeviceManager.h"
#include "hid/pelora_sim_HidPlatform.h"
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/SimDeviceLink.h"

#include "../BenchBuildInfo.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
// The simulated device is plugged in with this pair and the transport's settings ask for the same
// pair, so change both uses together.
constexpr long kVendorId = 0x1209;
constexpr long kProductId = 0x0001;

// Nanosecond clock (the framework's high-resolution ticks are microseconds on Linux).
juce::int64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The ticks are the nanoseconds of nowNs(): 2500 gives 2.5.
double ticksToMicroseconds (juce::int64 ns)
{
    return (double)ns / 1000.0;
}

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: {1, 2, 3, 4} gives 3.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians in microseconds, left here by the benchmarks for the summary in main(). Keys are "floor"
// or direction and payload size, such as "send 4096"; a repeated run overwrites its entry.
std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

//==============================================================================
// Timestamps of the application's writes, taken on the writing thread without allocating.
class WriteStamps
{
public:
    // All slots exist before the first write, which is what lets stamp() run without allocating.
    WriteStamps() { m_stamps.resize (1 << 20); }

    void reset() { m_count = 0; }
    void stamp()
    {
        // A relaxed load is enough because the count is advanced only here, by the writing thread.
        // The release store below publishes the stamp together with the count for the acquire load
        // in collectIntervals().
        const auto i = m_count.load (std::memory_order_relaxed);

        if (i < m_stamps.size())
            m_stamps[i] = nowNs();

        m_count.store (i + 1, std::memory_order_release);
    }

    // Intervals between consecutive writes (one message's worth of stamps).
    void collectIntervals (std::vector<double>& into) const
    {
        // The count keeps rising once the slots are full, so it is clamped to what was stored.
        // Stamps at 1000, 4000 and 9000 ns give 3.0 and 5.0; fewer than two stamps give nothing.
        const auto n = std::min (m_count.load (std::memory_order_acquire), m_stamps.size());

        for (size_t i = 1; i < n; ++i)
            into.push_back (ticksToMicroseconds (m_stamps[i] - m_stamps[i - 1]));
    }

private:
    std::vector<juce::int64> m_stamps;
    std::atomic<size_t> m_count{0};
};

//==============================================================================
class Listener : public HidDeviceManager::IHidDeviceManagerListener
{
public:
    void onHidConnected (juce::StringArray&) override { connected.signal(); }
    void onHidSendCompleted (HidDeviceManager::eResult r) override
    {
        // The result is stored before the signal, so whoever wakes on sendDone reads this
        // message's result.
        lastSend = r;
        sendDone.signal();
    }
    void onHidRecvCompleted (HidDeviceManager::eResult r, unsigned char,
                             juce::MemoryBlock&) override
    {
        lastRecv = r;
        recvDone.signal();
    }

    // These events reset themselves: one signal releases one wait, and a signal that comes before
    // the wait is kept for it.
    juce::WaitableEvent connected, sendDone, recvDone;
    std::atomic<int> lastSend{-1}, lastRecv{-1};
};

// One connected transport over the simulated bus with the engine answering at once.
class Rig
{
public:
    Rig()
    {
        pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (m_bus));
        m_bus->setCaptureOutput (false);
        m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
        m_link.setDevice (m_device);
        // The stamp comes before the engine sees the report, so the engine's own handling time
        // falls inside the measured round trip.
        m_bus->setOutputHandler (
            [this] (int, const std::uint8_t* report, int length)
            {
                m_stamps.stamp();
                m_engine.handleReport (report, length);
            });

        HidDeviceManager::Settings settings;
        settings.vendorId = kVendorId;
        settings.productId = kProductId;
        settings.waitMs = 5000;
        m_transport = std::make_unique<HidDeviceManager> (settings);
        m_transport->setListener (&m_listener);

        // The transport's timer callback is driven by hand because no message loop runs during
        // construction. After 200 rounds the loop gives up quietly, and callers find out through
        // ok().
        for (int i = 0; i < 200 && !m_listener.connected.wait (0); ++i)
        {
            m_transport->timerCallback();
            m_bus->sync (100);
            m_listener.connected.wait (20);

            // The wait above may already have consumed the connected signal, so the loop's own
            // condition could miss it; the transport's state decides instead.
            if (m_transport->isConnected())
                break;
        }
    }

    ~Rig()
    {
        // The listener is detached before the transport goes, and the output handler, which
        // captures this, stays until the transport that writes through it is gone.
        m_transport->setListener (nullptr);
        m_transport = nullptr;
        m_bus->setOutputHandler (nullptr);
        pelora::HidManager::setPlatformFactory ({});
    }

    bool ok() const { return m_transport->isConnected(); }

    // Declaration order matters: the link is built from the bus and the engine from the link. The
    // link starts with device 0 until the constructor passes it the plugged one.
    std::shared_ptr<pelora::SimHidBus> m_bus = pelora::SimHidBus::create();
    instrument::SimDeviceLink m_link{m_bus, 0};
    instrument::InstrumentFrameEngine m_engine{m_link};
    Listener m_listener;
    WriteStamps m_stamps;
    std::unique_ptr<HidDeviceManager> m_transport;
    int m_device = 0;
};

// Built on first use and shared by the send and receive benchmarks and the idle measurement, so
// they all run over one connection.
Rig& rig()
{
    static Rig r;
    return r;
}

juce::MemoryBlock payloadOf (size_t size)
{
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        static_cast<std::uint8_t*> (block.getData())[i] = (std::uint8_t) (i * 13);

    return block;
}

//==============================================================================
void BM_FloorTokenRoundTrip (benchmark::State& state)
{
    juce::WaitableEvent toWorker, toMain;
    std::atomic<bool> quit{false};
    std::thread worker (
        [&]
        {
            for (;;)
            {
                toWorker.wait (-1);

                if (quit.load())
                    return;

                toMain.signal();
            }
        });

    std::vector<double> trips;
    // Room for 65536 samples, well above the 20000 iterations registered below, keeps reallocation
    // out of the loop.
    trips.reserve (1 << 16);

    for (auto _ : state)
    {
        const auto start = nowNs();
        toWorker.signal();
        toMain.wait (-1);
        trips.push_back (ticksToMicroseconds (nowNs() - start));
    }

    // The flag must be set before the signal: the worker checks it only after waking, and would
    // otherwise go back to waiting and block the join.
    quit = true;
    toWorker.signal();
    worker.join();

    const auto m = median (trips);
    state.counters["median_rt_us"] = m;
    results()["floor"] = m;
}

void BM_SendMessage (benchmark::State& state)
{
    auto& r = rig();

    if (!r.ok())
    {
        state.SkipWithError ("no connection");
        return;
    }

    const auto size = (size_t)state.range (0);
    const auto payload = payloadOf (size);
    std::vector<double> trips;

    for (auto _ : state)
    {
        auto copy = payload;
        // Without the reset, the previous message's intervals would be collected again, along with
        // the pause between the two messages.
        r.m_stamps.reset();
        (void)r.m_transport->sendData (0x53, copy);
        r.m_listener.sendDone.wait (10000);
        r.m_stamps.collectIntervals (trips);

        // The completion signal alone does not end the iteration; the next message starts only
        // once the send thread is idle again.
        while (r.m_transport->m_pSendThread->m_status.load() != HidDeviceSendThread::kDoNothing)
            std::this_thread::yield();
    }

    if (r.m_listener.lastSend.load() != HidDeviceManager::kSuccess)
        state.SkipWithError ("a message failed");

    const auto m = median (trips);
    state.counters["median_rt_us"] = m;
    state.counters["reports"] = (double)(1 + HidFrame::dataPacketCount ((std::int64_t)size));
    results()["send " + std::to_string (size)] = m;
}

void BM_ReceiveMessage (benchmark::State& state)
{
    auto& r = rig();

    if (!r.ok())
    {
        state.SkipWithError ("no connection");
        return;
    }

    const auto size = (size_t)state.range (0);
    const auto payload = payloadOf (size);
    std::vector<double> trips;

    for (auto _ : state)
    {
        r.m_stamps.reset();
        // Here the instrument side starts the message, and the stamps are the application's writes
        // while receiving it.
        r.m_engine.sendMessage (0x83, payload);
        r.m_listener.recvDone.wait (10000);
        r.m_stamps.collectIntervals (trips);

        while (r.m_transport->m_pRecvThread->m_status.load() != HidDeviceRecvThread::kDoNothing)
            std::this_thread::yield();
    }

    if (r.m_listener.lastRecv.load() != HidDeviceManager::kSuccess)
        state.SkipWithError ("a message failed");

    const auto m = median (trips);
    state.counters["median_rt_us"] = m;
    results()["receive " + std::to_string (size)] = m;
}

// Real time is used because much of the work happens on other threads, which the calling thread's
// CPU time would leave out.
BENCHMARK (BM_FloorTokenRoundTrip)->Iterations (20000)->UseRealTime();
BENCHMARK (BM_SendMessage)
    ->Arg (4096)
    ->Arg (65536)
    ->Iterations (2000)
    ->UseRealTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReceiveMessage)
    ->Arg (4096)
    ->Arg (65536)
    ->Iterations (2000)
    ->UseRealTime()
    ->Unit (benchmark::kMicrosecond);

// Covers user and system time of all threads, so the transport's background threads count even
// while main() sleeps.
double processCpuMs()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    morlaine::bench::announceBenchBuild ("hid_bench");
    benchmark::RunSpecifiedBenchmarks();

    // Idle: the connected link with nothing to do.
    double idleCpuMs = -1.0;

    if (rig().ok())
    {
        const auto before = processCpuMs();
        juce::Thread::sleep (1000);
        idleCpuMs = processCpuMs() - before;
    }

    const auto floor = results().count ("floor") ? results()["floor"] : 0.0;
    std::printf ("\nmedian report round trip (us), floor = two threads handing a token through "
                 "juce::WaitableEvent\n");
    std::printf ("  %-16s %8.1f\n", "floor", floor);

    for (const auto& [name, value] : results())
        if (name != "floor")
            std::printf ("  %-16s %8.1f   %.2f x floor\n", name.c_str(), value,
                         floor > 0 ? value / floor : 0.0);

    std::printf ("  idle CPU over 1 s with the link connected: %.1f ms\n", idleCpuMs);
    morlaine::bench::printBenchBuild ("hid_bench");
    benchmark::Shutdown();
    return 0;
}
