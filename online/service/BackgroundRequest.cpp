#include "online/service/BackgroundRequest.h"

#include "infra/ThreadTools.h"

#include "infra/IAsyncTask.h"

namespace online
{
namespace
{
class CompletionTask final : public infra::IAsyncTask
{
public:
    CompletionTask (std::weak_ptr<void> owner, std::function<void()> run)
        : m_owner (std::move (owner)), m_run (std::move (run))
    {
    }

    void execute() override
    {
        if (!m_owner.expired())
            m_run();
    }

private:
    std::weak_ptr<void> m_owner;
    std::function<void()> m_run;
};
} // namespace

BackgroundRequest::BackgroundRequest (const juce::String& threadName) : juce::Thread (threadName) {}

BackgroundRequest::~BackgroundRequest()
{
    m_token.reset(); // no completion runs from here on
    cancel();
    infra::ThreadTools::stopThreadAndWait (*this, kStopWaitMs,
                                           "BackgroundRequest::~BackgroundRequest()");
}

bool BackgroundRequest::start (Work work, Completion completion)
{
    if (m_busy)
        return false;

    // The previous worker has posted its completion and is about to end.
    infra::ThreadTools::stopThreadAndWait (*this, kStopWaitMs, "BackgroundRequest::start()");

    m_client = std::make_unique<HttpClient>();
    m_work = std::move (work);
    m_completion = std::move (completion);
    m_busy = true;
    m_owner = m_token; // copied here, so the worker never reads the token the destructor resets
    startThread();
    return true;
}

void BackgroundRequest::cancel()
{
    if (m_client != nullptr)
        m_client->cancel();
}

void BackgroundRequest::run()
{
    if (m_work)
        m_work (*m_client);

    auto* self = this;
    m_taskBox.postTask (new CompletionTask (m_owner,
                                            [self]
                                            {
                                                self->m_busy = false;
                                                if (auto done = std::move (self->m_completion))
                                                    done();
                                            }),
                        infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
}
} // namespace online
