// Shared pieces of the transport tests: a recording listener, a debug-line recorder and a fixture
// that runs a transport against the simulated bus with the instrument-side frame engine.
#pragma once

#include "common/TestSupport.h"
#include "hid/HidDeviceManager.h"
#include "hid/pelora_sim_HidPlatform.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "instrument/InstrumentFrameEngine.h"
#include "instrument/SimDeviceLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace hidtest
{
// Used both for the simulated device and for the transport's settings, so the two match.
constexpr long kVendorId = 0x1209;
constexpr long kProductId = 0x0001;

// Byte equality that also holds for empty blocks (the framework's == would compare null pointers).
inline bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

//==============================================================================
// Collects the debug output lines while it lives.
class DebugLines
{
public:
    // The sink is shared by the whole process, and the destructor clears it without restoring an
    // earlier one. Recorders must therefore not overlap, and a test creates one just before the
    // step it watches.
    DebugLines()
    {
        infra::ZnqLog::setDebugOutputSink (
            [this] (const juce::String& line)
            {
                // Lines may come from the transport's threads while the test reads, hence the
                // lock.
                const std::lock_guard<std::mutex> lock (m_lock);
                m_lines.add (line);
                m_changed.notify_all();
            });
    }

    ~DebugLines() { infra::ZnqLog::setDebugOutputSink ({}); }

    // Empties the list, so a second call returns just the lines written since.
    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        auto lines = m_lines;
        m_lines.clear();
        return lines;
    }

    // Compares whole lines, so a longer line that merely includes the text does not count.
    bool contains (const juce::String& line) const
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        return m_lines.contains (line);
    }

    // Lines that are already recorded satisfy it at once. It blocks without pumping messages, so
    // the awaited line must not depend on the message thread.
    bool waitFor (const juce::String& line, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock (m_lock);
        return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                   [&] { return m_lines.contains (line); });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    juce::StringArray m_lines;
};

//==============================================================================
class RecordingListener : public HidDeviceManager::IHidDeviceManagerListener
{
public:
    // One flat record for all callbacks; fields that a callback does not supply keep an empty or
    // zero value. The callbacks below fill it by position, so a new field in the middle would
    // shift their values.
    struct Event
    {
        enum Kind
        {
            kConnected,
            kDisconnected,
            kSendCompleted,
            kRecvStarted,
            kRecvCompleted
        } kind = kConnected;
        HidDeviceManager::eResult result = HidDeviceManager::kSuccess;
        unsigned char command = 0;
        juce::MemoryBlock payload;
        juce::StringArray ids;
        juce::String threadName;
    };

    void onHidConnected (juce::StringArray& ids) override
    {
        add ({Event::kConnected, {}, 0, {}, ids, thread()});
    }
    void onHidDisconnected (juce::StringArray& ids) override
    {
        add ({Event::kDisconnected, {}, 0, {}, ids, thread()});
    }
    void onHidSendCompleted (HidDeviceManager::eResult result) override
    {
        add ({Event::kSendCompleted, result, 0, {}, {}, thread()});

        if (m_onSendCompleted)
            m_onSendCompleted (result);
    }
    void onHidRecvStarted() override
    {
        add ({Event::kRecvStarted, {}, 0, {}, {}, thread()});
        if (m_onRecvStarted)
            m_onRecvStarted();
    }
    void onHidRecvCompleted (HidDeviceManager::eResult result, unsigned char command,
                             juce::MemoryBlock& payload) override
    {
        add ({Event::kRecvCompleted, result, command, payload, {}, thread()});

        if (m_onRecvCompleted)
            m_onRecvCompleted (result);
    }

    // Counts since the last clear(), not since the last call, so waits for a further event must
    // ask for the old count plus one.
    int count (Event::Kind kind) const
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        int n = 0;

        for (const auto& e : m_events)
            n += e.kind == kind ? 1 : 0;

