// A fake USB HID transport for the shell tests: records every command that the engine sends and
// answers from its own thread, like the real transport's threads do: each accepted message gets
// onHidSendCompleted (success, or the result the test set for that command), and a command with
// a canned reply gets onHidRecvCompleted with it, or with what the responder (when one is set)
// answers to the message, after the reply delay (a slow instrument). connect()/disconnect() play
// the device coming and going.
#pragma once

#include "hid/IHidTransport.h"
#include "infra/ThreadTools.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class FakeTransport final : public IHidTransport, private juce::Thread
{
public:
    FakeTransport() : juce::Thread ("FakeTransport") { startThread(); }
    ~FakeTransport() override { stop(); }

    // Ends the answering thread, after the job it runs (a job still waiting for the message
    // thread gives up, as the thread is told to exit). Call it before the listener goes, so that
    // no answer reaches a listener being deleted, as the real transport stops before its
    // listener.
    void stop() { infra::ThreadTools::stopThreadAndWait (*this, 5000, "FakeTransport::stop()"); }

    //==============================================================================
    void setListener (IHidDeviceManagerListener* listener) override { m_listener = listener; }
    IHidDeviceManagerListener* getListener() const override { return m_listener.load(); }

    eSendDataResult sendData (unsigned char command, juce::MemoryBlock& payload) override
    {
        if (m_listener.load() == nullptr)
            return kSendRefusedNoListener;
        if (!m_connected.load())
            return kSendRefusedNoDevice;

        ++m_sendsStarted;
        if (const int delay = m_sendDelayMs.load(); delay > 0)
            juce::Thread::sleep (delay); // a slow write to the device, on the caller's thread

        const juce::ScopedLock sl (m_lock);
        m_sent.push_back (command);
        m_sentPayloads.push_back ({command, payload});
        m_jobs.push_back (
            [this, command, sentPayload = juce::MemoryBlock (payload)]
            {
                auto* l = m_listener.load();
                if (l == nullptr)
                    return;
                bool failed = false, hasReply = false;
                eResult failure = kSuccess;
                juce::MemoryBlock reply;
                {
                    const juce::ScopedLock lock (m_lock);
                    if (auto f = m_sendFailures.find (command); f != m_sendFailures.end())
                        failed = true, failure = f->second;
                    if (m_responder)
                        hasReply = m_responder (command, sentPayload, reply);
                    else if (auto r = m_replies.find (command); r != m_replies.end())
                        hasReply = true, reply = r->second;
                }
                if (failed)
                {
                    l->onHidSendCompleted (failure);
                    return;
                }
                l->onHidSendCompleted (kSuccess);
                if (hasReply && m_replyDelayMs.load() > 0)
                    juce::Thread::sleep (m_replyDelayMs.load()); // the instrument's own time
                if (hasReply)
                    l->onHidRecvCompleted (kSuccess, command, reply);
            });
        notify();
        return kSendAccepted;
    }

    double getSendProgress() const override { return 0.0; }
    double getRecvProgress() const override { return 0.0; }
    bool isConnected() const override { return m_connected.load(); }

    //==============================================================================
    void connect()
    {
        // Set before the job is queued, so a listener that answers onHidConnected by sending at
        // once is not refused.
        m_connected = true;
        post (
            [this]
            {
                juce::StringArray ids{"fake-1"};
                if (auto* l = m_listener.load())
                    l->onHidConnected (ids);
            });
    }

    void disconnect()
    {
        // New commands are refused from here on, but those accepted earlier are still answered,
        // ahead of onHidDisconnected, because the queue keeps its order.
        m_connected = false;
        post (
            [this]
            {
                juce::StringArray ids{"fake-1"};
                if (auto* l = m_listener.load())
                    l->onHidDisconnected (ids);
            });
    }

    void setReply (unsigned char command, juce::MemoryBlock reply)
    {
        // The reply stays in place for every later send of this command, until another call
        // replaces it.
        const juce::ScopedLock sl (m_lock);
        m_replies[command] = std::move (reply);
    }

    // Answers each message instead of the canned replies: true with the reply, false for none.
    using Responder = std::function<bool (unsigned char cmd, const juce::MemoryBlock& payload,
                                          juce::MemoryBlock& reply)>;
    void setResponder (Responder responder)
    {
        const juce::ScopedLock sl (m_lock);
        m_responder = std::move (responder);
    }
    void setReplyDelayMs (int ms) { m_replyDelayMs = ms; }

    void setSendFailure (unsigned char command, eResult result)
    {
        const juce::ScopedLock sl (m_lock);
        m_sendFailures[command] = result;
    }

    int countSent (unsigned char command) const
    {
        const juce::ScopedLock sl (m_lock);
        int n = 0;
        for (auto c : m_sent)
            n += c == command ? 1 : 0;
        return n;
    }

    // Every later sendData first takes this long (0: at once), as a slow device write does.
    void setSendDelayMs (int ms) { m_sendDelayMs = ms; }
    int countSendsStarted() const { return m_sendsStarted.load(); }

    void clearSent()
    {
        const juce::ScopedLock sl (m_lock);
        m_sent.clear();
        m_sentPayloads.clear();
    }

    // The payloads sent with a command, in order.
    std::vector<juce::MemoryBlock> payloadsOf (unsigned char command) const
    {
        const juce::ScopedLock sl (m_lock);
        std::vector<juce::MemoryBlock> payloads;
        for (auto& m : m_sentPayloads)
            if (m.first == command)
                payloads.push_back (m.second);
        return payloads;
    }

private:
    void post (std::function<void()> job)
    {
        const juce::ScopedLock sl (m_lock);
        m_jobs.push_back (std::move (job));
        notify();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            // The job is moved out under the lock and run after it is released, so a slow callback
            // does not hold up threads that post or send.
            std::function<void()> job;
            {
                const juce::ScopedLock sl (m_lock);
                if (!m_jobs.empty())
                {
                    job = std::move (m_jobs.front());
                    m_jobs.pop_front();
                }
            }
            if (job)
                job();
            else
                wait (20);
        }
    }

    std::atomic<IHidDeviceManagerListener*> m_listener{nullptr};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_sendDelayMs{0};
    std::atomic<int> m_replyDelayMs{0};
    Responder m_responder;
    std::atomic<int> m_sendsStarted{0};
    juce::CriticalSection m_lock;
    std::deque<std::function<void()>> m_jobs;
    std::vector<unsigned char> m_sent;
    std::vector<std::pair<unsigned char, juce::MemoryBlock>> m_sentPayloads;
    std::map<unsigned char, juce::MemoryBlock> m_replies;
    std::map<unsigned char, eResult> m_sendFailures;
};
