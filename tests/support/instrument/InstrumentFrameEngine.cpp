/*
 * Plays the instrument's end of a transfer protocol in which a header and then data packets are
 * each answered before the next one goes out. handleReport drives two state machines from the type
 * byte of the incoming report: one assembles a message from the application, the other advances a
 * transfer begun by sendMessage. Both send through emitLocked, which calls the link directly or
 * queues a job for the worker thread; that thread also runs the message handler. The shared state
 * is guarded by m_lock, which stays held during calls into the link, so a link must not call back
 * into the engine from them.
 */
#include "instrument/InstrumentFrameEngine.h"

#include "hid/HidFrame.h"

#include <chrono>
#include <cstring>

namespace instrument
{
namespace
{
juce::int64 nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from bringing queued jobs forward or
    // holding them back.
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

// The largest transfer the simulated instrument takes from the application.
constexpr std::uint32_t kMaxIncomingLength = 16u * 1024u * 1024u;
} // namespace

InstrumentFrameEngine::InstrumentFrameEngine (ReportLink& link) : m_link (link)
{
    // Started in the body, when the members are already initialised, because the new thread takes
    // m_lock and looks at m_jobs at once.
    m_thread = std::thread ([this] { worker(); });
}

InstrumentFrameEngine::~InstrumentFrameEngine()
{
    {
        // Setting the flag under the lock means the worker can't miss the notification between
        // testing m_quit and starting to wait. It tests m_quit before m_jobs, so jobs still queued
        // are dropped.
        const std::lock_guard<std::mutex> lock (m_lock);
        m_quit = true;
        m_jobsChanged.notify_all();
    }

    // Joined without the lock, which the worker needs to finish. A handler that is running delays
    // destruction until it returns, so the engine must not be destroyed from its own handler.
    m_thread.join();
}

void InstrumentFrameEngine::setKnobs (const Knobs& knobs)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    // Applies to reports handled or sent from now on; jobs already queued keep the due time they
    // were given.
    m_knobs = knobs;
}

InstrumentFrameEngine::Knobs InstrumentFrameEngine::getKnobs() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_knobs;
}

void InstrumentFrameEngine::setMessageHandler (MessageHandler handler)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_handler = std::move (handler);
}

