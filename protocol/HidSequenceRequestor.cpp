#include "protocol/HidSequenceRequestor.h"

#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

#include <algorithm>

namespace
{
juce::int64 nowMs()
{
    return static_cast<juce::int64> (juce::Time::getMillisecondCounterHiRes());
}

// Copies a block; an empty one is not copy-assigned, since the framework's assignment then hands
// a null pointer to memcpy.
void copyBlock (juce::MemoryBlock& destination, const juce::MemoryBlock& source)
{
    if (source.isEmpty())
        destination.reset();
    else
        destination = source;
}

// Serial 5 with command 0x21 gives 0x521; word >> 8 returns the 5 and the low byte the 0x21.
constexpr juce::uint32 pack (juce::uint32 serial, unsigned char cmd) noexcept
{
    return ((serial & 0xFFFFFFu) << 8) | cmd;
}
} // namespace

HidSequenceRequestor::HidSequenceRequestor (SendFunction send, TimeoutFunction exchangeTimedOut,
                                            Timing timing)
    : juce::Thread ("HidSequenceRequestor"), m_send (std::move (send)),
      m_exchangeTimedOut (std::move (exchangeTimedOut)), m_timing (timing)
{
    m_lastActivityMs = nowMs();
    m_queue.reserve (kMaxQueuedRequests);
}

HidSequenceRequestor::~HidSequenceRequestor()
{
    stop();
}

void HidSequenceRequestor::stop()
{
    if (!isThreadRunning())
        return;

    signalThreadShouldExit();
    notify();

    if (waitForThreadToExit (m_timing.stopWaitMs))
        return;

    infra::ZnqLog::assertion ("void HidSequenceRequestor::stop()", 1);
    infra::ThreadTools::waitForOverdueThread (*this, m_timing.stopWaitMs,
                                              "HidSequenceRequestor::stop");
}

//==============================================================================
bool HidSequenceRequestor::queueRequest (unsigned char cmd, juce::MemoryBlock& payload,
                                         int priority)
{
    const juce::ScopedLock sl (m_slotLock);

    if (static_cast<int> (m_queue.size()) >= kMaxQueuedRequests)
        return false;

    // Behind every request of the same or a higher priority, ahead of the lower ones.
    auto at = std::find_if (m_queue.begin(), m_queue.end(),
                            [priority] (const Queued& q) { return q.priority < priority; });
    Queued entry;
    entry.cmd = cmd;
    copyBlock (entry.payload, payload);
    entry.priority = priority;
    m_queue.insert (at, std::move (entry));

    notify();
    return true;
}

bool HidSequenceRequestor::hasWaitingCommand() const
{
    return !m_queue.empty() || m_reservedCommand != kNoSequenceCommand;
}

//==============================================================================
bool HidSequenceRequestor::setReservation (unsigned char cmd, juce::MemoryBlock& payload,
                                           int priority)
{
    const juce::ScopedLock sl (m_slotLock);

    // The command test is needed because an empty slot has priority 0, which would otherwise
    // refuse a priority 0 request.
    if (m_reservedCommand != kNoSequenceCommand && m_reservedPriority >= priority)
        return false;

    m_reservedCommand = cmd;
    copyBlock (m_reservedPayload, payload);
    m_reservedPriority = priority;

    // Wake the pacer: its pause then starts now rather than at its next look at the slot.
    notify();
    return true;
}

std::vector<unsigned char> HidSequenceRequestor::clearReservation()
{
    std::vector<unsigned char> dropped;
    const juce::ScopedLock sl (m_slotLock);

    for (const auto& q : m_queue)
        dropped.push_back (q.cmd);

    m_queue.clear();
    m_reservedCommand = kNoSequenceCommand;
    m_reservedPayload.reset();
    m_reservedPriority = 0;
    return dropped;
}

bool HidSequenceRequestor::clearReservationOf (unsigned char cmd)
{
    const juce::ScopedLock sl (m_slotLock);

    if (cmd == kNoSequenceCommand || m_reservedCommand != cmd)
        return false;

    m_reservedCommand = kNoSequenceCommand;
    m_reservedPayload.reset();
    m_reservedPriority = 0;
    return true;
}

bool HidSequenceRequestor::requestWithoutReservation (unsigned char cmd, juce::MemoryBlock& payload)
{
    // A single load keeps the serial matched to the command tested below.
    const auto word = m_inFlightCommand.load();

    if ((word & 0xFFu) == kNoSequenceCommand)
        return false;

    noteActivity();
    return m_send (cmd, payload, word >> 8);
}

