// Runs one network job at a time on a worker thread of its own and hands its end back to the
// message thread, so the window keeps responding while a service is asked.
//
// start() takes the work (run on the worker with this object's HttpClient) and the completion
// (run on the message thread after the work, through a message-thread task box). The completion
// never runs once this object has been destroyed: the posted task holds only a weak reference.
// The destructor cancels the running request (its HttpClient returns within about a second) and
// waits for the worker, so closing a window while a request runs neither hangs nor lets the work
// touch what the window owned. Work must only touch what it captured by value or what outlives
// this object.
//
// Threads: start, isBusy, cancel and the destructor on the message thread; the work on the
// worker. The busy flag is only read and written on the message thread.
#pragma once

#include "infra/MessageThreadTaskBox.h"
#include "online/service/HttpClient.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace online
{
class BackgroundRequest : private juce::Thread
{
public:
    static constexpr int kStopWaitMs = 10000;

    explicit BackgroundRequest (const juce::String& threadName);
    ~BackgroundRequest() override;

    using Work = std::function<void (HttpClient&)>;
    using Completion = std::function<void()>;

    // Starts the work; false (nothing started) while an earlier one has not completed.
    bool start (Work work, Completion completion);

    // True from start() until the completion has run.
    bool isBusy() const noexcept { return m_busy; }

    // Cancels the running request; its completion still runs (with what the work made of it).
    void cancel();

private:
    void run() override;

    struct Token
    {
    };

    std::shared_ptr<Token> m_token = std::make_shared<Token>();
    std::weak_ptr<void> m_owner;
    std::unique_ptr<HttpClient> m_client;
    Work m_work;
    Completion m_completion;
    bool m_busy = false;
    infra::MessageThreadTaskBox m_taskBox;

    JUCE_DECLARE_NON_COPYABLE (BackgroundRequest)
};
} // namespace online