//==============================================================================
void InstrumentFrameEngine::handleReport (const std::uint8_t* report, int length)
{
    // Longer input is accepted, but just the first kReadLength bytes are used; shorter input is
    // neither counted nor recorded.
    if (report == nullptr || length < HidFrame::kReadLength)
        return;

    const std::lock_guard<std::mutex> lock (m_lock);

    if (m_unplugged)
        return;

    ++m_reportsReceived;

    if (m_record)
        m_recorded.emplace_back (report, (size_t)HidFrame::kReadLength);

    // The report that reaches the limit is counted and recorded but not processed: with 3, the
    // third report pulls the cable and gets no answer. The unplug goes through the queue, so
    // delayed answers to earlier reports still leave first.
    if (m_knobs.unplugAfterReceived >= 0 && m_reportsReceived >= m_knobs.unplugAfterReceived)
    {
        m_unplugged = true;
        Job job;
        job.dueMs = nowMs();
        job.unplug = true;
        m_jobs.push_back (std::move (job));
        m_jobsChanged.notify_all();
        return;
    }

    // The comparison is strict, unlike the unplug test above: with 3, reports 1 to 3 are processed
    // and the fourth is the first to be ignored.
    if (m_knobs.silenceAfterReceived >= 0 && m_reportsReceived > m_knobs.silenceAfterReceived)
        return;

    const auto type = report[0];
    const auto command = report[1];
    const auto sequence = HidFrame::readU16 (report + 2);

    switch (type)
    {
    case HidFrame::kHeader:
    {
        if (m_knobs.neverAckHeader)
            return;

        const auto length32 = HidFrame::readU32 (report + 4);

        // Checked before the buffer is allocated, so a huge announced length can't exhaust memory.
        // Exactly 16777216 bytes is still accepted; one byte more is refused and leaves the
        // receive state as it was.
        if (length32 > kMaxIncomingLength)
        {
            HidFrame::buildAck (m_report, HidFrame::kError, command, 0);
            emitLocked (m_report);
            return;
        }

        // A header that arrives in the middle of a transfer restarts reception, and the partial
        // payload is discarded. A length of 0 also waits for one data packet, since a message is
        // completed in the kData case.
        m_receiving = true;
        m_recvCommand = command;
        m_recvLength = length32;
        m_recvCrc = HidFrame::readU16 (report + 8);
        m_recvPackets = 0;
        m_recvStored = 0;
        m_recvPayload.setSize (length32, true);
        HidFrame::buildAck (m_report, HidFrame::kHeaderAck, command, 0);
        emitLocked (m_report);
        return;
    }

    case HidFrame::kData:
    {
        if (!m_receiving)
            return;

        // Counted before the comparison with rejectDataPacket, so packets are numbered from 1 and
        // the knob's default of 0 matches none.
        ++m_recvPackets;
        // Clamped to what is still due, so padding in the last packet is not stored and the copy
        // can't run past the buffer. With a field of N bytes, a length of 2N + 1 takes three
        // packets, and the last stores one byte.
        const auto count =
            std::min (m_recvLength - m_recvStored, (std::uint32_t)HidFrame::kDataFieldLength);

        if (count > 0)
            std::memcpy (static_cast<std::uint8_t*> (m_recvPayload.getData()) + m_recvStored,
                         report + HidFrame::kDataFieldOffset, count);

        m_recvStored += count;

        if (m_knobs.rejectDataPacket == m_recvPackets)
        {
            // Ends the transfer, so further data packets are ignored until a new header arrives.
            m_receiving = false;
            HidFrame::buildAck (m_report, HidFrame::kError, command, sequence);
            emitLocked (m_report);
            return;
        }

        if (m_recvStored < m_recvLength)
        {
            const auto answer = (m_knobs.finalAckWithoutLast && m_recvPackets == 1)
                                    ? HidFrame::kFinalAck
                                    : HidFrame::kDataAck;
            HidFrame::buildAck (m_report, answer, command, sequence);
            emitLocked (m_report);
            return;
        }

        m_receiving = false;
        Message message;
        message.command = m_recvCommand;
        message.payload = juce::MemoryBlock (m_recvPayload);
        message.crcMatched =
            HidFrame::calcCRC16 (static_cast<const std::uint8_t*> (m_recvPayload.getData()),
                                 m_recvLength) == m_recvCrc;

        // A refused message is still put in m_received, with crcMatched telling why or not, but it
        // does not reach the handler. Refusal also takes precedence over dataAckForLast.
        const bool accept = message.crcMatched && !m_knobs.rejectLastPacket;
        const auto answer =
            !accept ? HidFrame::kError
                    : (m_knobs.dataAckForLast ? HidFrame::kDataAck : HidFrame::kFinalAck);
        HidFrame::buildAck (m_report, answer, command, sequence);
        emitLocked (m_report);

        m_received.push_back (message);
        ++m_numReceivedMessages;
        m_changed.notify_all();

        if (accept && m_handler)
        {
            // Queued after the answer, and the queue runs in order, so with a reply delay the
            // handler still starts after the delayed answer has gone out, although its own due
            // time is earlier.
            Job job;
            job.dueMs = nowMs();
            job.message = std::move (message);
            m_jobs.push_back (std::move (job));
            m_jobsChanged.notify_all();
        }
        return;
    }

    case HidFrame::kHeaderAck:
        // The phase test makes repeated header acks harmless: just the first one triggers a data
        // packet.
        if (m_sendPhase == SendPhase::kAwaitHeaderAck)
        {
            m_sendPhase = SendPhase::kAwaitDataAck;
            sendNextDataLocked();
        }
        return;

    case HidFrame::kDataAck:
    case HidFrame::kFinalAck:
    case HidFrame::kError:
    {
        if (m_sendPhase != SendPhase::kAwaitDataAck)
            return;

        // m_sendOffset was advanced when the packet went out, so this asks whether the packet
        // being answered was the last. An empty payload counts as last after its single empty
        // packet.
        const bool lastSent = m_sendOffset >= m_sendPayload.getSize();

        if (type == HidFrame::kError)
        {
            m_sendPhase = SendPhase::kIdle;
            m_sendOutcome = SendOutcome::kRejected;
            m_changed.notify_all();
        }
        else if (type == HidFrame::kDataAck && !lastSent)
        {
            sendNextDataLocked();
        }
        else if (type == HidFrame::kFinalAck && lastSent)
        {
            // Success needs a final ack after the last packet. A final ack that comes early, or a
            // plain data ack for the last packet, matches no branch and leaves the outcome
            // pending.
            m_sendPhase = SendPhase::kIdle;
            m_sendOutcome = SendOutcome::kAccepted;
            m_changed.notify_all();
        }
        return;
    }

    default:
        return;
    }
}

