#include "hid/HidDeviceSendThread.h"

#include "hid/HidDeviceManager.h"
#include "hid/HidFrame.h"
#include "infra/EnumUtility.h"

juce::String HidDeviceSendThread::eStatusUtil::toIdentifier (eStatus status)
{
    return infra::EnumUtility<eStatus>::toName (
        status, "kDoNothing, kPreStartDataSending, kStartDataSending, kDataSending");
}

HidDeviceSendThread::HidDeviceSendThread (HidDeviceManager* manager, int waitMs, int maxWaits,
                                          int stopWaitMs)
    : HidDeviceTransferThread ("HidDevSndThrd", manager, waitMs, maxWaits, stopWaitMs)
{
}

HidDeviceSendThread::~HidDeviceSendThread()
{
    shutdown();
}

//==============================================================================
void HidDeviceSendThread::run()
{
    auto& lock = m_pHidDevMgr->getTransportLock();

    while (waitForWakeUp())
    {
        {
            // Checked and changed under the lock, so a message that sendData hands over at this
            // moment is never overwritten as a stray wake-up.
            const juce::ScopedLock sl (lock);

            if (m_status.load() != kPreStartDataSending)
            {
                m_status = kDoNothing;
                continue;
            }

            m_status = kStartDataSending;
            // Both flags still describe the previous message, so they are cleared in the same
            // locked step that claims the new one.
            m_finished = false;
            m_lastPacketWritten = false;
        }

        // A message cancelled before its header was written still gets its completion call.
        if (m_cancel.load())
        {
            finish (IHidTransport::kCancelled);
            continue;
        }

        const int result = sendMessage();

        // On exit the direction is freed without calling the listener, and the loop ends at the
        // next waitForWakeUp().
        if (result < 0)
        {
            const juce::ScopedLock sl (lock);
            m_finished = true;
            m_status = kDoNothing;
            continue;
        }

        finish ((IHidTransport::eResult)result);
    }
}

// The order matters: m_finished is set first, then the listener is called with the lock released
// so that it does not hold up the routing, and only then does the status return to idle.
void HidDeviceSendThread::finish (IHidTransport::eResult result)
{
    auto& lock = m_pHidDevMgr->getTransportLock();

    {
        const juce::ScopedLock sl (lock);
        m_finished = true;
    }

    sendCompletedNotify (result);

    const juce::ScopedLock sl (lock);
    m_status = kDoNothing;
}

int HidDeviceSendThread::sendMessage()
{
    const auto length = (juce::uint32)m_payload.getSize();
    const auto* payload = static_cast<const juce::uint8*> (m_payload.getData());
    const auto crc = HidFrame::calcCRC16 (payload, length);

    HidFrame::buildHeader (m_writeBuffer.get() + 1, m_command, length, crc);

    if (!writeReport())
        return IHidTransport::kHeaderWriteFailed;

    if (m_cancel.load())
        return IHidTransport::kCancelled;

    // An error answer is not a rejection in this phase; it just uses up one of the waits.
    switch (waitForAnswer (HidFrame::kHeaderAck, false))
    {
    case Wait::kAccepted:
        break;
    case Wait::kExit:
        return -1;
    default:
        return IHidTransport::kHeaderAckTimeout;
    }

    {
        const juce::ScopedLock sl (m_pHidDevMgr->getTransportLock());
        m_status = kDataSending;
    }

    juce::uint16 sequence = 0;
    juce::uint32 remaining = length;
    juce::uint32 offset = 0;

    // The body runs at least once, so an empty payload still sends one data packet: count and
    // remaining are both 0, which makes it the last packet, and it waits for the final answer.
    do
    {
        // Data packets are numbered from 1; the receive direction likewise accepts 0 only in a
        // header.
        ++sequence;
        const auto count = juce::jmin (remaining, (juce::uint32)HidFrame::kDataFieldLength);
        HidFrame::buildData (m_writeBuffer.get() + 1, m_command, sequence,
                             payload != nullptr ? payload + offset : nullptr, (int)count);

        // The comparison must come before remaining is reduced; it is true just for the packet
        // that takes all that is left.
        if (!writeReport (remaining == count))
            return IHidTransport::kDataWriteFailed;

        remaining -= count;
        offset += count;
        // An empty payload has moved all of its nothing.
        m_progress = length == 0 ? 1.0 : (double)((float)(length - remaining) / (float)length);

        const bool last = remaining == 0;

        switch (waitForAnswer (last ? HidFrame::kFinalAck : HidFrame::kDataAck, true))
        {
        case Wait::kAccepted:
            break;
        case Wait::kRejected:
            return IHidTransport::kDataRejected;
        case Wait::kCancelled:
            return IHidTransport::kDataWriteFailed;
        case Wait::kExit:
            return -1;
        case Wait::kGaveUp:
            return IHidTransport::kDataAckTimeout;
        }

        if (last)
        {
            m_progress = 1.0;
            return IHidTransport::kSuccess;
        }

        // Checked between the answer and the next packet, so a cancelled message writes nothing
        // further.
        if (m_cancel.load())
            return IHidTransport::kCancelled;
    } while (remaining > 0);

    return IHidTransport::kSuccess;
}

HidDeviceSendThread::Wait HidDeviceSendThread::waitForAnswer (juce::uint8 accepted,
                                                              bool rejectOnError)
{
    // An answer of another type costs one wait, just as a timeout does: with 5 waits, one stray
    // answer leaves 4.
    for (int i = 0; i < m_maxWaits; ++i)
    {
        const auto step = waitOnce();

        if (step == WaitStep::kExit)
            return Wait::kExit;

        if (step == WaitStep::kCancelled)
            return Wait::kCancelled;

        if (step == WaitStep::kTimedOut)
            continue;

        const auto type = lastAnswerType();

        if (rejectOnError && type == HidFrame::kError)
            return Wait::kRejected;

        if (type == accepted)
            return Wait::kAccepted;
    }

    return Wait::kGaveUp;
}

juce::uint8 HidDeviceSendThread::lastAnswerType()
{
    return m_lastAnswerType.load();
}

bool HidDeviceSendThread::writeReport (bool lastDataPacket)
{
    const juce::ScopedLock sl (m_pHidDevMgr->getTransportLock());

    // Set before the write and under the same lock, so code that takes the lock to handle the
    // final answer finds the flag already set.
    if (lastDataPacket)
        m_lastPacketWritten = true;

    return writeBufferToInput();
}

void HidDeviceSendThread::sendCompletedNotify (IHidTransport::eResult result)
{
    if (auto* listener = checkedListener (
            "void HidDeviceSendThread::sendCompletedNotify(HidDeviceManager::eResult)"))
        listener->onHidSendCompleted (result);
}
