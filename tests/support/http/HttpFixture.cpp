/*
 * Runs a small HTTP/1.1 server on a loopback port, so that tests can script replies and look at
 * what a client sent. One thread accepts connections and gives each its own thread, which reads
 * one request, picks the reply by method and path, records the request, answers and closes.
 * Routes, recorded requests, open sockets and counters are shared under m_lock, and m_changed
 * wakes both the tests waiting for arrivals and the connections being held. A reply must be set
 * before its request has fully arrived. Stopping is final: it wakes and joins the threads.
 */
#include "http/HttpFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace morlaine::test
{
namespace
{
// 1 MiB for the header block and 64 MiB for a body; a request beyond them is dropped without an
// answer. The header size is checked before each read, so it can overshoot by one read of 16384
// bytes.
constexpr size_t kMaxHeaderBytes = 1 << 20;
constexpr size_t kMaxBodyBytes = 64u << 20;

juce::String standardReason (int status)
{
    switch (status)
    {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

juce::String decodeQueryPart (const juce::String& text)
{
    // The plus signs go first, because an escaped plus must survive: a+b%2Bc becomes "a b+c",
    // while the other order would turn both into spaces.
    return juce::URL::removeEscapeChars (text.replaceCharacter ('+', ' '));
}

// The value of a parameter (name="value" or name=value) in a header such as Content-Type.
juce::String headerParameter (const juce::String& header, const juce::String& name)
{
    juce::StringArray pieces;
    // The quote character keeps a semicolon inside a quoted value from splitting it. Each piece is
    // then matched from its start, so asking for "name" does not find "filename".
    pieces.addTokens (header, ";", "\"");
    for (auto piece : pieces)
    {
        piece = piece.trim();
        if (piece.startsWithIgnoreCase (name + "="))
            return piece.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
    }
    return {};
}

bool sendAll (int socket, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return instead of a SIGPIPE that would end the test
        // program.
        const auto n = ::send (socket, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}
} // namespace

//==============================================================================
juce::String HttpRequest::queryParameter (const juce::String& name) const
{
    // The first match wins: a=1&a=2 gives "1" for a. A name without "=" gives an empty string,
    // just as an absent one does; queryParameterNames() tells the two apart.
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
        if (decodeQueryPart (pair.upToFirstOccurrenceOf ("=", false, false)) == name)
            return decodeQueryPart (pair.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

juce::StringArray HttpRequest::queryParameterNames() const
{
    juce::StringArray names;
    // Names keep their order and their duplicates; the test for empty pairs skips what a doubled
    // or trailing "&" leaves behind.
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
        if (pair.isNotEmpty())
            names.add (decodeQueryPart (pair.upToFirstOccurrenceOf ("=", false, false)));
    return names;
}

// The pointer leads into this request's own parts, so it is valid only while the request lives and
// its parts are unchanged. Null means that no part has the name.
const HttpPart* HttpRequest::part (const juce::String& name) const
{
    for (const auto& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

//==============================================================================
HttpReply HttpReply::status200 (const juce::String& body, const juce::String& contentType)
{
    HttpReply r;
    r.status = 200;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    // An empty body gets no Content-Type, which also holds for withStatus() and json(), as both
    // build on this.
    if (body.isNotEmpty())
        r.headers.set ("Content-Type", contentType);
    return r;
}

HttpReply HttpReply::withStatus (int status, const juce::String& body)
{
    auto r = status200 (body);
    r.status = status;
    return r;
}

HttpReply HttpReply::json (const juce::String& jsonText, int status)
{
    auto r = status200 (jsonText, "application/json");
    r.status = status;
    return r;
}

HttpReply HttpReply::redirect (const juce::String& location, int status)
{
    HttpReply r;
    r.status = status;
    r.headers.set ("Location", location);
    return r;
}

HttpReply HttpReply::hang()
{
    HttpReply r;
    // The request is still read and recorded before serve() acts on this flag, unlike with
    // setNeverAnswer(), which holds the connection before anything is read.
    r.neverAnswer = true;
    return r;
}

//==============================================================================
HttpFixture::HttpFixture()
{
    // A request without a route gets 404 until setDefaultReply() changes that.
    m_defaultReply.status = 404;

    if (::pipe (m_wakePipe) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;

    m_listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt (m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so parallel test programs do not collide;
    // getsockname() below reads back the number it chose.
    address.sin_port = 0;
    if (::bind (m_listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 &&
        ::listen (m_listenSocket, 64) == 0)
    {
        socklen_t length = sizeof (address);
        ::getsockname (m_listenSocket, reinterpret_cast<sockaddr*> (&address), &length);
        m_port = ntohs (address.sin_port);
        // Started last, when the socket is listening and m_port is known. If binding fails no
        // thread exists, which stop() allows for with joinable().
        m_acceptThread = std::thread ([this] { acceptLoop(); });
    }
    else
    {
        jassertfalse; // no loopback port for the fixture
    }
}

HttpFixture::~HttpFixture()
{
    // The threads must be gone before the pipe closes, since acceptLoop() polls its read end.
    stop();
    if (m_wakePipe[0] >= 0)
        ::close (m_wakePipe[0]);
    if (m_wakePipe[1] >= 0)
        ::close (m_wakePipe[1]);
}

juce::String HttpFixture::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (m_port);
}

void HttpFixture::setReply (const juce::String& method, const juce::String& path, HttpReply reply)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // The method is stored in upper case, as replyFor() looks it up. The path must match exactly
    // and carry no query, because serve() cuts that off first. A second call for the same pair
    // replaces the reply.
    m_routes[{method.toUpperCase(), path}] = std::move (reply);
}

void HttpFixture::setDefaultReply (HttpReply reply)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_defaultReply = std::move (reply);
}

void HttpFixture::addRedirectChain (const juce::String& method, const juce::String& path, int hops,
                                    const juce::String& finalPath, int status)
{
    // With path /a and 3 hops, /a leads to /a/1, that to /a/2, and that to finalPath. With 0 hops
    // no route is set.
    auto hop = [&path] (int i) { return i == 0 ? path : path + "/" + juce::String (i); };
    for (int i = 0; i < hops; ++i)
        setReply (method, hop (i),
                  HttpReply::redirect (i + 1 < hops ? hop (i + 1) : finalPath, status));
}

void HttpFixture::setNeverAnswer (bool shouldNeverAnswer)
{
    // Each connection reads this once, at its start, so those already being read go on to be
    // answered. Connections held this way show up in connectionCount() but not in requests().
    m_neverAnswer = shouldNeverAnswer;
}

void HttpFixture::releaseHeldConnections()
{
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        // Counting up, rather than setting a flag, frees just the connections that noted an
        // earlier number; one that starts afterwards is held again without any reset.
        ++m_releaseGeneration;
    }
    m_changed.notify_all();
}

std::vector<HttpRequest> HttpFixture::requests() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_requests;
}

size_t HttpFixture::requestCount() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_requests.size();
}

bool HttpFixture::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (m_lock);
    // Counts what is recorded now, so requests that came before the call are included and those
    // removed by clearRequests() are not. Returns false when the time runs out first.
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [&] { return m_requests.size() >= count; });
}

size_t HttpFixture::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_connections;
}

bool HttpFixture::waitForConnections (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [&] { return m_connections >= count; });
}

void HttpFixture::clearRequests()
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // The connection count is left as it is, so a test that goes on to use waitForConnections()
    // must count from the old total.
    m_requests.clear();
}