unsigned char HidSequenceRequestor::getReservedCommand() const
{
    const juce::ScopedLock sl (m_slotLock);
    return m_queue.empty() ? m_reservedCommand : m_queue.front().cmd;
}

int HidSequenceRequestor::getReservedPriority() const
{
    const juce::ScopedLock sl (m_slotLock);
    return m_queue.empty() ? m_reservedPriority : m_queue.front().priority;
}

int HidSequenceRequestor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (m_slotLock);
    return static_cast<int> (m_queue.size());
}

bool HidSequenceRequestor::isPending (unsigned char cmd) const
{
    const juce::ScopedLock sl (m_slotLock);

    for (const auto& q : m_queue)
        if (q.cmd == cmd)
            return true;

    return m_reservedCommand == cmd || getInFlightCommand() == cmd;
}

//==============================================================================
bool HidSequenceRequestor::endExchange (juce::uint32 serial)
{
    auto word = m_inFlightCommand.load();

    while ((word & 0xFFu) != kNoSequenceCommand && (word >> 8) == (serial & 0xFFFFFFu))
    {
        // A failed exchange reloads word, so the loop condition checks the serial again. Of
        // several callers ending one serial, only one gets true.
        if (m_inFlightCommand.compare_exchange_weak (word, pack (serial, kNoSequenceCommand)))
        {
            notify();
            return true;
        }
    }

    return false;
}

void HidSequenceRequestor::freeLink()
{
    auto word = m_inFlightCommand.load();

    while (!m_inFlightCommand.compare_exchange_weak (word, pack (word >> 8, kNoSequenceCommand)))
    {
    }

    notify();
}

void HidSequenceRequestor::noteActivity() noexcept
{
    m_lastActivityMs = nowMs();
}

//==============================================================================
bool HidSequenceRequestor::waitUntil (juce::int64 deadlineMs)
{
    for (;;)
    {
        if (threadShouldExit())
            return false;

        const auto left = deadlineMs - nowMs();

        if (left <= 0)
            return true;

        // notify() can end this early, for instance from setReservation, so the loop works out the
        // remaining time again.
        wait (static_cast<int> (left));
    }
}

void HidSequenceRequestor::run()
{
    while (!threadShouldExit())
    {
        bool waiting = false;

        {
            const juce::ScopedLock sl (m_slotLock);
            waiting = hasWaitingCommand();
        }

        if (isLinkFree() && waiting)
        {
            // The pause starts when the link is seen free, so a command never leaves sooner than
            // the pacing length after the link became free.
            if (!waitUntil (nowMs() + m_timing.pacingMs))
                return;

            unsigned char cmd = kNoSequenceCommand;
            juce::MemoryBlock payload;
            juce::uint32 serial = 0;

            {
                const juce::ScopedLock sl (m_slotLock);

                if (hasWaitingCommand() && isLinkFree())
                {
                    // The user's requests go before every poll.
                    if (!m_queue.empty())
                    {
                        cmd = m_queue.front().cmd;
                        copyBlock (payload, m_queue.front().payload);
                        m_queue.erase (m_queue.begin());
                    }
                    else
                    {
                        cmd = m_reservedCommand;
                        copyBlock (payload, m_reservedPayload);
                        m_reservedCommand = kNoSequenceCommand;
                        m_reservedPayload.reset();
                        m_reservedPriority = 0;
                    }

                    serial = m_lastSerial = (m_lastSerial + 1) & 0xFFFFFFu;

                    if (serial == 0)
                        serial = m_lastSerial = 1;

                    m_inFlightCommand = pack (serial, cmd);
                }
            }

            if (cmd != kNoSequenceCommand)
            {
                noteActivity();

                if (m_send (cmd, payload, serial))
                    sendActionMessage ("SendRequest");
            }

            continue;
        }

        const auto word = m_inFlightCommand.load();

        if ((word & 0xFFu) != kNoSequenceCommand && m_timing.exchangeTimeoutMs > 0 &&
            nowMs() - m_lastActivityMs.load() >= m_timing.exchangeTimeoutMs &&
            m_timedOutSerial.load() != (word >> 8))
        {
            m_timedOutSerial = word >> 8;
            m_exchangeTimedOut (word >> 8, static_cast<unsigned char> (word & 0xFFu));
        }

        // Nothing reserved and nothing in flight: nothing to send and no exchange to watch. A new
        // reservation and the end of an exchange wake the pacer, so an idle pacer does not look
        // every poll period; it only checks its exit flag now and then.
        const bool idle =
            (word & 0xFFu) == kNoSequenceCommand && getReservedCommand() == kNoSequenceCommand;
        wait (idle ? kIdleWaitMs : m_timing.pollMs);
    }
}
