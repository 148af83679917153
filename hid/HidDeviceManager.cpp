#include "hid/HidDeviceManager.h"

#include "infra/AppConfig.h"
#include "infra/AsyncTaskWithArgs.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

#include <cstring>

HidDeviceManager* HidDeviceManager::s_HidDevManager = nullptr;

namespace
{
// Calls a connection operation again on the "HidDeviceManager" thread, with a copy of the id.
template <void (HidDeviceManager::*Operation) (juce::String)>
struct DeviceIdTask : infra::AsyncTaskWithArgs<HidDeviceManager, std::tuple<juce::String>>
{
    using AsyncTaskWithArgs::AsyncTaskWithArgs;
    void execute() override { call (Operation); }
};
} // namespace

HidDeviceManager::Settings HidDeviceManager::Settings::fromAppConfig()
{
    const auto& config = infra::AppConfig::get();
    // Only the two ids come from the configuration; the other settings keep their defaults.
    Settings s;
    s.vendorId = config.usbVendorId;
    s.productId = config.usbProductId;
    return s;
}

//==============================================================================
HidDeviceManager* HidDeviceManager::getInstance()
{
    if (s_HidDevManager == nullptr)
        s_HidDevManager = new HidDeviceManager (Settings::fromAppConfig());

    return s_HidDevManager;
}

void HidDeviceManager::deleteInstance()
{
    auto* manager = s_HidDevManager;
    // Cleared before the delete, so the static pointer does not refer to a half-destroyed manager
    // while the destructor waits for its threads.
    s_HidDevManager = nullptr;
    delete manager;
}

HidDeviceManager::HidDeviceManager (const Settings& settings)
    : infra::TaskDrivenThread ("HidDeviceManager"), m_settings (settings)
{
    pelora::HidManager::setMatchingIds (settings.vendorId, settings.productId);

    m_pSendThread = std::make_unique<HidDeviceSendThread> (this, settings.waitMs, settings.maxWaits,
                                                           settings.stopWaitMs);
    infra::ThreadTools::startThread (*m_pSendThread, 0);
    m_pRecvThread = std::make_unique<HidDeviceRecvThread> (this, settings.waitMs, settings.maxWaits,
                                                           settings.stopWaitMs);
    infra::ThreadTools::startThread (*m_pRecvThread, 0);

    infra::TaskDrivenThread::startThread (0);
}

HidDeviceManager::~HidDeviceManager()
{
    // The timer posts the tasks that make and delete the input, so it stops first and the task
    // thread second. After a time-out of 10 seconds the destruction goes on all the same.
    stopTimer();

    if (!stopTaskThread (10000, "virtual HidDeviceManager::~HidDeviceManager()"))
    {
        // reported by stopTaskThread
    }

    pelora::HidManager::deleteInstance();

    m_pRecvThread = nullptr;
    m_pSendThread = nullptr;

    pelora::HidInput* input = nullptr;
    {
        // The pointer is taken under the lock but deleted after it: the input's destructor takes
        // the device's delivery lock, whose holder may be waiting for m_lock.
        const juce::ScopedLock sl (m_lock);
        input = m_pHidInput;
        m_pHidInput = nullptr;
        m_connectedIds.clear();
    }

    delete input;
}

//==============================================================================
void HidDeviceManager::setListener (IHidDeviceManagerListener* listener)
{
    // connectedHidDevice calls the listener under this lock, so another thread's call here waits
    // until onHidConnected has returned.
    const juce::ScopedLock sl (m_lock);
    m_pListener = listener;
}

HidDeviceManager::IHidDeviceManagerListener* HidDeviceManager::getListener() const
{
    // The pointer is atomic, so reading it needs no lock; that also holds for the progress values
    // below.
    return m_pListener.load();
}

double HidDeviceManager::getSendProgress() const
{
    return m_pSendThread != nullptr ? m_pSendThread->m_progress.load() : 0.0;
}

double HidDeviceManager::getRecvProgress() const
{
    return m_pRecvThread != nullptr ? m_pRecvThread->m_progress.load() : 0.0;
}

bool HidDeviceManager::isConnected() const
{
    const juce::ScopedLock sl (m_lock);
    return m_pHidInput != nullptr;
}

