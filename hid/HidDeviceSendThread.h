// The send direction of the transport ("HidDevSndThrd"): sends one message at a time as a header
// packet and data packets, waiting for the instrument's 0xA8, 0xA9 and final 0xAE (or 0xAF), and
// reports the end of each message with exactly one onHidSendCompleted (none when the thread is
// being shut down).
//
// Created, started and destroyed by HidDeviceManager, which hands messages over (sendData) and
// routes the instrument's answers here (last report + event). Status changes that the transport
// tests (idle, hand-over) are made under the transport lock; the status and the progress are
// atomics that any thread may read. Every wait is bounded (the transport's wait length, a limited
// number of waits) and checks the exit request and the cancel flag.
#pragma once

#include "hid/HidDeviceTransferThread.h"

class HidDeviceSendThread : public HidDeviceTransferThread
{
public:
    enum eStatus : int
    {
        kDoNothing = 0,           // idle; sendData may start a message
        kPreStartDataSending = 1, // a message was handed over, the thread is being woken
        kStartDataSending = 2,    // header written, waiting for 0xA8
        kDataSending = 3          // data phase
    };

    struct eStatusUtil
    {
        static juce::String toIdentifier (eStatus status);
    };

    HidDeviceSendThread (HidDeviceManager* manager, int waitMs, int maxWaits,
                         int stopWaitMs = kDefaultStopWaitMs);
    ~HidDeviceSendThread() override;

    void run() override;

    //==============================================================================
    // Set (under the transport lock) once the message has its final answer or has otherwise
    // ended: from then on the instrument's next message may start in the receive direction,
    // although the status returns to idle only after onHidSendCompleted.
    std::atomic<bool> m_finished{false};
    // Byte 0 of m_lastReport, written with it under the transport lock, read without the lock by
    // the woken thread (so the wake-up does not run into the lock the routing still holds).
    std::atomic<juce::uint8> m_lastAnswerType{0};
    // Set (under the transport lock) when the last data packet has been written.
    std::atomic<bool> m_lastPacketWritten{false};

private:
    enum class Wait
    {
        kAccepted,
        kRejected,
        kGaveUp,
        kCancelled,
        kExit
    };

    // Sends the handed-over message; returns its result, or -1 when asked to exit.
    int sendMessage();
    Wait waitForAnswer (juce::uint8 accepted, bool rejectOnError);
    juce::uint8 lastAnswerType();
    bool writeReport (bool lastDataPacket = false);
    void sendCompletedNotify (IHidTransport::eResult result);
    void finish (IHidTransport::eResult result);

    JUCE_DECLARE_NON_COPYABLE (HidDeviceSendThread)
};
