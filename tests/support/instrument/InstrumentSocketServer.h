// The instrument's end of the socket bridge: listens on a Unix SOCK_SEQPACKET socket at a path,
// takes one client (the application's socket backend) at a time, hands every datagram from it to
// an InstrumentFrameEngine and sends the engine's reports back as datagrams of 1024 bytes.
//
// The socket file is made readable and writable by its owner only, and a client running as
// another user is refused (SO_PEERCRED). unplug() drops the current client (the application sees
// the instrument removed; it reconnects after its retry period unless accepting is turned off).
//
// Threads: the server's own thread accepts and reads; sendReport and unplug from any thread
// (also from inside the engine, on the server's thread).
#pragma once

#include "instrument/InstrumentFrameEngine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace instrument
{
class InstrumentSocketServer : public ReportLink
{
public:
    // Binds and listens at the path (an old socket file there is replaced). isListening() tells
    // whether that worked.
    explicit InstrumentSocketServer (const juce::String& socketPath);
    ~InstrumentSocketServer() override;

    bool isListening() const noexcept { return m_listenFd >= 0; }
    const juce::String& getPath() const noexcept { return m_path; }

    // Starts serving the engine (call once).
    void start (InstrumentFrameEngine& engine);
    void stop();

    // While false, new clients are closed at once after connecting (a client sees a connection
    // that ends at once; to make the instrument absent, destroy the server instead).
    void setAccepting (bool accept);
    bool waitForClient (int timeoutMs);
    bool hasClient() const;
    int getNumClientsAccepted() const noexcept { return m_accepted.load(); }

    void sendReport (const std::uint8_t* report) override;
    // One datagram of any length (for tests of malformed peers).
    void sendRaw (const std::uint8_t* data, int length);
    void unplug() override;

private:
    void serve();
    void dropClientLocked();

    juce::String m_path;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_clientFd = -1;
    bool m_accepting = true;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_accepted{0};
    InstrumentFrameEngine* m_engine = nullptr;
    std::thread m_thread;
};
} // namespace instrument