void HttpFixture::stop()
{
    // Only the first call does the work, so an explicit stop() followed by the destructor is fine.
    if (m_stopping.exchange (true))
        return;

    if (m_wakePipe[1] >= 0)
    {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write (m_wakePipe[1], &c, 1);
    }
    {
        // Shutting down, not closing, makes a blocked read return while the descriptor stays owned
        // by its serve() thread. Taking the lock after m_stopping is set also means that no waiter
        // can test its condition, miss the change and then sleep through the notification below.
        const std::lock_guard<std::mutex> lock (m_lock);
        for (auto s : m_openSockets)
            ::shutdown (s, SHUT_RDWR);
    }
    m_changed.notify_all();

    // The accept thread is the one that adds connection threads, so it has to end before the list
    // is taken.
    if (m_acceptThread.joinable())
        m_acceptThread.join();

    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        // The joins happen outside the lock, because each connection needs m_lock in finish() and
        // would otherwise never end.
        threads.swap (m_connectionThreads);
    }
    for (auto& t : threads)
        t.join();

    if (m_listenSocket >= 0)
        ::close (m_listenSocket);
    m_listenSocket = -1;
}

int HttpFixture::closedPort()
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        socklen_t length = sizeof (address);
        ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
    }
    ::close (s); // bound but never listening: connections are refused
    return port;
}

