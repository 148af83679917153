// The request pacer of the protocol engine: a short queue of the user's requests, one prioritised
// reservation slot for the polls, and the marker of the exchange in flight.
//
// A request that a user's action made (rename, delete, a transfer or its query, the pattern render
// and send) is queued (queueRequest) and is never displaced: the queue holds up to
// kMaxQueuedRequests of them, highest priority first and in arrival order among equal ones, and
// every queued request goes out before any poll. A full queue refuses the new request, and the
// caller ends it with a result of its own. The polls (the lists, the pattern information, the
// device log, the firmware version) compete for the one slot by priority (0 lowest .. 4
// highest): a new poll displaces a reservation of lower priority and is dropped when the slot
// holds one of equal or higher priority; the screens ask again at their next tick.
//
// The pacer's thread "HidSequenceRequestor" looks at the queue and the slot at least every 50 ms
// while one of them holds a command or an exchange is in flight (and sleeps while there is
// nothing: a reservation and the end of an exchange wake it); when the link is free and a command
// waits it pauses 50 ms, takes what waits first then (the queue's head, else the slot), marks it
// in flight, removes it, hands it to the engine's send function and broadcasts "SendRequest".
// Ending an exchange frees the link and wakes the pacer at once.
//
// Every exchange carries a serial number, so that whoever ends an exchange (a reply handler, a
// time-out, a refusal by the transport) ends only the one it means, never a later one.
//
// The pacer also watches the exchange in flight: when nothing has happened on the link for the
// exchange time limit (no send, no reply, no continuation), it calls the time-out function once
// for that exchange, so that no exchange stays in flight for ever.
//
// Threads: queueRequest, setReservation, the clearing operations and the pacer's taking step each
// hold the slot lock (which guards the queue too) for the whole update; the send function is called
// after the lock is left. The in-flight marker (command and serial in one word) is atomic and is
// marked before the send function runs. Any thread may call every public operation.
#pragma once

#include "protocol/SequenceCommand.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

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
    // The user's requests that may wait at once. Each transfer kind and each export query waits at
    // most once, so only a burst of renames and deletes behind a long transfer comes near it.
    static constexpr int kMaxQueuedRequests = 8;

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
    // Queues a user's request ahead of the polls. Returns false, storing nothing, when the queue
    // is full.
    [[nodiscard]] bool queueRequest (unsigned char cmd, juce::MemoryBlock& payload, int priority);
    // Reserves a poll in the slot (see the priority rule above). Returns whether it was stored.
    bool setReservation (unsigned char cmd, juce::MemoryBlock& payload, int priority);
    // Empties the slot (command 0xFF, payload released, priority 0) and the queue (connect and
    // disconnect). Returns the commands that were taken from the queue, in queue order, so that
    // the engine can end their requests.
    std::vector<unsigned char> clearReservation();
    // Empties the slot only while it holds this command, so that a screen that stops polling
    // drops its own poll and leaves what another requester stored there. Returns whether it did.
    // The queue is not touched.
    bool clearReservationOf (unsigned char cmd);

    // A continuation of the exchange in flight: sent at once through the send function, the slot
    // and the in-flight marker untouched. Returns false when there is no exchange in flight or
    // the transport refused it.
    bool requestWithoutReservation (unsigned char cmd, juce::MemoryBlock& payload);

    //==============================================================================
    // The command that would go out next (the queue's head, else the slot's poll) and its
    // priority; 0xFF and 0 when nothing waits.
    unsigned char getReservedCommand() const;
    int getReservedPriority() const;
    int getNumQueuedRequests() const;
    // True when the command waits in the queue or the slot, or is the exchange in flight.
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
    struct Queued
    {
        unsigned char cmd = kNoSequenceCommand;
        juce::MemoryBlock payload;
        int priority = 0;
    };

    bool waitUntil (juce::int64 deadlineMs);
    bool hasWaitingCommand() const; // under m_slotLock

    SendFunction m_send;
    TimeoutFunction m_exchangeTimedOut;
    const Timing m_timing;

    unsigned char m_reservedCommand = kNoSequenceCommand;
    juce::MemoryBlock m_reservedPayload;
    int m_reservedPriority = 0;
    std::vector<Queued> m_queue; // highest priority first, in arrival order among equal ones
    mutable juce::CriticalSection m_slotLock;

    // Low byte: the command in flight (0xFF: link free); the 24 bits above it: its serial.
    std::atomic<juce::uint32> m_inFlightCommand{kNoSequenceCommand};
    juce::uint32 m_lastSerial = 0; // under m_slotLock
    std::atomic<juce::int64> m_lastActivityMs{0};
    std::atomic<juce::uint32> m_timedOutSerial{0};

    JUCE_DECLARE_NON_COPYABLE (HidSequenceRequestor)
};