        return n;
    }

    // Waits (pumping messages, since the poll and its tasks may need the message thread) until
    // at least n events of the kind arrived.
    bool waitFor (Event::Kind kind, int n = 1, int timeoutMs = 5000)
    {
        return morlaine::test::pumpMessagesUntil ([&] { return count (kind) >= n; }, timeoutMs);
    }

    // The same without pumping messages, for use on the transport's own threads.
    bool waitOnThreadFor (Event::Kind kind, int n, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (m_lock);
        return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                   [&]
                                   {
                                       // Counts by hand because m_lock is already held here;
                                       // count() would lock the same non-recursive mutex again.
                                       int c = 0;

                                       for (const auto& e : m_events)
                                           c += e.kind == kind ? 1 : 0;

                                       return c >= n;
                                   });
    }

    std::vector<Event> events (Event::Kind kind) const
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        std::vector<Event> result;

        for (const auto& e : m_events)
            if (e.kind == kind)
                result.push_back (e);

        return result;
    }

    // With no such event the result is a default record whose result reads kSuccess, so check
    // count() or waitFor() before trusting it. The lock is taken inside events().
    Event last (Event::Kind kind) const
    {
        auto all = events (kind);

        if (!all.empty())
            return all.back();

        Event none;
        none.kind = kind;
        return none;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        m_events.clear();
    }

    std::function<void (HidDeviceManager::eResult)> m_onSendCompleted;
    std::function<void (HidDeviceManager::eResult)> m_onRecvCompleted;
    std::function<void()> m_onRecvStarted; // on the receive thread, inside the notification

private:
    // Must be called inside the callback, since it names whichever thread is running at that
    // moment.
    static juce::String thread() { return infra::ThreadTools::currentThreadName(); }

    void add (Event e)
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        m_events.push_back (std::move (e));
        m_changed.notify_all();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

using Ev = RecordingListener::Event;

//==============================================================================
// A transport over the simulated bus with one instrument plugged in and connected.
class TransportFixture : public ::testing::Test
{
public:
    // Handed to the transport as its wait time, so tests that let an answer time out end quickly.
    static constexpr int kShortWaitMs = 60;

    void SetUp() override { startTransport (kShortWaitMs); }

    void TearDown() override
    {
        // The transport may be missing if SetUp() failed early. Otherwise polls stop first, then
        // the listener goes, so that no new event is recorded while the transport is taken down;
        // link and factory follow once it is gone.
        if (m_transport != nullptr)
        {
            m_transport->stopTimer();
            m_transport->setListener (nullptr);
        }

        m_transport = nullptr;
        m_link.detach();
        pelora::HidManager::setPlatformFactory ({});
    }

    void startTransport (int waitMs, bool connect = true)
    {
        // The factory is set and the device plugged in before the transport exists, so its first
        // poll already finds the simulated bus with a match on it.
        pelora::HidManager::setPlatformFactory (pelora::SimHidBus::factory (m_bus));
        m_device = m_bus->plug (pelora::SimHidBus::instrumentProperties (kVendorId, kProductId));
        m_link.setDevice (m_device);
        m_link.attach (m_engine);

        HidDeviceManager::Settings settings;
        settings.vendorId = kVendorId;
        settings.productId = kProductId;
        settings.waitMs = waitMs;
        m_transport = std::make_unique<HidDeviceManager> (settings);
        m_transport->setListener (&m_listener);

        if (connect)
        {
            // On failure this leaves just this function, but a fatal failure during SetUp() also
            // keeps the test body from running.
            ASSERT_TRUE (connectNow());
        }
    }

    // Runs polls until the transport reports a connection.
    bool connectNow (int expectedConnections = 1)
    {
        // The poll is called by hand instead of waiting for the timer, and repeated because
        // matching and the connect callback take place on other threads. The expected number
        // counts from the last clear().
        return morlaine::test::pumpMessagesUntil (
            [&]
            {
                m_transport->timerCallback();
                m_bus->sync (1000);
                return m_listener.count (Ev::kConnected) >= expectedConnections;
            },
            5000);
    }

