#include "hid/HidDeviceRecvThread.h"

#include "hid/HidDeviceManager.h"
#include "hid/HidFrame.h"
#include "infra/EnumUtility.h"
#include "infra/ZnqLog.h"

#include <cstring>

juce::String HidDeviceRecvThread::eStatusUtil::toIdentifier (eStatus status)
{
    return infra::EnumUtility<eStatus>::toName (status,
                                                "kDoNothing, kStartDataRecving, kDataRecving");
}

HidDeviceRecvThread::HidDeviceRecvThread (HidDeviceManager* manager, int waitMs, int maxWaits,
                                          int stopWaitMs)
    : HidDeviceTransferThread ("HidDevRcvThrd", manager, waitMs, maxWaits, stopWaitMs)
{
}

HidDeviceRecvThread::~HidDeviceRecvThread()
{
    shutdown();
}

//==============================================================================
void HidDeviceRecvThread::run()
{
    auto& lock = m_pHidDevMgr->getTransportLock();
    bool headerTaken = false; // a header that came while the last transfer was being reported

    while (headerTaken || waitForWakeUp())
    {
        if (threadShouldExit())
            break;

        if (!headerTaken)
        {
            // The routing sets kStartDataRecving when it hands a packet to the idle direction; a
            // wake-up without that is a stale signal.
            const juce::ScopedLock sl (lock);

            if (m_status.load() == kDoNothing)
                continue;
        }

        headerTaken = false;
        m_payload.reset();
        m_progress = 0.0;

        // receiveMessage announces the start once it holds the header: a report that arrives
        // while the listener hears of the start must not replace the header being opened.
        const int result = receiveMessage();

        if (result >= 0)
        {
            {
                const juce::ScopedLock sl (lock);
                m_reporting = true;
            }

            recvCompletedNotify ((IHidTransport::eResult)result, m_command, m_payload);
            m_payload.reset();
        }

        const juce::ScopedLock sl (lock);
        m_reporting = false;

        if (m_headerWaiting.exchange (false) && result >= 0)
        {
            // The direction stays busy: the header that arrived during the report opens the next
            // transfer at once.
            m_cancel = false;
            headerTaken = true;
            continue;
        }

        m_status = kDoNothing;
    }
}

