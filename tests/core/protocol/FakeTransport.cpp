#include "FakeTransport.h"

#include <utility>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

FakeReply reply (unsigned char cmd, std::initializer_list<int> bytes, int delayMs)
{
    FakeReply r;
    r.cmd = cmd;
    for (auto b : bytes)
    {
        // Values are cut to eight bits, so 0x1FF is stored as 0xFF.
        const auto byte = static_cast<juce::uint8> (b);
        r.payload.append (&byte, 1);
    }
    r.delayMs = delayMs;
    return r;
}

FakeReply reply (unsigned char cmd, const juce::MemoryBlock& payload, int delayMs)
{
    FakeReply r;
    r.cmd = cmd;
    r.payload = juce::MemoryBlock (payload);
    r.delayMs = delayMs;
    return r;
}

// The thread starts before the members declared after m_thread exist. With an empty queue,
// runQueue touches only the mutex, condition variable, queue and stop flag, which are declared
// earlier.
FakeTransport::FakeTransport() : m_thread ([this] { runQueue(); }) {}

FakeTransport::~FakeTransport()
{
    {
        std::lock_guard<std::mutex> lock (m_mutex);
        // runQueue tests this flag before it looks at the queue, so entries still waiting are
        // dropped without being run.
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void FakeTransport::setListener (IHidDeviceManagerListener* listener)
{
    // Store first, then lock: later callbacks load the new pointer, and the lock waits out one
    // that loaded the old. Don't call this from a callback, which already runs under m_callMutex.
    m_listener = listener;
    std::lock_guard<std::mutex> wait (m_callMutex); // a call under way has ended
}
IHidTransport::IHidDeviceManagerListener* FakeTransport::getListener() const
{
    return m_listener.load();
}

void FakeTransport::setResponder (Responder r)
{
    std::lock_guard<std::mutex> lock (m_mutex);
    m_responder = std::move (r);
}

void FakeTransport::refuseNext (eSendDataResult result, int times)
{
    std::lock_guard<std::mutex> lock (m_mutex);
    for (int i = 0; i < times; ++i)
        m_refusals.push_back (result);
}

void FakeTransport::failNextSend (eResult result)
{
    std::lock_guard<std::mutex> lock (m_mutex);
    m_sendFailures.push_back (result);
}

void FakeTransport::holdNextSend()
{
    std::lock_guard<std::mutex> lock (m_mutex);
    m_holdNextSend = true;
}

void FakeTransport::releaseHeldSend (eResult result)
{
    post (
        [this, result]
        {
            if (auto* l = m_listener.load())
                l->onHidSendCompleted (result);
        });
}

IHidTransport::eSendDataResult FakeTransport::sendData (unsigned char command,
                                                        juce::MemoryBlock& payload)
{
    Responder responder;
    eResult sendResult = kSuccess;
    bool held = false;

    {
        std::lock_guard<std::mutex> lock (m_mutex);

        if (!m_refusals.empty())
        {
            const auto r = m_refusals.front();
            m_refusals.pop_front();
            return r;
        }

        m_sent.push_back ({command, payload, now()});
        m_sentCv.notify_all();
        responder = m_responder;

        held = std::exchange (m_holdNextSend, false);

        if (!m_sendFailures.empty())
        {
            sendResult = m_sendFailures.front();
            m_sendFailures.pop_front();
        }
    }

    std::vector<FakeReply> replies;

    if (held)
        return kSendAccepted;

    if (sendResult == kSuccess && responder)
        replies = responder (command, payload);

    post (
        [this, sendResult]
        {
            if (auto* l = m_listener.load())
                l->onHidSendCompleted (sendResult);
        });

    for (auto& r : replies)
        deliver (r);

    return kSendAccepted;
}

void FakeTransport::deliver (FakeReply r)
{
    post (
        [this, r]() mutable
        {
            if (auto* l = m_listener.load())
            {
                l->onHidRecvStarted();
                l->onHidRecvCompleted (r.result, r.cmd, r.payload);
            }
        },
        r.delayMs);
}

void FakeTransport::connect()
{
    connected = true;
    post (
        [this]
        {
            juce::StringArray ids ("fake");
            if (auto* l = m_listener.load())
                l->onHidConnected (ids);
        });
}

void FakeTransport::disconnect()
{
    connected = false;
    post (
        [this]
        {
            juce::StringArray ids ("fake");
            if (auto* l = m_listener.load())
                l->onHidDisconnected (ids);
        });
}

bool FakeTransport::waitForSent (size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_mutex);
    return m_sentCv.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                              [&] { return m_sent.size() >= n; });
}

std::vector<SentMessage> FakeTransport::sent() const
{
    std::lock_guard<std::mutex> lock (m_mutex);
    return m_sent;
}

size_t FakeTransport::sentCount() const
{
    std::lock_guard<std::mutex> lock (m_mutex);
    return m_sent.size();
}

void FakeTransport::post (std::function<void()> fn, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock (m_mutex);
        const double due = now() + delayMs;
        // Keep delivery order for equal times; a delayed item does not overtake earlier ones.
        double last = m_queue.empty() ? 0.0 : m_queue.back().first;
        // Example: with an entry due at 1050 waiting, one posted at 1010 without delay is also
        // stored as 1050 and runs after it. This keeps the front entry the earliest.
        m_queue.emplace_back (juce::jmax (due, last), std::move (fn));
    }
    m_cv.notify_all();
}

void FakeTransport::runQueue()
{
    std::unique_lock<std::mutex> lock (m_mutex);

    for (;;)
    {
        if (m_stop)
            return;

        if (m_queue.empty())
        {
            m_cv.wait (lock);
            continue;
        }

        const auto due = m_queue.front().first;
        const auto left = due - now();

        if (left > 0)
        {
            m_cv.wait_for (lock, std::chrono::microseconds (static_cast<long> (left * 1000.0)));
            continue;
        }

        // The entry leaves the queue before the unlock, because the call may post new entries and
        // needs m_mutex for that.
        auto fn = std::move (m_queue.front().second);
        m_queue.pop_front();
        lock.unlock();
        {
            std::lock_guard<std::mutex> calling (m_callMutex);
            fn();
        }
        lock.lock();
    }
}