    // Pulls the cable and runs the poll that notices it.
    bool unplugNow (int expectedDisconnections = 1)
    {
        m_bus->unplug (m_device);
        // Lets the removal pass through the layer first, so the polls below can see it.
        m_bus->sync (1000);
        return morlaine::test::pumpMessagesUntil (
            [&]
            {
                m_transport->timerCallback();
                return m_listener.count (Ev::kDisconnected) >= expectedDisconnections;
            },
            5000);
    }

    // Sends a message and waits for its end; returns the reported result.
    HidDeviceManager::eResult sendAndWait (unsigned char command, juce::MemoryBlock payload,
                                           int timeoutMs = 10000)
    {
        // Taken before sending, so that completions of earlier messages do not end the wait.
        const int before = m_listener.count (Ev::kSendCompleted);
        const auto accepted = m_transport->sendData (command, payload);
        EXPECT_EQ (accepted, HidDeviceManager::kSendAccepted);
        EXPECT_TRUE (m_listener.waitFor (Ev::kSendCompleted, before + 1, timeoutMs));
        // The completion callback can come before the status is back to idle; without this wait a
        // send that follows at once could be refused as busy.
        waitIdle();
        return m_listener.last (Ev::kSendCompleted).result;
    }

    // Waits until both directions are idle again.
    bool waitIdle (int timeoutMs = 5000)
    {
        // Both directions must be idle in the same pass, as a busy one makes sendData() refuse.
        return morlaine::test::pumpMessagesUntil (
            [&]
            {
                return m_transport->m_pSendThread->m_status.load() ==
                           HidDeviceSendThread::kDoNothing &&
                       m_transport->m_pRecvThread->m_status.load() ==
                           HidDeviceRecvThread::kDoNothing;
            },
            timeoutMs);
    }

    // Injects one raw report as the instrument.
    void inject (const std::vector<std::uint8_t>& report)
    {
        m_bus->injectInputReport (m_device, report.data(), (int)report.size());
        m_bus->sync (1000);
    }

    // Fills the first four bytes and leaves the rest zero: type 0xA1, command 0x50 and sequence 1
    // start with A1 50 01 00. Data packets share this start, so it builds them as well as answers.
    static std::vector<std::uint8_t> packet (std::uint8_t type, std::uint8_t command = 0x01,
                                             std::uint16_t sequence = 0)
    {
        std::vector<std::uint8_t> r (1024, 0);
        HidFrame::buildAck (r.data(), type, command, sequence);
        return r;
    }

    static std::vector<std::uint8_t> header (std::uint8_t command, std::uint32_t length,
                                             std::uint16_t crc, std::uint16_t sequence = 0,
                                             std::uint8_t type = HidFrame::kHeader)
    {
        std::vector<std::uint8_t> r (1024, 0);
        HidFrame::buildHeader (r.data(), command, length, crc);
        // Type and sequence go in after buildHeader(), which writes 0xA0 and 0 there itself. This
        // allows headers that are wrong on purpose.
        r[0] = type;
        HidFrame::writeU16 (r.data() + 2, sequence);
        return r;
    }

    // With seed 7 the bytes run 7, 38, 69 and so on, wrapping at 256. The pattern repeats after
    // 256 bytes, which does not divide 1020, so the second packet starts with 139 and swapped or
    // repeated packets show up.
    static juce::MemoryBlock pattern (size_t size, int seed = 7)
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<std::uint8_t*> (block.getData())[i] =
                (std::uint8_t) ((i * 31 + (size_t)seed) & 0xFF);

        return block;
    }

    // The order matters: link and engine are built from the members before them, and destruction
    // runs backwards, so the transport goes before the listener, engine and bus it works with.
    std::shared_ptr<pelora::SimHidBus> m_bus = pelora::SimHidBus::create();
    // Starts with handle 0 as a placeholder; startTransport() sets the real one before attaching
    // the engine.
    instrument::SimDeviceLink m_link{m_bus, 0};
    instrument::InstrumentFrameEngine m_engine{m_link};
    RecordingListener m_listener;
    std::unique_ptr<HidDeviceManager> m_transport;
    int m_device = 0;
};
} // namespace hidtest