//==============================================================================
void HttpFixture::acceptLoop()
{
    while (!m_stopping)
    {
        pollfd fds[2]{{m_listenSocket, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // The timeout of 100 ms bounds how long a stop can go unnoticed when there is no wake
        // pipe. Only the listening socket is polled in that case.
        if (::poll (fds, m_wakePipe[0] >= 0 ? 2 : 1, 100) <= 0)
            continue;
        if (m_stopping)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int s = ::accept4 (m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;

        // Held until the socket and its thread are both listed. The new thread takes the same lock
        // first, so it cannot remove its socket before it was added.
        const std::lock_guard<std::mutex> lock (m_lock);
        ++m_connections;
        m_openSockets.push_back (s);
        m_connectionThreads.emplace_back ([this, s] { serve (s); });
        m_changed.notify_all();
    }
}

HttpReply HttpFixture::replyFor (const juce::String& method, const juce::String& path) const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    const auto it = m_routes.find ({method.toUpperCase(), path});
    // Returns a copy, so a test may change the routes while a connection is still sending its
    // reply.
    return it != m_routes.end() ? it->second : m_defaultReply;
}

bool HttpFixture::waitUntilStoppedOrReleased (int timeoutMs, std::uint64_t generation) const
{
    std::unique_lock<std::mutex> lock (m_lock);
    auto done = [&] { return m_stopping.load() || m_releaseGeneration != generation; };
    // A negative time waits without limit. The result is false only when the time passed with
    // neither a stop nor a release.
    if (timeoutMs < 0)
        m_changed.wait (lock, done);
    else
        m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), done);
    return done();
}

void HttpFixture::serve (int s)
{
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        // Noted before any reading, so a release that comes while the request is still arriving
        // frees this connection too.
        generation = m_releaseGeneration;
    }

    auto finish = [this, s]
    {
        {
            // The socket leaves the list before it is closed; otherwise stop() could shut down a
            // descriptor number that the system has already given to something else. Each way out
            // of serve() goes through here exactly once.
            const std::lock_guard<std::mutex> lock (m_lock);
            m_openSockets.erase (std::remove (m_openSockets.begin(), m_openSockets.end(), s),
                                 m_openSockets.end());
        }
        ::close (s);
    };

    if (m_neverAnswer)
    {
        waitUntilStoppedOrReleased (-1, generation);
        finish();
        return;
    }

    std::string data;
    // Reads more bytes; false on end, error or stop.
    auto readMore = [&]() -> bool
    {
        while (!m_stopping)
        {
            pollfd fd{s, POLLIN, 0};
            // Short waits let the loop see m_stopping even when the client sends nothing.
            const int r = ::poll (&fd, 1, 100);
            if (r < 0)
                return false;
            if (r == 0)
                continue;
            char buffer[16384];
            const auto n = ::recv (s, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;
            data.append (buffer, (size_t)n);
            return true;
        }
        return false;
    };

    size_t headerEnd;
    while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
        if (data.size() > kMaxHeaderBytes || !readMore())
        {
            finish();
            return;
        }

    HttpRequest request;
    const auto head = juce::String::fromUTF8 (data.data(), (int)headerEnd);
    auto lines = juce::StringArray::fromLines (head);
    // An index past the end of a StringArray gives an empty string, so a short request line leaves
    // the later fields empty.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    request.path = request.target.upToFirstOccurrenceOf ("?", false, false);
    request.query = request.target.fromFirstOccurrenceOf ("?", false, false);
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].containsChar (':'))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // What came after the blank line is already the start of the body and stays in data.
    data.erase (0, headerEnd + 4);

    // A client that sends this header may hold its body back until the interim reply arrives.
    if (request.header ("Expect").equalsIgnoreCase ("100-continue"))
    {
        const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll (s, cont.data(), cont.size());
    }

    std::string body;
    bool complete = true;
    if (request.header ("Transfer-Encoding").containsIgnoreCase ("chunked"))
    {
        for (;;)
        {
            size_t lineEnd;
            while ((lineEnd = data.find ("\r\n")) == std::string::npos)
                if (!readMore())
                {
                    complete = false;
                    break;
                }
            if (!complete)
                break;
            // The size is hexadecimal, and strtoul stops at a chunk extension. For the chunk "5",
            // CRLF, "hello", CRLF, the size line is removed, 7 bytes are awaited, 5 go to the body
            // and all 7 leave data. The chunk of size 0 ends the body.
            const auto size = (size_t)std::strtoul (data.substr (0, lineEnd).c_str(), nullptr, 16);
            data.erase (0, lineEnd + 2);
            while (data.size() < size + 2 && complete)
                complete = body.size() + size <= kMaxBodyBytes && readMore();
            if (!complete)
                break;
            body.append (data, 0, size);
            data.erase (0, size + 2);
            if (size == 0)
                break;
        }
    }
    else
    {
        // No length counts as 0, so the body is empty. A negative one turns into a huge unsigned
        // number and fails the limit check.
        const auto length = (size_t)request.header ("Content-Length").getLargeIntValue();
        if (length > kMaxBodyBytes)
            complete = false;
        while (complete && data.size() < length)
            complete = readMore();
        if (complete)
            body = data.substr (0, length);
    }

    if (!complete)
    {
        finish();
        return;
    }

    request.body.append (body.data(), body.size());
    if (request.header ("Content-Type").startsWithIgnoreCase ("multipart/form-data"))
        request.parts = parseMultipart (request.body, request.header ("Content-Type"));

    // The reply is fixed before the request is recorded, so a test that wakes in waitForRequests()
    // and sets another reply affects only later requests.
    const auto reply = replyFor (request.method, request.path);
    {
        const std::lock_guard<std::mutex> lock (m_lock);
        m_requests.push_back (request);
    }
    m_changed.notify_all();

    if (reply.neverAnswer)
    {
        waitUntilStoppedOrReleased (-1, generation);
        finish();
        return;
    }
    // A release cuts the delay short and the reply goes out at once; only a stop drops it.
    if (reply.delayMs > 0 && waitUntilStoppedOrReleased (reply.delayMs, generation) && m_stopping)
    {
        finish();
        return;
    }

    juce::String response;
    response << "HTTP/1.1 " << reply.status << " "
             << (reply.reason.isNotEmpty() ? reply.reason : standardReason (reply.status))
             << "\r\n"
             // The framework's curl client drops the first header line of a reply (it takes it
             // for the status line), so a header that nobody reads goes first.
             << "Server: morlaine-test\r\n";
    for (const auto& key : reply.headers.getAllKeys())
        response << key << ": " << reply.headers[key] << "\r\n";
    // The body's end is given by its length, and each connection serves a single request.
    response << "Content-Length: " << (int)reply.body.getSize() << "\r\n"
             << "Connection: close\r\n\r\n";

    const auto headText = response.toStdString();
    if (sendAll (s, headText.data(), headText.size()) && !reply.body.isEmpty())
        sendAll (s, reply.body.getData(), reply.body.getSize());

    ::shutdown (s, SHUT_WR);
    // Let the client read the reply before the socket goes.
    char drain[256];
    // Waits at most about a second, 20 times 50 ms, for the client to close. Closing with unread
    // input could reset the connection and lose the reply.
    for (int i = 0; i < 20 && !m_stopping; ++i)
    {
        pollfd fd{s, POLLIN, 0};
        if (::poll (&fd, 1, 50) > 0 && ::recv (s, drain, sizeof (drain), 0) <= 0)
            break;
    }
    finish();
}

