#include "hid/HidDeviceTransferThread.h"

#include "hid/HidDeviceManager.h"
#include "hid/HidFrame.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

HidDeviceTransferThread::HidDeviceTransferThread (const juce::String& threadName,
                                                  HidDeviceManager* manager, int waitMs,
                                                  int maxWaits, int stopWaitMs)
    : juce::Thread (threadName), m_pHidDevMgr (manager), m_waitMs (juce::jmax (1, waitMs)),
      m_maxWaits (juce::jmax (1, maxWaits)), m_stopWaitMs (juce::jmax (1, stopWaitMs))
{
    m_payload.setSize (HidFrame::kWriteBufferLength, true);
    m_writeBuffer.calloc (HidFrame::kWriteBufferLength);
}

void HidDeviceTransferThread::shutdown()
{
    if (!isThreadRunning())
        return;

    signalThreadShouldExit();
    m_event.signal();

    if (waitForThreadToExit (m_stopWaitMs))
        return;

    // A forced stop would abort the process under the framework, and freeing the thread's state
    // under it would be worse: every wait of the thread checks the exit request, so it ends as
    // soon as the call it is in returns.
    infra::ZnqLog::assertion ("void HidDeviceTransferThread::shutdown()",
                              getThreadName().toRawUTF8());
    infra::ThreadTools::waitForOverdueThread (*this, m_stopWaitMs,
                                              "HidDeviceTransferThread::shutdown");
}

//==============================================================================
bool HidDeviceTransferThread::waitForWakeUp()
{
    if (threadShouldExit())
        return false;

    m_event.wait (-1);
    return !threadShouldExit();
}

HidDeviceTransferThread::WaitStep HidDeviceTransferThread::waitOnce()
{
    if (threadShouldExit())
        return WaitStep::kExit;

    if (m_cancel.load())
        return WaitStep::kCancelled;

    const bool signalled = m_event.wait (m_waitMs);

    // The signal may come from shutdown() and not from a report. Exit is tested before cancel, so
    // it wins when both are set.
    if (threadShouldExit())
        return WaitStep::kExit;

    if (m_cancel.load())
        return WaitStep::kCancelled;

    return signalled ? WaitStep::kSignalled : WaitStep::kTimedOut;
}

bool HidDeviceTransferThread::writeBufferToInput()
{
    m_writeBuffer[0] = 0;
    auto* input = m_pHidDevMgr->m_pHidInput;

    if (input == nullptr)
        return false;

    return input->writeHidMessage (m_writeBuffer.get(), HidFrame::kWriteBufferLength) != 0;
}

IHidTransport::IHidDeviceManagerListener*
HidDeviceTransferThread::checkedListener (const char* function) const
{
    auto* listener = m_pHidDevMgr->m_pListener.load();

    if (listener == nullptr)
    {
        infra::ZnqLog::print ("m_pHidDevMgr->m_pListene == nullptr");
        return nullptr;
    }

    if (!ZNQ_EXISTS (listener))
    {
        infra::ZnqLog::assertion (function, "ZNQ_EXISTS (pListener)");
        return nullptr;
    }

    return listener;
}
