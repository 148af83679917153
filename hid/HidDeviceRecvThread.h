// The receive direction of the transport ("HidDevRcvThrd"): receives one message at a time from
// the instrument (header, data packets), answers 0xA8, 0xA9 and the final 0xAE or 0xAF, checks
// the CRC and reports with onHidRecvStarted and one onHidRecvCompleted (none when the thread is
// being shut down).
//
// Created, started and destroyed by HidDeviceManager. The transport's routing hands a header to
// the idle thread by setting its status to kStartDataRecving under the transport lock (so the
// send direction cannot start in between) and stores each later packet as the last report. Waits
// are bounded and check the exit request and the cancel flag. A header announcing more than
// 64 KiB is refused without allocating.
//
// No header is dropped unseen. One that arrives while the thread is still reporting the previous
// transfer (inside onHidRecvCompleted) is kept as the next message: the direction stays busy and
// the thread takes it as soon as the listener returns. One that arrives in the middle of a
// transfer is refused with a debug line and an 0xAF answer, so the instrument learns of it.
#pragma once

#include "hid/HidDeviceTransferThread.h"

class HidDeviceRecvThread : public HidDeviceTransferThread
{
public:
    enum eStatus : int
    {
        kDoNothing = 0,        // idle; the send direction may be used
        kStartDataRecving = 1, // a transfer is being received
        kDataRecving = 2       // declared; the thread stays at kStartDataRecving throughout
    };

    struct eStatusUtil
    {
        static juce::String toIdentifier (eStatus status);
    };

    // The command byte reported for a transfer that did not open with a header.
    static constexpr juce::uint8 kUnknownCommand = 0xFF;

    HidDeviceRecvThread (HidDeviceManager* manager, int waitMs, int maxWaits,
                         int stopWaitMs = kDefaultStopWaitMs);
    ~HidDeviceRecvThread() override;

    void run() override;

    //==============================================================================
    // Set (under the transport lock) while the thread reports an ended transfer to the listener.
    std::atomic<bool> m_reporting{false};
    // Set by the routing (under the transport lock) when a header arrived while m_reporting: the
    // thread takes it as the next transfer instead of going idle.
    std::atomic<bool> m_headerWaiting{false};
    // Counts the packets the routing stored as the last report (transport lock), so that the
    // thread tells a new packet from a wake-up it has already seen.
    juce::uint32 m_reportCount = 0;

private:
    // Receives the handed-over transfer; returns its result, or -1 when asked to exit.
    int receiveMessage();
    bool writeAnswer (juce::uint8 type, juce::uint16 sequence);
    // Refuses a header that arrived in the middle of a transfer (the caller holds the lock).
    void refuseHeaderLocked (const juce::uint8* report);
    void recvStartedNotify();
    void recvCompletedNotify (IHidTransport::eResult result, juce::uint8 command,
                              juce::MemoryBlock& payload);

    JUCE_DECLARE_NON_COPYABLE (HidDeviceRecvThread)
};
