// The instrument's side of the HID transfer frame, for tests, benchmarks and the instrument
// simulator: receives transfers from the application (answering 0xA8, 0xA9 and 0xAE / 0xAF) and
// sends transfers of its own (header, data packets, waiting for the application's answers).
//
// It talks to the application through a ReportLink: SimDeviceLink (a device of the simulated bus,
// in-process) or InstrumentSocketServer (the socket bridge, for another process). With no delay
// set, every answer is sent at once from inside handleReport, on the thread that delivered the
// application's report; with a delay, answers go out from the engine's own timer thread.
//
// Knobs for tests: reply delay, silence, answering 0xAF, a wrong CRC on its own transfers,
// repeated identical reports, an unplug in the middle of a transfer, and unsolicited transfers
// (sendMessage at any time).
//
// Threads: every operation from any thread; the engine's state is under one lock, which is never
// held while the message handler runs. The message handler runs on the engine's worker thread, so
// it may block and may call sendMessage / waitForSendCompleted.
#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace instrument
{
//==============================================================================
// Where the engine's reports go.
class ReportLink
{
public:
    virtual ~ReportLink() = default;
    // Sends one 1024-byte report to the application.
    virtual void sendReport (const std::uint8_t* report) = 0;
    // Takes the instrument away (the cable is pulled).
    virtual void unplug() {}
};

//==============================================================================
class InstrumentFrameEngine
{
public:
    struct Knobs
    {
        // Before every report the engine sends.
        int replyDelayMs = 0;
        // Never send anything.
        bool silent = false;
        // Ignore the application's headers.
        bool neverAckHeader = false;
        // Answer this data packet (1-based) of every incoming transfer with 0xAF.
        int rejectDataPacket = 0;
        // Answer the last data packet with 0xAF although the CRC matches.
        bool rejectLastPacket = false;
        // Own transfers announce a wrong CRC.
        bool wrongCrc = false;
        // Send every report this many times (identical copies).
        int repeatEachReport = 1;
        // Unplug (and stay silent) on this many-th report from the application.
        int unplugAfterReceived = -1;
        // Unplug (and stay silent) after sending this many reports.
        int unplugAfterSent = -1;
        // Answer the first data packet with 0xAE even when more follows.
        bool finalAckWithoutLast = false;
        // Answer the last data packet with 0xA9 instead of 0xAE.
        bool dataAckForLast = false;
        // Answer nothing from this many received reports on.
        int silenceAfterReceived = -1;
    };

    struct Message
    {
        std::uint8_t command = 0;
        juce::MemoryBlock payload;
        bool crcMatched = false;
    };

    // The application's final answer to one of the engine's transfers.
    enum class SendOutcome
    {
        kPending,
        kAccepted, // 0xAE
        kRejected, // 0xAF
        kAborted   // replaced by another transfer, or the link went away
    };

    explicit InstrumentFrameEngine (ReportLink& link);
    ~InstrumentFrameEngine();

    void setKnobs (const Knobs& knobs);
    Knobs getKnobs() const;

    // Called with every complete message from the application (after the engine answered it),
    // on the engine's worker thread.
    using MessageHandler = std::function<void (const Message&)>;
    void setMessageHandler (MessageHandler handler);

    //==============================================================================
    // A report from the application (1024 bytes).
    void handleReport (const std::uint8_t* report, int length);

    // Starts sending a message to the application; a transfer already running is aborted.
    void sendMessage (std::uint8_t command, const juce::MemoryBlock& payload);
    // Waits for the application's final answer to the last sendMessage.
    SendOutcome waitForSendCompleted (int timeoutMs);
    SendOutcome getSendOutcome() const;
    // True while the engine's last header has not been answered with 0xA8.
    bool isAwaitingHeaderAck() const;
    // Sends the last header again if it is still unanswered (checked and sent under one lock).
    bool resendHeaderIfUnanswered();

    // Messages received so far (taken out).
    std::vector<Message> takeReceived();
    bool waitForReceived (int count, int timeoutMs);

    // Counters.
    int getNumReportsReceived() const;
    int getNumReportsSent() const;
    // Every report the engine received, in order (kept when recording is on).
    void setRecordReports (bool shouldRecord);
    std::vector<juce::MemoryBlock> takeRecordedReports();

    // Forgets any transfer in progress in both directions (after an unplug or a re-plug).
    void reset();

private:
    void emitLocked (const std::uint8_t* report);
    void sendNextDataLocked();
    void worker();

    ReportLink& m_link;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;     // waiters for messages and outcomes
    std::condition_variable m_jobsChanged; // the worker
    Knobs m_knobs;
    MessageHandler m_handler;
    bool m_unplugged = false;

    // Receiving from the application.
    bool m_receiving = false;
    std::uint8_t m_recvCommand = 0;
    std::uint32_t m_recvLength = 0;
    std::uint16_t m_recvCrc = 0;
    int m_recvPackets = 0;
    juce::MemoryBlock m_recvPayload;
    std::uint32_t m_recvStored = 0;
    std::vector<Message> m_received;
    int m_numReceivedMessages = 0;

    // Sending to the application.
    enum class SendPhase
    {
        kIdle,
        kAwaitHeaderAck,
        kAwaitDataAck
    } m_sendPhase = SendPhase::kIdle;
    std::uint8_t m_sendCommand = 0;
    juce::MemoryBlock m_sendPayload;
    std::uint8_t m_sendHeader[1024]{};
    std::uint32_t m_sendOffset = 0;
    std::uint16_t m_sendSequence = 0;
    SendOutcome m_sendOutcome = SendOutcome::kPending;

    int m_reportsReceived = 0;
    int m_reportsSent = 0;
    bool m_record = false;
    std::vector<juce::MemoryBlock> m_recorded;

    // The worker: delayed reports and handler calls, in order.
    struct Job
    {
        juce::int64 dueMs = 0;
        std::vector<std::uint8_t> report; // empty: a handler call
        bool unplug = false;
        Message message;
    };
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
    std::uint8_t m_report[1024]{};
};

} // namespace instrument
