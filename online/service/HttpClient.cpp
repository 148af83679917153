#include "online/service/HttpClient.h"

#include "infra/TextTools.h"

#include <thread>

namespace online
{
HttpClient::Result HttpClient::get (const juce::URL& address, int timeoutMs)
{
    jassert (timeoutMs > 0);
    Result result;
    if (m_cancelled.load())
        return result;

    juce::WebInputStream stream (address, false);
    stream.withConnectionTimeout (juce::jmax (1, timeoutMs))
        .withNumRedirectsToFollow (kMaxRedirects);

    // The watchdog: cancels the stream at the deadline or at cancel(), whichever comes first.
    bool finished = false;
    bool fired = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (1, timeoutMs));
    std::thread watchdog (
        [&]
        {
            std::unique_lock<std::mutex> lock (m_lock);
            m_wake.wait_until (lock, deadline, [&] { return finished || m_cancelled.load(); });
            if (!finished)
            {
                fired = true;
                stream.cancel();
            }
        });

    juce::MemoryBlock body;
    bool complete = false;
    if (stream.connect (nullptr) && stream.getStatusCode() != 0)
    {
        result.status = stream.getStatusCode();
        char buffer[8192];
        complete = true;
        for (;;)
        {
            const auto n = stream.read (buffer, (int)sizeof (buffer));
            if (n <= 0)
                break;
            body.append (buffer, (size_t)n);
            if (body.getSize() > kMaxBodyBytes)
            {
                complete = false;
                break;
            }
        }
    }

    {
        const std::lock_guard<std::mutex> lock (m_lock);
        finished = true;
    }
    m_wake.notify_all();
    watchdog.join();

    // A reply cut by the watchdog, by cancel() or by curl's own limits is not a whole reply.
    if (!complete || fired || m_cancelled.load() || stream.isError())
        return {};

    result.opened = true;
    result.body = infra::TextTools::fromUtf8Lossy ((const char*)body.getData(), body.getSize());
    return result;
}

void HttpClient::cancel()
{
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        m_cancelled = true;
    }
    m_wake.notify_all();
}
} // namespace online
