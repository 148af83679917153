// OnlineServiceSim: a small HTTP/1.1 server on 127.0.0.1 that plays the three outside services.
//
// - Identity: GET <prefix>/accounts.login?apiKey=..&loginID=..&password=.. answers {"UID": ..}
//   for an account given on the command line and {"errorCode": 403042, ..} otherwise (also when
//   an API key is required and differs).
// - Announcements: GET /top-messages, /fw-release-info, /mgr-release-info, /url-information
//   answer the document of that name from the announcements file (re-read on every request, so
//   edits show at once); 404 when the file or the document is missing, 500 when the file is not
//   JSON.
// - Log collection: POST /api/log/v1/log_morlaine answers 200 and keeps the body in the log
//   folder when one is given; 401 when a user and password are required and the request's Basic
//   authorization differs.
//
// One thread accepts, one thread serves each connection (10 s receive limit, requests up to
// 8 MiB). Each request is reported on standard output by method, path (never the query, which
// holds passwords) and status. stop() closes the listening socket and joins every thread.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class OnlineServiceSim
{
public:
    struct Account
    {
        juce::String password;
        juce::String uid;
    };

    struct Settings
    {
        int port = 0; // 0: any free port
        std::map<juce::String, Account> accounts; // by login id
        juce::String apiKey;                      // empty: any key
        juce::File announcements;
        juce::File logFolder;
        juce::String logUser, logPassword; // empty: no authorization needed
    };

    explicit OnlineServiceSim (Settings settings);
    ~OnlineServiceSim();

    bool start();
    void stop();
    int port() const noexcept { return m_port; }

    // The reply to one request (exposed for a self-test).
    struct Reply
    {
        int status = 200;
        juce::String body;
    };
    Reply handle (const juce::String& method, const juce::String& target,
                  const juce::StringPairArray& headers, const juce::MemoryBlock& body);

private:
    void acceptLoop();
    void serve (int socket);

    Settings m_settings;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::vector<std::thread> m_connections;
    std::atomic<int> m_savedLogs{0};
};