//==============================================================================
std::vector<HttpPart> HttpFixture::parseMultipart (const juce::MemoryBlock& body,
                                                   const juce::String& contentType)
{
    std::vector<HttpPart> parts;
    // Without a boundary the body cannot be split, and the result is empty.
    const auto boundary = headerParameter (contentType, "boundary");
    if (boundary.isEmpty())
        return parts;

    const std::string data (static_cast<const char*> (body.getData()), body.getSize());
    const std::string delimiter = "--" + boundary.toStdString();

    auto pos = data.find (delimiter);
    while (pos != std::string::npos)
    {
        // At the top of each round pos stands on a delimiter. With boundary b, "--b" and CRLF open
        // a part and "--b--" ends the list; anything else ends the parsing with the parts found so
        // far.
        pos += delimiter.size();
        if (data.compare (pos, 2, "--") == 0)
            break; // closing delimiter
        if (data.compare (pos, 2, "\r\n") != 0)
            break;
        pos += 2;

        const auto headersEnd = data.find ("\r\n\r\n", pos);
        if (headersEnd == std::string::npos)
            break;
        // The line break before the next delimiter belongs to the delimiter, not to the data, so
        // "hi", CRLF, "--b" yields the two bytes "hi". A part with no delimiter after it is left
        // out.
        const auto next = data.find ("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos)
            break;

        HttpPart part;
        const auto headerText = juce::String::fromUTF8 (data.data() + pos, (int)(headersEnd - pos));
        for (const auto& line : juce::StringArray::fromLines (headerText))
            if (line.containsChar (':'))
                part.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                  line.fromFirstOccurrenceOf (":", false, false).trim());
        const auto disposition = part.headers["Content-Disposition"];
        part.name = headerParameter (disposition, "name");
        part.fileName = headerParameter (disposition, "filename");
        part.contentType = part.headers["Content-Type"];
        part.data.append (data.data() + headersEnd + 4, next - (headersEnd + 4));
        parts.push_back (std::move (part));

        // Skips that line break, so that pos is on the delimiter again.
        pos = next + 2;
    }
    return parts;
}
} // namespace morlaine::test
