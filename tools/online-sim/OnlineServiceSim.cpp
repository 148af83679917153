#include "tools/online-sim/OnlineServiceSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace
{
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 8 * 1024 * 1024;

juce::String reasonFor (int status)
{
    switch (status)
    {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Internal Server Error";
    }
}

bool sendAll (int s, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::send (s, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

juce::String queryValue (const juce::String& query, const juce::String& name)
{
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
        if (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)) == name)
            return juce::URL::removeEscapeChars (
                pair.fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' '));
    return {};
}

juce::var readJsonFile (const juce::File& file, bool& exists)
{
    exists = file.existsAsFile();
    if (!exists || file.getSize() > (juce::int64)kMaxBody)
        return {};
    juce::var result;
    if (juce::JSON::parse (file.loadFileAsString(), result).failed())
        return {};
    return result;
}
} // namespace

OnlineServiceSim::OnlineServiceSim (Settings settings) : m_settings (std::move (settings)) {}

OnlineServiceSim::~OnlineServiceSim()
{
    stop();
}

bool OnlineServiceSim::start()
{
    m_listen = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    const int one = 1;
    ::setsockopt (m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t)m_settings.port);
    if (::bind (m_listen, (sockaddr*)&address, sizeof (address)) != 0 || ::listen (m_listen, 16) != 0)
        return false;
    socklen_t length = sizeof (address);
    ::getsockname (m_listen, (sockaddr*)&address, &length);
    m_port = ntohs (address.sin_port);
    m_acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void OnlineServiceSim::stop()
{
    m_stopping = true;
    if (m_listen >= 0)
    {
        ::shutdown (m_listen, SHUT_RDWR);
        ::close (m_listen);
        m_listen = -1;
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        connections.swap (m_connections);
    }
    for (auto& t : connections)
        t.join();
}

void OnlineServiceSim::acceptLoop()
{
    while (!m_stopping)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll (&p, 1, 200) <= 0)
            continue;
        const int s = ::accept4 (m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        timeval limit{10, 0};
        ::setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        const std::lock_guard<std::mutex> guard (m_lock);
        m_connections.emplace_back ([this, s] { serve (s); });
    }
}

void OnlineServiceSim::serve (int s)
{
    std::string data;
    char buffer[16384];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find ("\r\n\r\n")) == std::string::npos && data.size() < kMaxHead)
    {
        const auto n = ::recv (s, buffer, sizeof (buffer), 0);
        if (n <= 0)
        {
            ::close (s);
            return;
        }
        data.append (buffer, (size_t)n);
    }
    if (headEnd == std::string::npos)
    {
        ::close (s);
        return;
    }

    const auto head = juce::String::fromUTF8 (data.data(), (int)headEnd);
    const auto lines = juce::StringArray::fromLines (head);
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    juce::StringPairArray headers (false);
    for (int i = 1; i < lines.size(); ++i)
        headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    const auto length = (size_t)juce::jmax ((juce::int64)0, headers["Content-Length"].getLargeIntValue());
    Reply reply;
    juce::MemoryBlock body;
    if (length > kMaxBody)
    {
        reply = {413, "{}"};
    }
    else
    {
        if (headers["Expect"].equalsIgnoreCase ("100-continue"))
        {
            const char* go = "HTTP/1.1 100 Continue\r\n\r\n";
            sendAll (s, go, strlen (go));
        }
        std::string rest = data.substr (headEnd + 4);
        while (rest.size() < length)
        {
            const auto n = ::recv (s, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            rest.append (buffer, (size_t)n);
        }
        body.append (rest.data(), juce::jmin (rest.size(), length));
        reply = requestLine.size() >= 2
                    ? handle (requestLine[0], requestLine[1], headers, body)
                    : Reply{400, "{}"};
    }

    const auto bodyText = reply.body.toStdString();
    const auto answer = "HTTP/1.1 " + juce::String (reply.status) + " " + reasonFor (reply.status) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        juce::String ((int)bodyText.size()) + "\r\nConnection: close\r\n\r\n";
    sendAll (s, answer.toRawUTF8(), answer.getNumBytesAsUTF8());
    sendAll (s, bodyText.data(), bodyText.size());
    ::shutdown (s, SHUT_WR);
    ::close (s);

    std::printf ("%s %s -> %d\n", requestLine[0].toRawUTF8(),
                 requestLine[1].upToFirstOccurrenceOf ("?", false, false).toRawUTF8(), reply.status);
    std::fflush (stdout);
}

OnlineServiceSim::Reply OnlineServiceSim::handle (const juce::String& method,
                                                  const juce::String& target,
                                                  const juce::StringPairArray& headers,
                                                  const juce::MemoryBlock& body)
{
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);
    const auto query = target.fromFirstOccurrenceOf ("?", false, false);

    if (path.endsWith ("/accounts.login"))
    {
        if (method != "GET")
            return {405, "{}"};
        const auto key = queryValue (query, "apiKey");
        const auto login = queryValue (query, "loginID");
        const auto password = queryValue (query, "password");
        const auto found = m_settings.accounts.find (login);
        if ((m_settings.apiKey.isNotEmpty() && key != m_settings.apiKey) ||
            found == m_settings.accounts.end() || found->second.password != password)
            return {200, R"({"errorCode": 403042, "errorMessage": "Invalid LoginID"})"};
        juce::DynamicObject::Ptr reply (new juce::DynamicObject());
        reply->setProperty ("UID", found->second.uid);
        return {200, juce::JSON::toString (juce::var (reply.get()), true)};
    }

    for (const char* document : {"top-messages", "fw-release-info", "mgr-release-info", "url-information"})
    {
        if (path != juce::String ("/") + document)
            continue;
        if (method != "GET")
            return {405, "{}"};
        bool exists = false;
        const auto all = readJsonFile (m_settings.announcements, exists);
        if (!exists)
            return {404, "{}"};
        if (!all.isObject())
            return {500, "{}"};
        const auto value = all[document];
        if (value.isVoid())
            return {404, "{}"};
        return {200, juce::JSON::toString (value, true)};
    }

    if (path == "/api/log/v1/log_morlaine")
    {
        if (method != "POST")
            return {405, "{}"};
        if (m_settings.logPassword.isNotEmpty())
        {
            const auto expected =
                "Basic " + juce::Base64::toBase64 (m_settings.logUser + ":" + m_settings.logPassword);
            if (headers["Authorization"] != expected)
                return {401, "{}"};
        }
        if (m_settings.logFolder != juce::File())
        {
            m_settings.logFolder.createDirectory();
            m_settings.logFolder.getChildFile ("upload-" + juce::String (++m_savedLogs) + ".txt")
                .replaceWithData (body.getData(), body.getSize());
        }
        return {200, "{}"};
    }

    return {404, "{}"};
}
