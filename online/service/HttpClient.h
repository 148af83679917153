// The one HTTP client of the sign-in and the Information page: a GET of one address with an
// explicit time-out, answering whether the request was opened, its status and its body.
//
// Over the framework's curl client. TLS certificates and host names are verified (curl's
// defaults, never switched off); up to 5 redirects are followed. Because curl treats a time-out
// of 0 as "none", every request names its own, and it bounds the whole request: besides curl's
// connect and stall limits a watchdog cancels the request when the time-out has passed, so a
// server that accepts the connection and never answers ends the request in time. Addresses are
// never logged (the login address carries the password).
//
// One HttpClient serves one request at a time on the thread that calls get(); cancel() may be
// called from any thread and makes a running get() (and any later one) return "not opened"
// within about a second. The body is read up to kMaxBodyBytes; a longer reply counts as not
// opened. Nothing throws.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace online
{
class HttpClient
{
public:
    static constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr int kMaxRedirects = 5;

    struct Result
    {
        bool opened = false; // a connection was made and an HTTP status came back
        int status = 0;      // 0 when not opened
        juce::String body;   // the reply as text (bytes that are not UTF-8 become '?')

        bool isSuccess() const noexcept { return opened && status >= 200 && status < 300; }
    };

    HttpClient() = default;

    // Blocks the calling thread until the reply is read, the time-out passes or cancel() is
    // called. timeoutMs must be positive.
    Result get (const juce::URL& address, int timeoutMs);

    void cancel();
    bool isCancelled() const noexcept { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    std::condition_variable m_wake;

    JUCE_DECLARE_NON_COPYABLE (HttpClient)
};
} // namespace online
