// The protocol engine's core: the singleton and its lifetime, the transport it talks to, the
// bookkeeping of the exchange in flight (serials, clean-up, the exchange time limit), the
// continuations, the transport's callbacks, the dispatch of replies through the command table,
// the request-started announcements and the timers. What each command does with its replies is in
// the parts next to this file (information / rename / delete, transfers, pattern / version / log),
// the requests in HidSequenceManagerRequests.cpp, the table in HidSequenceManagerCommands.cpp.
#include "protocol/HidSequenceManager.h"

#include "hid/HidDeviceManager.h"
#include "infra/IAsyncTask.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"

#include <cmath>

namespace
{
//==============================================================================
// A call moved onto the engine's task thread.
class FunctionTask : public infra::IAsyncTask
{
public:
    // The function may run after the caller has returned, so it has to carry its own copies of
    // what it needs and must not refer to the caller's locals.
    explicit FunctionTask (std::function<void()> fn) : m_fn (std::move (fn)) {}
    void execute() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

//==============================================================================
std::atomic<IHidTransport*> s_defaultTransport{nullptr};
// The shared engine. It is atomic so that getInstance can read it without a lock once it exists;
// s_instanceLock only keeps two threads from creating it at the same time.
std::atomic<HidSequenceManager*> s_instance{nullptr};
juce::CriticalSection s_instanceLock;

juce::CriticalSection& enginesLock()
{
    // Built at first use, so an engine made while other statics are still being initialised finds
    // the lock ready. The list below follows the same pattern and is touched only with this lock
    // held.
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<HidSequenceManager*>& engines()
{
    static juce::Array<HidSequenceManager*> list;
    return list;
}
} // namespace

//==============================================================================
HidSequenceManager* HidSequenceManager::getInstance()
{
    // The first look needs no lock and serves the usual call. The second look, under the lock,
    // stops two threads that both saw null from building two engines.
    if (auto* engine = s_instance.load())
        return engine;

    const juce::ScopedLock sl (s_instanceLock);

    if (s_instance.load() == nullptr)
    {
        auto* engine = new HidSequenceManager (s_defaultTransport.load());
        // Set before the pointer is published, so a caller that obtains the engine here finds it
        // already following the process-wide transport.
        engine->m_followsDefaultTransport = true;
        s_instance = engine;
    }

    return s_instance.load();
}

// For callers that must not start an engine and its threads as a side effect. The result is null
// until getInstance has run, and again once that engine has been destroyed, so it has to be
// tested.
HidSequenceManager* HidSequenceManager::getInstanceWithoutCreating() noexcept
{
    return s_instance.load();
}

void HidSequenceManager::setDefaultTransport (IHidTransport* transport) noexcept
{
    // Kept for an engine that is still to be built; one that already exists is switched over right
    // after.
    s_defaultTransport = transport;

    if (auto* engine = s_instance.load())
        engine->setTransport (transport);
}

HidSequenceManager::HidSequenceManager (IHidTransport* transport)
    : HidSequenceManager (transport, Timing())
{
}

HidSequenceManager::HidSequenceManager (IHidTransport* transport, Timing timing)
    : infra::TaskDrivenThread ("HidSequenceManager"), m_timing (timing), m_pTransport (transport)
{
    HidSequenceRequestor::Timing pacerTiming;
    pacerTiming.pacingMs = m_timing.pacingMs;
    pacerTiming.pollMs = m_timing.pacerPollMs;
    pacerTiming.exchangeTimeoutMs = m_timing.exchangeTimeoutMs;

    // Both callbacks hold a plain pointer to this engine, which is why the destructor ends the
    // pacer's thread before the members go. The first sends a command when its turn has come, the
    // second reports an exchange that got no answer.
    m_pRequestor = std::make_unique<HidSequenceRequestor> (
        [this] (unsigned char cmd, juce::MemoryBlock& payload, juce::uint32 serial)
        { return sendToTransport (cmd, payload, serial); },
        [this] (juce::uint32 serial, unsigned char cmd) { onExchangeTimedOut (serial, cmd); },
        pacerTiming);

    // The threads start only once m_pRequestor is set, because the sending callback itself reaches
    // the pacer through that member.
    infra::ThreadTools::startThread (*m_pRequestor, 0);
    startThread (0);
    m_pRequestor->addActionListener (this);

    // Registered as the last step, so removeListenerFromAllEngines meets only engines that are
    // fully set up.
    const juce::ScopedLock sl (enginesLock());
    engines().add (this);
}

HidSequenceManager::~HidSequenceManager()
{
    {
        const juce::ScopedLock sl (enginesLock());
        engines().removeAllInstancesOf (this);
    }

    stopTimer (kExportProgressTimer);
    stopTimer (kImportProgressTimer);
    stopTimer (kChordsetTimeoutTimer);

    m_pRequestor->removeActionListener (this);

    // The pacer's thread and then the task thread end before the pacer object goes, since both
    // use it; neither is ever stopped by force.
    m_pRequestor->stop();

    stopTaskThread (10000, "virtual HidSequenceManager::~HidSequenceManager()");
    m_pRequestor.reset();

    {
        const juce::ScopedLock sl (m_listenerLock);
        m_listeners.clear();
    }

    HidSequenceManager* self = this;
    s_instance.compare_exchange_strong (self, nullptr);
}

//==============================================================================
bool HidSequenceManager::runOnTaskThread (std::function<void()> fn)
{
    if (getThreadId() == juce::Thread::getCurrentThreadId())
        return false;

    postTask (new FunctionTask (std::move (fn)), infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
    return true;
}

void HidSequenceManager::removeListenerFromAllEngines (HidSequenceManagerListener* listener)
{
    // Held for the whole loop, so no engine can be destroyed while removeListener works on it: the
    // destructor needs this lock first.
    const juce::ScopedLock sl (enginesLock());

    for (auto* engine : engines())
        engine->removeListener (listener);
}

//==============================================================================
// Exchange helpers (protocol thread)
void HidSequenceManager::endExchange (juce::uint32 serial)
{
    m_pRequestor->endExchange (serial);
}

void HidSequenceManager::setFinished (juce::uint32 serial)
{
    const juce::ScopedLock sl (m_exchangeLock);
    markFinished (serial);
}

void HidSequenceManager::markFinished (juce::uint32 serial)
{
    m_isFinished = true;
    m_finishedSerial = serial;

    if (auto* followed = findFollowed (serial))
        followed->finished = true;
}

HidSequenceManager::FollowedRequest* HidSequenceManager::findFollowed (juce::uint32 serial) noexcept
{
    if (serial == 0)
        return nullptr;

    for (auto& followed : m_followed)
        if (followed.serial.load() == serial)
            return &followed;

    return nullptr;
}

HidSequenceManager::FollowedRequest* HidSequenceManager::getAnnouncedRequest()
{
    const juce::ScopedLock sl (m_exchangeLock);
    return findFollowed (m_announcedSerial);
}

namespace
{
// A progress value only rises, and never past 1.0.
void raise (std::atomic<double>& value, double p)
{
    auto current = value.load();

    while (p >= current && p <= 1.0)
    {
        if (value.compare_exchange_weak (current, p))
            return;
    }
}
} // namespace

void HidSequenceManager::raiseProgress (double p)
{
    raise (m_progress, p);

    if (!m_pRequestor->isLinkFree())
        if (auto* followed = findFollowed (m_pRequestor->getInFlightSerial()))
            raise (followed->progress, p);
}

// raiseProgress cannot lower the value, so a new request needs this to begin at 0 again.
void HidSequenceManager::resetProgress()
{
    m_progress = 0.0;
    m_isFinished = false;
}

bool HidSequenceManager::isInFlight (juce::uint32 serial) const noexcept
{
    return !m_pRequestor->isLinkFree() && m_pRequestor->getInFlightSerial() == serial;
}

void HidSequenceManager::cleanUpRequest (juce::uint32 serial)
{
    if (!isInFlight (serial))
        return; // that exchange has already ended; the next one is none of our business

    const auto* descriptor = findCommand (m_pRequestor->getInFlightCommand());

    // The chordset time-out belongs to one exchange: another one's timer keeps running.
    if (m_chordsetTimeoutSerial.load() == serial)
        stopTimer (kChordsetTimeoutTimer);

    {
        const juce::ScopedLock sl (m_exchangeLock);

        if (descriptor != nullptr)
        {
            if (auto* state = transferState (descriptor->transfer))
            {
                const bool import = descriptor->transfer == kProjectImport ||
                                    descriptor->transfer == kChordsetImport;
                stopTimer (import ? kImportProgressTimer : kExportProgressTimer);
                state->endSent = false;
                state->canceled = false;
            }
        }

        markFinished (serial);
    }

    m_pRequestor->endExchange (serial);
}

// sendToTransport holds the same lock during sendData, so when this returns no send through the
// previous transport is still running in this engine.
void HidSequenceManager::setTransport (IHidTransport* transport)
{
    const juce::ScopedLock sl (m_transportLock);
    m_pTransport = transport;
}

// Goes further than setTransport with a null pointer: it also ends the fall-back to the
// HidDeviceManager. Until another transport is set, sends are refused with kSendRefusedNoDevice.
void HidSequenceManager::detachTransport()
{
    const juce::ScopedLock sl (m_transportLock);
    m_pTransport = nullptr;
    m_followsDefaultTransport = false;
}

// A transport that was set explicitly comes first. Call this with m_transportLock held, and keep
// the lock for as long as the result is used; otherwise detachTransport could return while the
// pointer is still in use.
IHidTransport* HidSequenceManager::currentTransport() const noexcept
{
    if (auto* transport = m_pTransport.load())
        return transport;

    // The application's engine talks to the process-wide transport for as long as it exists.
    return m_followsDefaultTransport ? HidDeviceManager::getInstanceWithoutCreating() : nullptr;
}

bool HidSequenceManager::sendToTransport (unsigned char cmd, juce::MemoryBlock& payload,
                                          juce::uint32 serial)
{
    if (m_preparedSerial.exchange (serial) != serial)
        prepareNewExchange (cmd, serial);

    m_pRequestor->noteActivity();

    IHidTransport::eSendDataResult accepted = IHidTransport::kSendRefusedNoDevice;

    {
        // The message's exchange is noted under the same lock as the hand-over, and its send
        // completion reads it under that lock: the completion always finds its own message.
        const juce::ScopedLock sl (m_transportLock);

        if (auto* transport = currentTransport())
            accepted = transport->sendData (cmd, payload);

        if (accepted == IHidTransport::kSendAccepted)
        {
            m_sendSerial = serial;
            m_sendCommand = cmd;
        }
    }

    if (accepted == IHidTransport::kSendAccepted)
        return true;

    infra::ZnqLog::printf ("HidSequenceManager: 0x%02x refused by the transport (%d)", cmd,
                           static_cast<int> (accepted));

    if (!runOnTaskThread ([this, serial, cmd, accepted] { onSendRefused (serial, cmd, accepted); }))
        onSendRefused (serial, cmd, accepted);

    return false;
}

void HidSequenceManager::prepareNewExchange (unsigned char cmd, juce::uint32 serial)
{
    // The progress and the finished flag of a request that the progress windows follow start
    // afresh before its command goes out, so no early answer or end can be undone later.
    const auto* descriptor = findCommand (cmd);

    if (descriptor == nullptr || !descriptor->followed)
        return;

    if (const auto* state = transferState (descriptor->transfer))
        if (!state->requested || state->canceled)
            return;

    const juce::ScopedLock sl (m_exchangeLock);

    if (m_finishedSerial != serial)
        resetProgress();

    // The request's own record, taken in turn; the oldest record is the one taken again.
    auto& followed = m_followed[m_nextFollowed];
    m_nextFollowed = (m_nextFollowed + 1) % kNumFollowedRequests;
    followed.serial = 0;
    followed.progress = 0.0;
    followed.finished = m_finishedSerial == serial;
    followed.serial = serial;
}

void HidSequenceManager::onSendRefused (juce::uint32 serial, unsigned char cmd, int reason)
{
    if (!isInFlight (serial))
        return;

    cleanUpRequest (serial);

    // Nothing reached the instrument: reported like a header that could not be written.
    callListeners ([cmd] (HidSequenceManagerListener& l)
                   { l.sendErrorOccurred (cmd, IHidTransport::kHeaderWriteFailed); });
}

void HidSequenceManager::onExchangeTimedOut (juce::uint32 serial, unsigned char cmd)
{
    if (runOnTaskThread ([this, serial, cmd] { onExchangeTimedOut (serial, cmd); }))
        return;

    if (!isInFlight (serial))
        return;

    infra::ZnqLog::printf ("HidSequenceManager: no answer to 0x%02x (%s), exchange ended", cmd,
                           commandName (cmd));

    cleanUpRequest (serial);

    // The transport may still wait for the instrument (up to its own, much longer limits): its
    // transfers end now, so that the next request goes out.
    {
        const juce::ScopedLock sl (m_transportLock);

        if (auto* transport = currentTransport())
            transport->cancelTransfers();
    }

    callListeners ([cmd] (HidSequenceManagerListener& l)
                   { l.receiveErrorOccurred (cmd, IHidTransport::kDataRecvTimeout); });
}

void HidSequenceManager::sendContinuation (const Exchange& exchange, unsigned char cmd,
                                           juce::MemoryBlock payload)
{
    const double due = exchange.replyTimeMs + m_timing.pacingMs;

    for (auto left = due - juce::Time::getMillisecondCounterHiRes(); left > 0;
         left = due - juce::Time::getMillisecondCounterHiRes())
        juce::Thread::sleep (juce::jmax (1, static_cast<int> (std::ceil (left))));

    if (!isInFlight (exchange.serial))
    {
        infra::ZnqLog::printf (
            "HidSequenceManager: continuation 0x%02x dropped, its exchange has ended", cmd);
        return;
    }

    if (cmd == kExportProjectData)
        m_pRequestor->requestWithoutReservation (cmd, payload);
    else
        sendToTransport (cmd, payload, exchange.serial);
}

void HidSequenceManager::sendImportProjectDataCommandWithoutRequest (
    const Exchange& exchange, eImportProjectDataCommand command)
{
    const juce::uint8 bytes[] = {m_importProject.id.load(), static_cast<juce::uint8> (command)};
    sendContinuation (exchange, kImportProjectData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::sendImportChordsetDataCommandWithoutRequest (
    const Exchange& exchange, eImportChordsetDataCommand command)
{
    const juce::uint8 bytes[] = {m_importChordset.id.load(), static_cast<juce::uint8> (command)};
    sendContinuation (exchange, kImportChordsetData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::sendExportProjectDataCommandWithoutRequest (
    const Exchange& exchange, eExportProjectDataCommand command)
{
    const juce::uint8 byte = static_cast<juce::uint8> (command);
    sendContinuation (exchange, kExportProjectData, juce::MemoryBlock (&byte, 1));
}

//==============================================================================
void HidSequenceManager::requestCancel()
{
    if (runOnTaskThread ([this] { requestCancel(); }))
        return;

    // Only a chunked transfer in flight can be cancelled.
    if (const auto* descriptor = findCommand (m_pRequestor->getInFlightCommand()))
        if (auto* state = transferState (descriptor->transfer))
            state->canceled = true;
}

void HidSequenceManager::requestCancel (juce::uint32 serial)
{
    if (runOnTaskThread ([this, serial] { requestCancel (serial); }))
        return;

    if (isInFlight (serial))
        requestCancel();
}

//==============================================================================
// Transport listener
void HidSequenceManager::onHidConnected (juce::StringArray& ids)
{
    if (runOnTaskThread (
            [this]
            {
                juce::StringArray none;
                onHidConnected (none);
            }))
        return;

    m_isConnected = true;

    for (const auto cmd : m_pRequestor->clearReservation())
        forgetUnsent (cmd);

    m_pRequestor->freeLink();
    callListeners ([] (HidSequenceManagerListener& l) { l.connectionChanged(); });
}

void HidSequenceManager::onHidDisconnected (juce::StringArray& ids)
{
    if (runOnTaskThread (
            [this]
            {
                juce::StringArray none;
                onHidDisconnected (none);
            }))
        return;

    m_isConnected = false;
    m_deviceVersion = 0;
    m_isChordsetUnsupported = false;
    stopTimer (kChordsetTimeoutTimer);

    cleanUpRequest (m_pRequestor->getInFlightSerial());

    for (const auto cmd : m_pRequestor->clearReservation())
        forgetUnsent (cmd);

    m_pRequestor->freeLink();
    callListeners ([] (HidSequenceManagerListener& l) { l.connectionChanged(); });
}

void HidSequenceManager::onHidSendCompleted (eResult result)
{
    m_pRequestor->noteActivity();

    // Read on the transport's thread, while its message is still the last one it accepted.
    juce::uint32 serial = 0;
    unsigned char cmd = kNoSequenceCommand;

    {
        const juce::ScopedLock sl (m_transportLock);
        serial = m_sendSerial;
        cmd = m_sendCommand;
    }

    if (!runOnTaskThread ([this, result, serial, cmd] { onSendCompleted (result, serial, cmd); }))
        onSendCompleted (result, serial, cmd);
}

void HidSequenceManager::onSendCompleted (eResult result, juce::uint32 serial, unsigned char cmd)
{
    m_pRequestor->noteActivity();

    if (!isInFlight (serial))
    {
        if (result != IHidTransport::kSuccess)
            infra::ZnqLog::printf (
                "HidSequenceManager: send result %d of 0x%02x, whose exchange has ended, dropped",
                static_cast<int> (result), cmd);
        return;
    }

    if (result == IHidTransport::kCancelled)
    {
        cleanUpRequest (serial);
        return;
    }

    if (result != IHidTransport::kSuccess)
    {
        cleanUpRequest (serial);
        callListeners ([cmd, result] (HidSequenceManagerListener& l)
                       { l.sendErrorOccurred (cmd, result); });
        return;
    }

    if (const auto* descriptor = findCommand (cmd);
        descriptor != nullptr && descriptor->chordsetTimeout)
    {
        m_chordsetTimeoutSerial = serial;
        startTimer (kChordsetTimeoutTimer, m_timing.chordsetTimeoutMs);
    }
}

void HidSequenceManager::onHidRecvStarted()
{
    m_pRequestor->noteActivity();

    if (runOnTaskThread ([this] { onHidRecvStarted(); }))
        return;
}

void HidSequenceManager::onHidRecvCompleted (eResult result, unsigned char cmd,
                                             juce::MemoryBlock& payload)
{
    // Activity and arrival time are noted on the calling thread, before the reply is queued. Taken
    // on the task thread they would include the time spent in the queue, and the pacing in
    // sendContinuation would become longer than needed.
    m_pRequestor->noteActivity();
    m_lastReplyTimeMs = juce::Time::getMillisecondCounterHiRes();
    // The payload belongs to the caller and is only valid for this call, while the handling may
    // take place later on the task thread.
    juce::MemoryBlock copy (payload);
    onHidRecvCompletedInternal (result, cmd, std::move (copy));
}

void HidSequenceManager::onReceiveFailed (eResult result, unsigned char cmd, unsigned char inFlight,
                                          juce::uint32 serial)
{
    // A failed transfer ends the exchange in flight only when it carried that exchange's
    // command. When the transfer did not open with a header the transport knows no command byte
    // (0xFF), which matches nothing; a failed unasked block says nothing about any exchange.
    const bool known = cmd != kNoSequenceCommand;

    if (known && cmd == kImportProjectDataForDevelop && result != IHidTransport::kCancelled)
    {
        callListeners ([cmd, result] (HidSequenceManagerListener& l)
                       { l.receiveErrorOccurred (cmd, result); });
        return;
    }

    if (!known || inFlight == kNoSequenceCommand || cmd != inFlight)
    {
        infra::ZnqLog::printf (
            "HidSequenceManager: receive result %d (0x%02x) belongs to no exchange, dropped",
            static_cast<int> (result), known ? cmd : 0xFF);
        return;
    }

    cleanUpRequest (serial);

    if (result != IHidTransport::kCancelled)
        callListeners ([cmd, result] (HidSequenceManagerListener& l)
                       { l.receiveErrorOccurred (cmd, result); });
}

void HidSequenceManager::onHidRecvCompletedInternal (eResult result, unsigned char cmd,
                                                     juce::MemoryBlock payload)
{
    if (runOnTaskThread ([this, result, cmd, payload]
                         { onHidRecvCompletedInternal (result, cmd, payload); }))
        return;

    // A continuation waits the pacing length from the moment this reply arrived (not from the end
    // of its handling); a later reply only makes the wait longer.
    const auto inFlight = m_pRequestor->getInFlightCommand();
    const Exchange exchange{m_pRequestor->getInFlightSerial(), cmd, m_lastReplyTimeMs.load()};

    if (result != IHidTransport::kSuccess)
        return onReceiveFailed (result, cmd, inFlight, exchange.serial);

    const auto* descriptor = findCommand (cmd);

    if (descriptor == nullptr)
    {
        infra::ZnqLog::printf ("HidSequenceManager: reply 0x%02x is no command, ignored", cmd);
        return;
    }

    // The unasked block belongs to no exchange; every other reply only to the one in flight.
    if (descriptor->priority >= 0 && cmd != inFlight)
    {
        infra::ZnqLog::printf ("HidSequenceManager: reply 0x%02x dropped, 0x%02x is in flight", cmd,
                               inFlight);
        return;
    }

    (this->*descriptor->reply) (exchange, payload);
}

//==============================================================================
// Message thread: announcements and timers
void HidSequenceManager::actionListenerCallback (const juce::String&)
{
    Announcement announce = nullptr;

    {
        const juce::ScopedLock sl (m_exchangeLock);

        if (m_pRequestor->isLinkFree())
            return;

        const auto serial = m_pRequestor->getInFlightSerial();

        // Each exchange is announced once, and never after its request has finished.
        if (serial == m_announcedSerial || serial == m_finishedSerial)
            return;

        const auto* descriptor = findCommand (m_pRequestor->getInFlightCommand());

        if (descriptor == nullptr || descriptor->announce == nullptr)
            return;

        // A transfer is announced only when it was really requested and not cancelled since;
        // then its progress timer starts.
        if (auto* state = transferState (descriptor->transfer))
        {
            if (!state->requested || state->canceled)
                return;

            const bool import =
                descriptor->transfer == kProjectImport || descriptor->transfer == kChordsetImport;
            startTimer (import ? kImportProgressTimer : kExportProgressTimer,
                        m_timing.progressTimerMs);
            state->requested = false;
        }

        announce = descriptor->announce;
        m_announcedSerial = serial;
    }

    callListenersOnMessageThread ([announce] (HidSequenceManagerListener& l) { (l.*announce)(); });
}

void HidSequenceManager::timerCallback (int timerId)
{
    if (timerId == kChordsetTimeoutTimer)
    {
        stopTimer (kChordsetTimeoutTimer);

        const auto serial = m_chordsetTimeoutSerial.load();
        const auto cmd = m_pRequestor->getInFlightCommand();

        const auto* descriptor = findCommand (cmd);

        if (descriptor == nullptr || !descriptor->chordsetTimeout ||
            m_pRequestor->getInFlightSerial() != serial)
            return; // the exchange it was started for has ended: nothing to do

        if (!m_isChordsetUnsupported.exchange (true))
            callListenersOnMessageThread (
                [] (HidSequenceManagerListener& l)
                { l.getVersionInfoResponsed (kSequenceChordsetTimeout); });

        m_pRequestor->endExchange (serial);
        return;
    }

    int total = 0, done = 0;
    double transfer = 0.0;
    const juce::ScopedLock sl (m_transportLock);
    auto* transport = currentTransport();

    if (timerId == kImportProgressTimer)
    {
        total = m_importProject.total;
        done = m_importProject.received;
        transfer = transport != nullptr ? transport->getRecvProgress() : 0.0;
    }
    else if (timerId == kExportProgressTimer)
    {
        total = m_exportProject.total;
        done = m_exportProject.sent;
        transfer = transport != nullptr ? transport->getSendProgress() : 0.0;
    }
    else
    {
        return;
    }

    if (total <= 0 || done == total)
        return;

    raiseProgress (static_cast<double> (done) / total + transfer / total);
}
