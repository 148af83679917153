// What the send and the receive direction of the transport have in common: the hand-over fields
// the transport's routing fills (event, last report, command, payload, status, cancel flag,
// progress), the bounded wait for the next routed report, the write of the answer or packet
// buffer to the open input, and the stop sequence.
//
// Each direction keeps its own status values (kDoNothing is 0 in both) and its own run(); the
// derived class's destructor calls shutdown() so that the thread ends before the derived part
// goes.
#pragma once

#include "hid/IHidTransport.h"

#include <juce_core/juce_core.h>

#include <atomic>

class HidDeviceManager;

class HidDeviceTransferThread : public juce::Thread
{
public:
    // Stops the thread cooperatively: exit request and event, then up to the stop wait for it to
    // end. A thread still inside a listener call or a report write then is waited for (after an
    // assertion line), never stopped by force and never freed while it runs.
    void shutdown();

    static constexpr int kDefaultStopWaitMs = 3000;

    //==============================================================================
    juce::WaitableEvent m_event;    // automatic reset
    juce::MemoryBlock m_lastReport; // newest routed packet or answer (transport lock)
    juce::uint8 m_command = 0;
    juce::MemoryBlock m_payload;
    std::atomic<int> m_status{0}; // the direction's eStatus; 0 is kDoNothing
    std::atomic<bool> m_cancel{false};
    std::atomic<double> m_progress{0.0};
    HidDeviceManager* m_pHidDevMgr;

protected:
    HidDeviceTransferThread (const juce::String& threadName, HidDeviceManager* manager, int waitMs,
                             int maxWaits, int stopWaitMs);

    enum class WaitStep
    {
        kSignalled,
        kTimedOut,
        kCancelled,
        kExit
    };

    // Waits without a limit for the event; false once the thread is asked to exit.
    bool waitForWakeUp();

    // One bounded wait (m_waitMs) for the event, checking the exit request and the cancel flag
    // before and after it.
    WaitStep waitOnce();

    // Writes m_writeBuffer (byte 0 cleared: the report number slot) to the open input. The caller
    // holds the transport lock. False when no input is open or the write failed.
    bool writeBufferToInput();

    // The transport's listener when it is set and intact, otherwise null (after a debug line, or
    // an assertion naming `function`).
    IHidTransport::IHidDeviceManagerListener* checkedListener (const char* function) const;

    const int m_waitMs;
    const int m_maxWaits;
    const int m_stopWaitMs;
    juce::HeapBlock<juce::uint8> m_writeBuffer; // 1025 bytes

private:
    JUCE_DECLARE_NON_COPYABLE (HidDeviceTransferThread)
};