void HidDeviceManager::cancelTransfers()
{
    const juce::ScopedLock sl (m_lock);

    if (m_pSendThread->m_status.load() != HidDeviceSendThread::kDoNothing)
    {
        m_pSendThread->m_cancel = true;
        m_pSendThread->m_event.signal();
    }

    if (m_pRecvThread->m_status.load() != HidDeviceRecvThread::kDoNothing)
    {
        m_pRecvThread->m_cancel = true;
        m_pRecvThread->m_event.signal();
    }
}

juce::StringArray HidDeviceManager::getConnectedIds() const
{
    const juce::ScopedLock sl (m_lock);
    return m_connectedIds;
}

//==============================================================================
HidDeviceManager::eSendDataResult HidDeviceManager::sendData (unsigned char command,
                                                              juce::MemoryBlock& payload)
{
    // Held from the first check to the hand-over. routeIncoming opens the receive direction under
    // the same lock, so a report cannot claim the link between the checks and the new status.
    // kSendAccepted means that the send thread has the message, not that the device has received
    // it.
    const juce::ScopedLock sl (m_lock);

    if (m_pListener.load() == nullptr)
    {
        infra::ZnqLog::print ("m_pListener == nullptr");
        return kSendRefusedNoListener;
    }

    if (m_pHidInput == nullptr)
    {
        infra::ZnqLog::print ("m_pHidInput == nullptr");
        return kSendRefusedNoDevice;
    }

    const auto sendStatus = (HidDeviceSendThread::eStatus)m_pSendThread->m_status.load();

    // Busy lasts until the send thread is idle again; m_finished frees the link for an incoming
    // reply, not for the next message.
    if (sendStatus != HidDeviceSendThread::kDoNothing)
    {
        infra::ZnqLog::print (
            "Send Status(" + HidDeviceSendThread::eStatusUtil::toIdentifier (sendStatus) +
            juce::String::formatted ("(%d)", (int)sendStatus) + ")" + " != kDoNothing");
        return kSendRefusedSendBusy;
    }

    const auto recvStatus = (HidDeviceRecvThread::eStatus)m_pRecvThread->m_status.load();

    if (recvStatus != HidDeviceRecvThread::kDoNothing)
    {
        infra::ZnqLog::print (
            "Recv Status(" + HidDeviceRecvThread::eStatusUtil::toIdentifier (recvStatus) +
            juce::String::formatted ("(%d)", (int)recvStatus) + ")" + " != kDoNothing");
        return kSendRefusedRecvBusy;
    }

    // A payload of exactly the maximum length is accepted. This check comes last, so a message
    // that is too long is reported as busy while a transfer runs.
    if ((std::int64_t)payload.getSize() > HidFrame::kMaxSendPayloadLength)
    {
        infra::ZnqLog::printf ("payload length(%lld) > %lld", (long long)payload.getSize(),
                               (long long)HidFrame::kMaxSendPayloadLength);
        return kSendRefusedTooLong;
    }

    auto& thread = *m_pSendThread;
    thread.m_status = HidDeviceSendThread::kPreStartDataSending;
    thread.m_cancel = false;
    thread.m_progress = 0.0;
    // Both flags describe the previous message. Left true, m_finished would let a header in during
    // this send, and m_lastPacketWritten would make an early final answer count as the end.
    thread.m_finished = false;
    thread.m_lastPacketWritten = false;
    // (an empty block is not assigned: the framework would copy from a null pointer)
    if (payload.getSize() > 0)
        thread.m_payload = payload;
    else
        thread.m_payload.reset();

    thread.m_command = command;
    // Signalled last, when the payload, the command and the cleared flags are in place for the
    // thread that wakes.
    thread.m_event.signal();
    return kSendAccepted;
}

//==============================================================================
void HidDeviceManager::handleIncomingHidMessage (pelora::HidInput* source, void* data, int length)
{
    // The report is stored and the direction handed over under the lock; the thread is woken
    // after it, so that it does not wake into a lock that is still held. (A thread reads a report
    // only after a wake-up, and every hand-over is decided under the lock.)
    juce::WaitableEvent* wake = nullptr;
    {
        const juce::ScopedLock sl (m_lock);
        wake = routeIncoming (source, data, length);
    }

    if (wake != nullptr)
        wake->signal();
}

