// A small HTTP/1.1 server for tests, on 127.0.0.1 and a free port.
//
// Replies are canned per method and path (the path without its query); a request without a reply
// gets the default reply (404, empty body). A reply may have any status, headers and body (also
// none), may redirect, or may never answer (the connection is held open until the fixture is
// stopped or the reply released). setNeverAnswer makes the whole server accept connections and
// never read or answer them. Every request is logged: method, path, query, headers, body and,
// for multipart/form-data, its parts. closedPort() gives a loopback port with nothing listening.
//
// Threads: one accept thread and one thread per connection; every public operation may be
// called from any thread (the routes and the log are guarded by one lock). The destructor stops
// and joins all threads.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morlaine::test
{
struct HttpPart
{
    juce::StringPairArray headers; // keys as sent; lookup ignores case
    juce::String name;             // from Content-Disposition
    juce::String fileName;         // from Content-Disposition, "" when none
    juce::String contentType;
    juce::MemoryBlock data;

    juce::String text() const { return data.toString(); }
};

struct HttpRequest
{
    juce::String method;
    juce::String target; // as sent: path and query
    juce::String path;
    juce::String query; // without "?"
    juce::String version;
    juce::StringPairArray headers; // lookup ignores case
    juce::MemoryBlock body;
    std::vector<HttpPart> parts; // multipart/form-data only

    juce::String header (const juce::String& name) const { return headers[name]; }
    juce::String bodyText() const { return body.toString(); }
    // The decoded value of a query parameter ("" when absent).
    juce::String queryParameter (const juce::String& name) const;
    // The query parameter names in order.
    juce::StringArray queryParameterNames() const;
    const HttpPart* part (const juce::String& name) const;
};

struct HttpReply
{
    int status = 200;
    juce::String reason;           // "" gives the standard text
    juce::StringPairArray headers; // extra headers
    juce::MemoryBlock body;
    bool neverAnswer = false; // read the request, log it, then hold the connection open
    int delayMs = 0;          // wait before answering (wakes early when the fixture stops)

    static HttpReply status200 (const juce::String& body = {},
                                const juce::String& contentType = "text/plain");
    static HttpReply withStatus (int status, const juce::String& body = {});
    static HttpReply json (const juce::String& jsonText, int status = 200);
    static HttpReply redirect (const juce::String& location, int status = 302);
    static HttpReply hang();
};

class HttpFixture
{
public:
    HttpFixture();  // listens at once
    ~HttpFixture(); // stops

    int port() const noexcept { return m_port; }
    // "http://127.0.0.1:<port>"
    juce::String baseUrl() const;
    juce::String url (const juce::String& pathAndQuery) const { return baseUrl() + pathAndQuery; }

    //==============================================================================
    void setReply (const juce::String& method, const juce::String& path, HttpReply reply);
    void setDefaultReply (HttpReply reply);
    // hops redirects: path -> path/1 -> ... -> path/<hops-1> -> finalPath (all with status).
    void addRedirectChain (const juce::String& method, const juce::String& path, int hops,
                           const juce::String& finalPath, int status = 302);
    // Accept connections and never read or answer them.
    void setNeverAnswer (bool shouldNeverAnswer);
    // Lets connections that are held open (hang replies) close.
    void releaseHeldConnections();

    //==============================================================================
    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;
    // Waits until at least count requests were logged (or connections accepted, for the
    // never-answering server); returns whether that happened in time.
    bool waitForRequests (size_t count, int timeoutMs = 5000) const;
    size_t connectionCount() const;
    bool waitForConnections (size_t count, int timeoutMs = 5000) const;
    void clearRequests();

    void stop();

    // A loopback port with nothing listening on it (bound, then closed).
    static int closedPort();

    // Parses a multipart/form-data body (exposed for tests of the parser itself).
    static std::vector<HttpPart> parseMultipart (const juce::MemoryBlock& body,
                                                 const juce::String& contentType);

private:
    void acceptLoop();
    void serve (int socket);
    HttpReply replyFor (const juce::String& method, const juce::String& path) const;
    bool waitUntilStoppedOrReleased (int timeoutMs, std::uint64_t generation) const;

    int m_listenSocket = -1;
    int m_port = 0;
    int m_wakePipe[2]{-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_neverAnswer{false};

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::pair<juce::String, juce::String>, HttpReply> m_routes;
    HttpReply m_defaultReply;
    std::vector<HttpRequest> m_requests;
    size_t m_connections = 0;
    std::uint64_t m_releaseGeneration = 0;
    std::vector<int> m_openSockets;

    std::thread m_acceptThread;
    std::vector<std::thread> m_connectionThreads; // guarded by m_lock
};
} // namespace morlaine::test