// Sends the next slice and moves the offset past it. Sequence numbers start at 1, because
// sendMessage sets the counter to 0 and it is raised before use. The caller must hold m_lock.
void InstrumentFrameEngine::sendNextDataLocked()
{
    const auto size = (std::uint32_t)m_sendPayload.getSize();
    const auto count = std::min (size - m_sendOffset, (std::uint32_t)HidFrame::kDataFieldLength);
    ++m_sendSequence;
    HidFrame::buildData (m_report, m_sendCommand, m_sendSequence,
                         static_cast<const std::uint8_t*> (m_sendPayload.getData()) + m_sendOffset,
                         (int)count);
    m_sendOffset += count;
    emitLocked (m_report);
}

void InstrumentFrameEngine::sendMessage (std::uint8_t command, const juce::MemoryBlock& payload)
{
    const std::lock_guard<std::mutex> lock (m_lock);

    if (m_sendPhase != SendPhase::kIdle)
        m_sendOutcome = SendOutcome::kAborted;

    m_sendCommand = command;
    if (payload.getSize() > 0)
        m_sendPayload = payload;
    else
        m_sendPayload.reset();
    m_sendOffset = 0;
    m_sendSequence = 0;
    m_sendOutcome = SendOutcome::kPending;
    m_sendPhase = SendPhase::kAwaitHeaderAck;

    auto crc = HidFrame::calcCRC16 (static_cast<const std::uint8_t*> (payload.getData()),
                                    (std::uint32_t)payload.getSize());

    // XOR with a nonzero constant changes any value, so the announced CRC can't match by chance:
    // 0x1234 becomes 0x486E.
    if (m_knobs.wrongCrc)
        crc = (std::uint16_t) (crc ^ 0x5A5A);

    // The header has a buffer of its own because m_report is overwritten by later answers, while
    // resendHeaderIfUnanswered may need these bytes again.
    HidFrame::buildHeader (m_sendHeader, command, (std::uint32_t)payload.getSize(), crc);
    emitLocked (m_sendHeader);
}

InstrumentFrameEngine::SendOutcome InstrumentFrameEngine::waitForSendCompleted (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    // On timeout the result is kPending. That also happens when the engine is silent or unplugged,
    // as the transfer then gets no answer, unless reset() aborts it.
    m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                        [this] { return m_sendOutcome != SendOutcome::kPending; });
    return m_sendOutcome;
}

InstrumentFrameEngine::SendOutcome InstrumentFrameEngine::getSendOutcome() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_sendOutcome;
}

bool InstrumentFrameEngine::isAwaitingHeaderAck() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_sendPhase == SendPhase::kAwaitHeaderAck;
}

bool InstrumentFrameEngine::resendHeaderIfUnanswered()
{
    const std::lock_guard<std::mutex> lock (m_lock);

    if (m_sendPhase != SendPhase::kAwaitHeaderAck)
        return false;

    emitLocked (m_sendHeader);
    return true;
}