juce::WaitableEvent* HidDeviceManager::routeIncoming (pelora::HidInput* source, void* data,
                                                      int length)
{

    if (source != m_pHidInput)
    {
        infra::ZnqLog::print ("source != m_pHidInput");
        return nullptr;
    }

    if (data == nullptr)
    {
        infra::ZnqLog::print ("data == nullptr");
        return nullptr;
    }

    if (length != kReadLength)
    {
        infra::ZnqLog::printf ("kReadLength(%d) != length(%d)", kReadLength, length);
        return nullptr;
    }

    const auto type = static_cast<const juce::uint8*> (data)[0];
    auto& send = *m_pSendThread;
    auto& recv = *m_pRecvThread;

    switch (type)
    {
    case HidFrame::kHeaderAck:
    case HidFrame::kDataAck:
    case HidFrame::kFinalAck:
    case HidFrame::kError:
    {
        const int recvStatus = recv.m_status.load();

        if (recvStatus != HidDeviceRecvThread::kDoNothing)
        {
            infra::ZnqLog::printf ("Send Thread State Err(Cmd:0x%02x / RecvThreadStatus:%d)",
                                   (unsigned int)type, recvStatus);
            return nullptr;
        }

        // The final answer frees the link for the instrument's reply at once, although the send
        // thread reports and goes idle only a little later.
        if (send.m_status.load() == HidDeviceSendThread::kDataSending &&
            (type == HidFrame::kError ||
             (type == HidFrame::kFinalAck && send.m_lastPacketWritten.load())))
            send.m_finished = true;

        send.m_lastReport.replaceAll (data, (size_t)length);
        send.m_lastAnswerType = type;
        return &send.m_event;
    }

    case HidFrame::kHeader:
    case HidFrame::kData:
    {
        const int sendStatus = send.m_status.load();

        if (sendStatus != HidDeviceSendThread::kDoNothing && !send.m_finished.load())
        {
            infra::ZnqLog::printf ("Send Thread State Err(Cmd:0x%02x / SendThreadStatus:%d)",
                                   (unsigned int)type, sendStatus);

            // Both sides started a message at once: the instrument's header is refused where it
            // sees it, so that it does not wait for an 0xA8 that never comes.
            if (type == HidFrame::kHeader)
                refuseHeader (static_cast<const juce::uint8*> (data)[1]);

            return nullptr;
        }

        if (recv.m_headerWaiting.load() && type != HidFrame::kHeader)
        {
            // The instrument cannot send data before its waiting header has been answered.
            infra::ZnqLog::printf ("Recv Thread State Err(Cmd:0x%02x / header waiting)",
                                   (unsigned int)type);
            return nullptr;
        }

        recv.m_lastReport.replaceAll (data, (size_t)length);
        ++recv.m_reportCount;

        if (recv.m_status.load() == HidDeviceRecvThread::kDoNothing)
        {
            // Handed over under the lock: from here on the send direction stays closed.
            recv.m_status = HidDeviceRecvThread::kStartDataRecving;
            recv.m_cancel = false;
        }
        else if (type == HidFrame::kHeader && recv.m_reporting.load())
        {
            // The receive thread is still reporting the last transfer: this header is the next
            // message, taken as soon as the report returns.
            recv.m_headerWaiting = true;
        }

        return &recv.m_event;
    }

    default:
        infra::ZnqLog::printf ("CmdErr(0x%02X))", (unsigned int)type);
        return nullptr;
    }
}

void HidDeviceManager::refuseHeader (juce::uint8 command)
{
    juce::uint8 report[HidFrame::kWriteBufferLength] = {};
    HidFrame::buildAck (report + 1, HidFrame::kError, command, 0);

    if (m_pHidInput == nullptr || m_pHidInput->writeHidMessage (report, (int)sizeof (report)) == 0)
        infra::ZnqLog::print ("the refusal of the header was not written");
}