int HidDeviceRecvThread::receiveMessage()
{
    juce::uint32 length = 0;
    juce::uint16 headerCrc = 0;
    juce::uint32 seenReports = 0;

    juce::MemoryBlock opening;
    {
        const juce::ScopedLock sl (m_pHidDevMgr->getTransportLock());
        if (m_lastReport.getSize() > 0) // the framework's copy of an empty block is not clean
            opening = m_lastReport;
        seenReports = m_reportCount;
    }

    recvStartedNotify();

    {
        const auto* report = static_cast<const juce::uint8*> (opening.getData());

        if (opening.getSize() < (size_t)HidFrame::kReadLength || report[0] != HidFrame::kHeader)
        {
            // No header, so no command byte: the one of the last transfer must not be reported.
            m_command = kUnknownCommand;
            return IHidTransport::kInvalidHeader;
        }

        m_command = report[1];
        const auto sequence = HidFrame::readU16 (report + 2);
        const auto announced = (juce::int32)HidFrame::readU32 (report + 4);

        // The length is read as a signed number; anything above the largest real reply is a broken
        // header, refused before a byte is allocated.
        if (sequence != 0 || announced < 1 || announced > HidFrame::kMaxRecvPayloadLength)
            return IHidTransport::kInvalidHeader;

        length = (juce::uint32)announced;
        headerCrc = HidFrame::readU16 (report + 8);
    }

    if (!writeAnswer (HidFrame::kHeaderAck, 0))
        return IHidTransport::kHeaderAckWriteFailed;

    if (m_cancel.load())
        return IHidTransport::kCancelled;

    m_payload.setSize (length, true);
    auto* payload = static_cast<juce::uint8*> (m_payload.getData());
    juce::uint32 remaining = length;
    juce::uint16 lastSequence = 0;

    while (remaining > 0)
    {
        bool accepted = false;

        for (int i = 0; i < m_maxWaits && !accepted; ++i)
        {
            const auto step = waitOnce();

            if (step == WaitStep::kExit)
                return -1;

            if (step == WaitStep::kCancelled)
                return IHidTransport::kCancelled;

            if (step == WaitStep::kTimedOut)
                continue;

            const juce::ScopedLock sl (m_pHidDevMgr->getTransportLock());
            const auto* report = static_cast<const juce::uint8*> (m_lastReport.getData());
            const bool isNew = m_reportCount != seenReports;
            seenReports = m_reportCount;

            // The routing signals after it has left the lock, so a wake-up can come for a packet
            // that was already taken at the wake-up before: only a packet stored since then counts.
            if (m_lastReport.getSize() < (size_t)HidFrame::kReadLength || !isNew)
                continue;

            if (report[0] == HidFrame::kHeader)
            {
                refuseHeaderLocked (report);
                continue;
            }

            if (report[0] != HidFrame::kData)
                continue;

            m_command = report[1];
            const auto sequence = HidFrame::readU16 (report + 2);

            if (sequence == 0)
            {
                lastSequence = 0;
                continue;
            }

            lastSequence = sequence;
            const auto count = juce::jmin (remaining, (juce::uint32)HidFrame::kDataFieldLength);
            std::memcpy (payload + (length - remaining), report + HidFrame::kDataFieldOffset,
                         count);
            remaining -= count;
            m_progress = (double)((float)(length - remaining) / (float)length);
            accepted = true;
        }

        if (!accepted)
            return IHidTransport::kDataRecvTimeout;

        if (remaining > 0)
        {
            if (!writeAnswer (HidFrame::kDataAck, lastSequence))
                return IHidTransport::kAckWriteFailed;

            if (m_cancel.load())
                return IHidTransport::kCancelled;

            continue;
        }

        const bool crcMatches = HidFrame::calcCRC16 (payload, length) == headerCrc;

        if (!writeAnswer (crcMatches ? HidFrame::kFinalAck : HidFrame::kError, lastSequence))
            return IHidTransport::kAckWriteFailed;

        return crcMatches ? IHidTransport::kSuccess : IHidTransport::kCrcMismatch;
    }

    return IHidTransport::kSuccess;
}

bool HidDeviceRecvThread::writeAnswer (juce::uint8 type, juce::uint16 sequence)
{
    const juce::ScopedLock sl (m_pHidDevMgr->getTransportLock());
    HidFrame::buildAck (m_writeBuffer.get() + 1, type, m_command, sequence);

    // From the final answer on, the instrument may send its next header at once.
    if (type == HidFrame::kFinalAck || type == HidFrame::kError)
        m_reporting = true;

    // Every answer needs an open device: an answer that was not sent ends the transfer.
    return writeBufferToInput();
}

void HidDeviceRecvThread::refuseHeaderLocked (const juce::uint8* report)
{
    const auto command = report[1];
    HidFrame::buildAck (m_writeBuffer.get() + 1, HidFrame::kError, command, 0);

    if (!writeBufferToInput())
        infra::ZnqLog::print ("HidDevRcvThrd: the refusal was not written");

    infra::ZnqLog::printf ("HidDevRcvThrd: header 0x%02x refused, 0x%02x is being received",
                           (unsigned int)command, (unsigned int)m_command);
}

void HidDeviceRecvThread::recvStartedNotify()
{
    if (auto* listener = checkedListener ("void HidDeviceRecvThread::recvStartedNotify()"))
        listener->onHidRecvStarted();
}

void HidDeviceRecvThread::recvCompletedNotify (IHidTransport::eResult result, juce::uint8 command,
                                               juce::MemoryBlock& payload)
{
    if (auto* listener = checkedListener (
            "void HidDeviceRecvThread::recvCompletedNotify(HidDeviceManager::eResult, uint8, "
            "MemoryBlock &)"))
        listener->onHidRecvCompleted (result, command, payload);
}
