// A fake USB HID transport for the protocol engine's tests: records every message the engine
// hands over, with its time, and delivers send completions and replies on a thread of its own, as
// the transport's send and receive threads would.
//
// A responder (set by the test) is asked for the replies to each accepted message; each reply is
// delivered after the send completion, optionally after a delay. Everything unexpected can be
// scripted: the next sendData results, send completion results, receive results, silence.
#pragma once

#include "hid/IHidTransport.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct SentMessage
{
    unsigned char cmd = 0;
    juce::MemoryBlock payload;
    double timeMs = 0.0;
};

struct FakeReply
{
    unsigned char cmd = 0;
    juce::MemoryBlock payload;
    IHidTransport::eResult result = IHidTransport::kSuccess;
    int delayMs = 0;
};

FakeReply reply (unsigned char cmd, std::initializer_list<int> bytes, int delayMs = 0);
FakeReply reply (unsigned char cmd, const juce::MemoryBlock& payload, int delayMs = 0);

class FakeTransport : public IHidTransport
{
public:
    using Responder =
        std::function<std::vector<FakeReply> (unsigned char cmd, const juce::MemoryBlock& payload)>;

    FakeTransport();
    ~FakeTransport() override;

    void setListener (IHidDeviceManagerListener* listener) override;
    IHidDeviceManagerListener* getListener() const override;
    eSendDataResult sendData (unsigned char command, juce::MemoryBlock& payload) override;
    double getSendProgress() const override { return sendProgress.load(); }
    double getRecvProgress() const override { return recvProgress.load(); }
    bool isConnected() const override { return connected.load(); }
    void cancelTransfers() override { ++cancelled; }

    //==============================================================================
    void setResponder (Responder r);
    // The next sendData calls return these results (then kSendAccepted again).
    void refuseNext (eSendDataResult result, int times = 1);
    // The next send completions carry these results.
    void failNextSend (eResult result);
    // The completion of the next accepted message is held back until releaseHeldSend, which
    // delivers it with the given result (a send thread still waiting for the instrument).
    void holdNextSend();
    void releaseHeldSend (eResult result);

    // Deliveries from the fake's own thread.
    void deliver (FakeReply r);
    void connect();
    void disconnect();

    // Waits (without pumping) until n messages were sent.
    bool waitForSent (size_t n, int timeoutMs = 3000);
    std::vector<SentMessage> sent() const;
    size_t sentCount() const;

    std::atomic<double> sendProgress{0.0}, recvProgress{0.0};
    std::atomic<bool> connected{true};
    std::atomic<int> cancelled{0}; // cancelTransfers calls

private:
    void post (std::function<void()> fn, int delayMs = 0);
    void runQueue();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<double, std::function<void()>>> m_queue;
    bool m_stop = false;
    std::thread m_thread;

    std::vector<SentMessage> m_sent;
    std::condition_variable m_sentCv;
    Responder m_responder;
    std::deque<eSendDataResult> m_refusals;
    std::deque<eResult> m_sendFailures;
    bool m_holdNextSend = false;
    std::atomic<IHidDeviceManagerListener*> m_listener{nullptr};
    std::mutex m_callMutex; // held while a listener call runs
};
