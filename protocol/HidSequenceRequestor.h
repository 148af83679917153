// The request pacer of the protocol engine: one prioritised reservation slot and the marker of the
// exchange in flight.
//
// Requests compete for the slot by priority (0 lowest .. 4 highest): a new request displaces a
// reservation of lower priority and is dropped when the slot holds one of equal or higher
// priority. The pacer's thread "HidSequenceRequestor" looks at the slot at least every 50 ms while
// the slot holds a command or an exchange is in flight (and sleeps while there is neither: a
// reservation and the end of an exchange wake it); when
// the link is free and the slot holds a command it pauses 50 ms, takes what the slot holds then,
// marks it in flight, empties the slot, hands it to the engine's send function and broadcasts
// "SendRequest". Ending an exchange frees the link and wakes the pacer at once.
//
// Every exchange carries a serial number, so that whoever ends an exchange (a reply handler, a
// time-out, a refusal by the transport) ends only the one it means, never a later one.
//
// The pacer also watches the exchange in flight: when nothing has happened on the link for the
// exchange time limit (no send, no reply, no continuation), it calls the time-out function once
// for that exchange, so that no exchange stays in flight for ever.
//
// Threads: setReservation, clearReservation and the pacer's taking step each hold the slot lock
// for the whole update; the send function is called after the lock is left. The in-flight marker
// (command and serial in one word) is atomic and is marked before the send function runs.
// Any thread may call every public operation.
#pragma once

#include "protocol/SequenceCommand.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class HidSequenceRequestor : public juce::Thread, public juce::ActionBroadcaster
{
public:
    // Sends a command of the exchange with the given serial; returns false when the transport
    // refused it (the engine then ends the exchange itself).
    using SendFunction =
        std::function<bool (unsigned char cmd, juce::MemoryBlock& payload, juce::uint32 serial)>;
    using TimeoutFunction = std::function<void (juce::uint32 serial, unsigned char cmd)>;

    // The longest sleep of an idle pacer (nothing reserved, nothing in flight).
    static constexpr int kIdleWaitMs = 1000;

    struct Timing
    {
        int pacingMs = 50;             // pause between a free link and the next command
        int pollMs = 50;               // the longest look-away from the slot
        int exchangeTimeoutMs = 30000; // an exchange without any link activity for this long ends
        int stopWaitMs = 3000;         // stop(): the wait before the assertion line
    };

    HidSequenceRequestor (SendFunction send, TimeoutFunction exchangeTimedOut, Timing timing);
    // Stops the thread (see stop()).
    ~HidSequenceRequestor() override;

    // Asks the thread to exit and waits up to stopWaitMs for it; a thread still inside the send
    // function then is waited for after an assertion line, never stopped by force (which would
    // abort the process) and never left running over freed state.
    void stop();

    //==============================================================================
    // Reserves a command (see the priority rule above). Returns whether it was stored.
    bool setReservation (unsigned char cmd, juce::MemoryBlock& payload, int priority);
    // Empties the slot (command 0xFF, payload released, priority 0).
    void clearReservation();
    // Empties the slot only while it holds this command, so that a screen that stops polling
    // drops its own poll and leaves what another requester stored there. Returns whether it did.
    bool clearReservationOf (unsigned char cmd);

    // A continuation of the exchange in flight: sent at once through the send function, the slot
    // and the in-flight marker untouched. Returns false when there is no exchange in flight or
    // the transport refused it.
    bool requestWithoutReservation (unsigned char cmd, juce::MemoryBlock& payload);

    //==============================================================================
    unsigned char getReservedCommand() const;
    int getReservedPriority() const;
    // True when the command waits in the slot or is the exchange in flight.
    bool isPending (unsigned char cmd) const;

    unsigned char getInFlightCommand() const noexcept
    {
        return static_cast<unsigned char> (m_inFlightCommand.load() & 0xFFu);
    }
    juce::uint32 getInFlightSerial() const noexcept { return m_inFlightCommand.load() >> 8; }
    bool isLinkFree() const noexcept { return getInFlightCommand() == kNoSequenceCommand; }

    // Ends the exchange with this serial, if it is still in flight, and wakes the pacer.
    bool endExchange (juce::uint32 serial);
    // Frees the link whatever is in flight (connect and disconnect).
    void freeLink();

    // Something happened on the link for the exchange in flight (restarts the time limit).
    void noteActivity() noexcept;

    void run() override;

private:
    bool waitUntil (juce::int64 deadlineMs);

    SendFunction m_send;
    TimeoutFunction m_exchangeTimedOut;
    const Timing m_timing;

    unsigned char m_reservedCommand = kNoSequenceCommand;
    juce::MemoryBlock m_reservedPayload;
    int m_reservedPriority = 0;
    mutable juce::CriticalSection m_slotLock;

    // Low byte: the command in flight (0xFF: link free); the 24 bits above it: its serial.
    std::atomic<juce::uint32> m_inFlightCommand{kNoSequenceCommand};
    juce::uint32 m_lastSerial = 0; // under m_slotLock
    std::atomic<juce::int64> m_lastActivityMs{0};
    std::atomic<juce::uint32> m_timedOutSerial{0};

    JUCE_DECLARE_NON_COPYABLE (HidSequenceRequestor)
};