//==============================================================================
void InstrumentFrameEngine::emitLocked (const std::uint8_t* report)
{
    if (m_knobs.silent || m_unplugged)
        return;

    // Each copy is counted separately, and values below 1 still send once. With repeatEachReport
    // at 3, one answer raises m_reportsSent by 3.
    for (int i = 0; i < std::max (1, m_knobs.repeatEachReport); ++i)
    {
        ++m_reportsSent;

        // The report that would exceed the limit is counted but not sent: with 2, two reports go
        // out and the third attempt unplugs instead.
        if (m_knobs.unplugAfterSent >= 0 && m_reportsSent > m_knobs.unplugAfterSent)
        {
            m_unplugged = true;
            Job job;
            job.dueMs = nowMs() + std::max (0, m_knobs.replyDelayMs);
            job.unplug = true;
            m_jobs.push_back (std::move (job));
            m_jobsChanged.notify_all();
            return;
        }

        // A direct send is allowed just when nothing is queued; otherwise this report would
        // overtake older delayed ones.
        if (m_knobs.replyDelayMs <= 0 && m_jobs.empty())
        {
            m_link.sendReport (report);
            continue;
        }

        Job job;
        job.dueMs = nowMs() + std::max (0, m_knobs.replyDelayMs);
        // The bytes are copied, since callers reuse m_report for the next answer before the job
        // runs.
        job.report.assign (report, report + HidFrame::kReadLength);
        m_jobs.push_back (std::move (job));
        m_jobsChanged.notify_all();
    }
}

void InstrumentFrameEngine::worker()
{
    std::unique_lock<std::mutex> lock (m_lock);

    for (;;)
    {
        if (m_quit)
            return;

        if (m_jobs.empty())
        {
            m_jobsChanged.wait (lock);
            continue;
        }

        // Only the front job is examined, so order wins over due time: a job queued later with a
        // shorter delay waits for those before it.
        const auto due = m_jobs.front().dueMs;
        const auto now = nowMs();

        if (due > now)
        {
            // The loop starts over after the wait instead of sending, because reset() may have
            // emptied the queue meanwhile. A job due at 1050 seen at 1000 waits up to 50 ms.
            m_jobsChanged.wait_for (lock, std::chrono::milliseconds (due - now));
            continue;
        }

        Job job = std::move (m_jobs.front());
        m_jobs.pop_front();

        if (job.unplug)
        {
            m_link.unplug();
        }
        else if (!job.report.empty())
        {
            m_link.sendReport (job.report.data());
        }
        else
        {
            // Copied under the lock and called without it, so the handler may call sendMessage or
            // wait for the outcome, and setMessageHandler can replace m_handler during the call.
            auto handler = m_handler;
            lock.unlock();

            if (handler)
                handler (job.message);

            lock.lock();
        }
    }
}

//==============================================================================
std::vector<InstrumentFrameEngine::Message> InstrumentFrameEngine::takeReceived()
{
    const std::lock_guard<std::mutex> lock (m_lock);
    std::vector<Message> result;
    result.swap (m_received);
    return result;
}

bool InstrumentFrameEngine::waitForReceived (int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock (m_lock);
    // Counts messages not yet removed by takeReceived, including those refused for a bad CRC or by
    // rejectLastPacket.
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this, count] { return (int)m_received.size() >= count; });
}

int InstrumentFrameEngine::getNumReportsReceived() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_reportsReceived;
}

int InstrumentFrameEngine::getNumReportsSent() const
{
    const std::lock_guard<std::mutex> lock (m_lock);
    return m_reportsSent;
}

void InstrumentFrameEngine::setRecordReports (bool shouldRecord)
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_record = shouldRecord;
}

std::vector<juce::MemoryBlock> InstrumentFrameEngine::takeRecordedReports()
{
    const std::lock_guard<std::mutex> lock (m_lock);
    std::vector<juce::MemoryBlock> result;
    result.swap (m_recorded);
    return result;
}

// Also drops queued reports, unplugs and handler calls, and restarts both counters, so the limits
// in the knobs count afresh. Knobs, handler, received messages and recorded reports survive.
// Waiters are woken to see kAborted.
void InstrumentFrameEngine::reset()
{
    const std::lock_guard<std::mutex> lock (m_lock);
    m_receiving = false;

    if (m_sendPhase != SendPhase::kIdle)
        m_sendOutcome = SendOutcome::kAborted;

    m_sendPhase = SendPhase::kIdle;
    m_unplugged = false;
    m_jobs.clear();
    m_reportsReceived = 0;
    m_reportsSent = 0;
    m_changed.notify_all();
}
} // namespace instrument
