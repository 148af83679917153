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

    HidDeviceRecvThread (HidDeviceManager* manager, int waitMs, int maxWaits);
    ~HidDeviceRecvThread() override;

    void run() override;

private:
    // Receives the handed-over transfer; returns its result, or -1 when asked to exit.
    int receiveMessage();
    bool writeAnswer (juce::uint8 type, juce::uint16 sequence);
    void recvStartedNotify();
    void recvCompletedNotify (IHidTransport::eResult result, juce::uint8 command,
                              juce::MemoryBlock& payload);

    JUCE_DECLARE_NON_COPYABLE (HidDeviceRecvThread)
};