//==============================================================================
void HidDeviceManager::timerCallback()
{
    // Without a listener the device state is left as it is: nothing is connected, and a vanished
    // device is not noticed until a listener is set.
    if (m_pListener.load() == nullptr)
        return;

    auto* layer = pelora::HidManager::getInstance();
    const auto matched = layer->getMatchedIds();

    int connectedCount = 0;
    juce::String connectedId;
    {
        // The state is copied under the lock and used after it, because the calls below take the
        // lock themselves.
        const juce::ScopedLock sl (m_lock);
        connectedCount = m_connectedIds.size();

        if (connectedCount == 1)
            connectedId = m_connectedIds[0];
    }

    if (connectedCount == 1)
    {
        // The false makes the comparison case-sensitive, so an id must come back exactly as it was
        // stored.
        if (!matched.contains (connectedId, false))
            disconnectedHidDevice (connectedId);
    }
    else if (connectedCount == 0 && !matched.isEmpty())
    {
        // One device at a time: with A and B matched, A is connected. If A vanishes, one tick
        // starts its disconnect, and a tick after that has finished connects B.
        connectedHidDevice (matched[0]);
    }
}

void HidDeviceManager::connectedHidDevice (juce::String id)
{
    // On any other thread the call only posts itself and returns; the task then makes the same
    // call on the processing thread and gets past this block.
    if (!isOnProcessingThread())
    {
        postTask (new DeviceIdTask<&HidDeviceManager::connectedHidDevice> (this, id),
                  kBlockUnlessTimeCritical);
        return;
    }

    {
        const juce::ScopedLock sl (m_lock);

        // The timer can post the same connect again before the first task has run; the extra tasks
        // end here.
        if (!m_connectedIds.isEmpty() || m_pHidInput != nullptr)
            return;
    }

    // The input is made outside the transport lock: making it takes the device's delivery lock,
    // which the run-loop thread holds while it hands a report to the transport (and then takes the
    // transport lock). Connecting and disconnecting both run on this thread only, so nothing can
    // connect in between.
    auto* layer = pelora::HidManager::getInstanceWithoutCreating();

    if (layer == nullptr)
        return;

    auto device = layer->findDevice (id);

    // The device can vanish between the timer's look and this task. Nothing has been changed so
    // far, so a later tick can simply try again.
    if (device == nullptr)
        return;

    auto* input = new pelora::PlatformHidInput (device->m_id, device, this);

    {
        const juce::ScopedLock sl (m_lock);
        // The pointer is set before start: a report is accepted only if its source equals
        // m_pHidInput, so the first one would otherwise be lost. A report that comes at once waits
        // for the lock.
        m_pHidInput = input;
        m_connectedIds.add (id);
        input->start();
    }

    // The listener is called with the lock held. The lock is re-entrant, so the listener may call
    // sendData from this thread, but it must not wait for another thread that needs the lock.
    const juce::ScopedLock sl (m_lock);

    if (auto* listener = m_pListener.load())
    {
        if (ZNQ_EXISTS (listener))
            listener->onHidConnected (m_connectedIds);
        else
            infra::ZnqLog::assertion ("void HidDeviceManager::connectedHidDevice(juce::String)",
                                      "ZNQ_EXISTS (m_pListener)");
    }
}

void HidDeviceManager::disconnectedHidDevice (juce::String id)
{
    if (!isOnProcessingThread())
    {
        postTask (new DeviceIdTask<&HidDeviceManager::disconnectedHidDevice> (this, id),
                  kBlockUnlessTimeCritical);
        return;
    }

    pelora::HidInput* input = nullptr;
    {
        const juce::ScopedLock sl (m_lock);

        if (m_connectedIds.size() != 1)
            return;

        m_connectedIds.clear();
        input = m_pHidInput;

        if (input != nullptr)
            input->stop();

        m_pHidInput = nullptr;

        // Transfers under way cannot finish without the device: end them now instead of letting
        // them wait out their time-outs while every new message is refused.
        cancelTransfers();
    }

    // Released outside the transport lock: its destructor takes the device's delivery lock.
    delete input;

    if (auto* listener = m_pListener.load())
    {
        juce::StringArray ids (id);

        if (ZNQ_EXISTS (listener))
            listener->onHidDisconnected (ids);
        else
            infra::ZnqLog::assertion ("void HidDeviceManager::disconnectedHidDevice(juce::String)",
                                      "ZNQ_EXISTS (m_pListener)");
    }
}
