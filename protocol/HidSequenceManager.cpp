#include "protocol/HidSequenceManager.h"

#include "hid/HidDeviceManager.h"
#include "infra/FileTools.h"
#include "infra/IAsyncTask.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/ItemBlock.h"
#include "library/ItemFileName.h"
#include "library/PatternDataManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "sequencer/PatternConversion.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"

#include <cmath>

namespace
{
//==============================================================================
// A call moved onto the engine's task thread.
class FunctionTask : public infra::IAsyncTask
{
public:
    explicit FunctionTask (std::function<void()> fn) : m_fn (std::move (fn)) {}
    void execute() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

//==============================================================================
std::atomic<IHidTransport*> s_defaultTransport{nullptr};
std::atomic<HidSequenceManager*> s_instance{nullptr};
juce::CriticalSection s_instanceLock;

juce::CriticalSection& enginesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<HidSequenceManager*>& engines()
{
    static juce::Array<HidSequenceManager*> list;
    return list;
}

//==============================================================================
const juce::uint8* bytesOf (const juce::MemoryBlock& block) noexcept
{
    return static_cast<const juce::uint8*> (block.getData());
}

int lengthOf (const juce::MemoryBlock& block) noexcept
{
    return static_cast<int> (block.getSize());
}

// A name of an info record: the bytes up to the first zero, never beyond the field. The
// instrument promises ASCII; anything else is shown as '?'.
juce::String readRecordName (const juce::uint8* field, int fieldSize)
{
    juce::String name;

    for (int i = 0; i < fieldSize && field[i] != 0; ++i)
    {
        const auto c = field[i];
        name += (c >= 0x20 && c < 0x7F) ? static_cast<juce::juce_wchar> (c)
                                        : static_cast<juce::juce_wchar> ('?');
    }

    return name;
}

bool isFirstBlock (const juce::MemoryBlock& block) noexcept
{
    return library::beginsAsFirstBlock (block.getData(), block.getSize());
}

bool isFollowingBlock (const juce::MemoryBlock& block) noexcept
{
    return library::beginsAsFollowingBlock (block.getData(), block.getSize());
}

// Reads the 4096-byte block at the offset into a zero-filled block; returns the bytes read
// (0 when the file cannot be read or the offset is past its end).
int readBlockAt (const juce::File& file, juce::int64 offset, juce::MemoryBlock& block)
{
    block.setSize (library::kBlockSize);
    block.fillWith (0);

    juce::FileInputStream in (file);

    if (!in.openedOk() || offset >= in.getTotalLength() || !in.setPosition (offset))
        return 0;

    return juce::jmax (0, in.read (block.getData(), library::kBlockSize));
}

// Reads the first block of a file to export; true when it was read and begins as a first block.
bool readFirstBlock (const juce::File& file, juce::MemoryBlock& block)
{
    return readBlockAt (file, 0, block) > 0 && isFirstBlock (block);
}

// Writes one block into a file made new and empty; true only when every byte reached the file.
bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& block)
{
    if (!infra::FileTools::createAnyhow (file))
        return false;

    {
        juce::FileOutputStream out (file, 16384);

        if (!out.openedOk())
            return false;

        if (!out.write (block.getData(), block.getSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return file.getSize() == static_cast<juce::int64> (block.getSize());
}

// The frame of an information reply (0x00, 0x50): a count byte, that many records of recordSize
// bytes and a 4-byte trailer, with at most maxCount records. kSequenceSuccess when the records
// can be read; otherwise the result the reply is reported with (a single byte is the instrument's
// status, 2: busy).
int checkInfoReply (const juce::MemoryBlock& payload, int recordSize, int maxCount)
{
    const auto length = lengthOf (payload);
    const auto* bytes = bytesOf (payload);

    if (length == 0)
        return HidSequenceManager::kSequenceInvalidLength;

    if (length == 1)
        return bytes[0] == 2 ? HidSequenceManager::kSequenceDeviceBusy
                             : HidSequenceManager::kSequenceInvalidData;

    if ((length - 5) < 0 || (length - 5) % recordSize != 0)
        return HidSequenceManager::kSequenceInvalidLength;

    const int count = bytes[0];

    if (count > maxCount)
        return HidSequenceManager::kSequenceInvalidData;

    if (length != 5 + recordSize * count)
        return HidSequenceManager::kSequenceInvalidLength;

    return HidSequenceManager::kSequenceSuccess;
}

// Applies a checked information reply to the instrument-side list under the message-manager
// lock; false when the lock was not gained (shutting down: nothing is touched).
template <typename List, typename Item>
bool refillUnderLock (const juce::MemoryBlock& payload, const juce::Array<Item>& rows,
                      bool& changed)
{
    juce::MessageManagerLock mmLock (juce::Thread::getCurrentThread());

    if (!mmLock.lockWasGained())
        return false;

    changed = List::getInstance()->refill (payload, rows);
    return true;
}

// The one status byte that answers a step of an export: kSequenceSuccess for 1 (go on),
// otherwise the result the export ends with.
int checkExportStepReply (const juce::MemoryBlock& payload)
{
    if (lengthOf (payload) != 1)
        return HidSequenceManager::kSequenceInvalidLength;

    const auto status = bytesOf (payload)[0];

    if (status == 0)
        return HidSequenceManager::kSequenceRejected;

    if (status != 1)
        return HidSequenceManager::kSequenceInvalidData;

    return HidSequenceManager::kSequenceSuccess;
}

const char* commandName (unsigned char cmd)
{
    switch (cmd)
    {
    case kGetProjectInfo:
        return "GetProjectInfo";
    case kDeleteProject:
        return "DeleteProject";
    case kRenameProject:
        return "RenameProject";
    case kImportProjectData:
        return "ImportProjectData";
    case kQueryExportableProject:
        return "QueryExportableProject";
    case kExportProjectData:
        return "ExportProjectData";
    case kGetPatternInfo:
        return "GetPatternInfo";
    case kImportPatternData:
        return "ImportPatternData";
    case kQueryExportablePattern:
        return "QueryExportablePattern";
    case kExportPatternData:
        return "ExportPatternData";
    case kGetChordsetInfo:
        return "GetChordsetInfo";
    case kDeleteChordset:
        return "DeleteChordset";
    case kRenameChordset:
        return "RenameChordset";
    case kImportChordsetData:
        return "ImportChordsetData";
    case kQueryExportableChordset:
        return "QueryExportableChordset";
    case kExportChordsetData:
        return "ExportChordsetData";
    case kImportProjectDataForDevelop:
        return "ImportProjectDataForDevelop";
    case kGetVersionInfo:
        return "GetVersionInfo";
    case kImportLog:
        return "ImportLog";
    default:
        return "Unknown";
    }
}
} // namespace

//==============================================================================
HidSequenceManager* HidSequenceManager::getInstance()
{
    if (auto* engine = s_instance.load())
        return engine;

    const juce::ScopedLock sl (s_instanceLock);

    if (s_instance.load() == nullptr)
    {
        auto* engine = new HidSequenceManager (s_defaultTransport.load());
        engine->m_followsDefaultTransport = true;
        s_instance = engine;
    }

    return s_instance.load();
}

HidSequenceManager* HidSequenceManager::getInstanceWithoutCreating() noexcept
{
    return s_instance.load();
}

void HidSequenceManager::setDefaultTransport (IHidTransport* transport) noexcept
{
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

    m_pRequestor = std::make_unique<HidSequenceRequestor> (
        [this] (unsigned char cmd, juce::MemoryBlock& payload, juce::uint32 serial)
        { return sendToTransport (cmd, payload, serial); },
        [this] (juce::uint32 serial, unsigned char cmd) { onExchangeTimedOut (serial, cmd); },
        pacerTiming);

    infra::ThreadTools::startThread (*m_pRequestor, 0);
    startThread (0);
    m_pRequestor->addActionListener (this);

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
template <typename Fn> bool HidSequenceManager::runOnTaskThread (Fn&& fn)
{
    if (getThreadId() == juce::Thread::getCurrentThreadId())
        return false;

    postTask (new FunctionTask (std::forward<Fn> (fn)),
              infra::IAsyncTaskBox::kBlockUnlessTimeCritical);
    return true;
}

//==============================================================================
// Listeners
void HidSequenceManager::addListener (HidSequenceManagerListener* new_listener)
{
    if (!ZNQ_EXISTS (new_listener))
    {
        infra::ZnqLog::assertion (
            "void HidSequenceManager::addListener(HidSequenceManagerListener *)",
            "ZNQ_EXISTS (new_listener)");
        return;
    }

    const juce::ScopedLock sl (m_listenerLock);
    m_listeners.addIfNotAlreadyThere (new_listener);
}

void HidSequenceManager::removeListener (HidSequenceManagerListener* listener)
{
    {
        const juce::ScopedLock sl (m_listenerLock);

        if (!m_listeners.contains (listener))
            return;

        m_listeners.removeAllInstancesOf (listener);
    }

    // Wait for a call to this listener that may be running on another thread. A protocol-thread
    // call holds the message-manager lock, so on the message thread none can be running; the
    // locks are recursive, so a listener may remove itself from inside a call.
    // The task thread skips the message-thread wait: the message thread may be parked under the
    // message-manager lock that this thread holds while it calls listeners.
    if (!juce::MessageManager::existsAndIsCurrentThread() &&
        getThreadId() != juce::Thread::getCurrentThreadId())
    {
        const juce::ScopedLock wait (m_messageCallLock);
    }

    const juce::ScopedLock wait (m_callLock);
}

void HidSequenceManager::removeListenerFromAllEngines (HidSequenceManagerListener* listener)
{
    const juce::ScopedLock sl (enginesLock());

    for (auto* engine : engines())
        engine->removeListener (listener);
}

juce::Array<HidSequenceManagerListener*> HidSequenceManager::snapshotListeners() const
{
    const juce::ScopedLock sl (m_listenerLock);
    return m_listeners;
}

bool HidSequenceManager::isStillListed (HidSequenceManagerListener* listener) const
{
    const juce::ScopedLock sl (m_listenerLock);
    return m_listeners.contains (listener);
}

template <typename Call> void HidSequenceManager::callListeners (Call&& call)
{
    const auto listeners = snapshotListeners();

    if (listeners.isEmpty())
        return;

    std::unique_ptr<juce::MessageManagerLock> mmLock;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        !juce::MessageManager::existsAndIsCurrentThread())
    {
        mmLock = std::make_unique<juce::MessageManagerLock> (juce::Thread::getCurrentThread());

        if (!mmLock->lockWasGained())
        {
            infra::ZnqLog::print (
                "HidSequenceManager: message thread unavailable, listeners not called");
            return;
        }
    }

    const juce::ScopedLock cl (m_callLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked (i);

        if (!isStillListed (listener))
            continue;

        if (!ZNQ_EXISTS (listener))
        {
            infra::ZnqLog::assertion ("void HidSequenceManager::callListeners(Call &&)",
                                      "ZNQ_EXISTS (pListener)");
            const juce::ScopedLock sl (m_listenerLock);
            m_listeners.removeAllInstancesOf (listener);
            continue;
        }

        call (*listener);
    }
}

template <typename Call> void HidSequenceManager::callListenersOnMessageThread (Call&& call)
{
    const auto listeners = snapshotListeners();
    const juce::ScopedLock cl (m_messageCallLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked (i);

        if (isStillListed (listener) && ZNQ_EXISTS (listener))
            call (*listener);
    }
}

//==============================================================================
// Exchange helpers (protocol thread)
void HidSequenceManager::endExchange()
{
    m_pRequestor->endExchange (m_dispatchSerial);
}

void HidSequenceManager::setFinished()
{
    const juce::ScopedLock sl (m_exchangeLock);
    m_isFinished = true;
    m_finishedSerial = m_dispatchSerial;
}

void HidSequenceManager::raiseProgress (double p)
{
    auto current = m_progress.load();

    while (p >= current && p <= 1.0)
    {
        if (m_progress.compare_exchange_weak (current, p))
            return;
    }
}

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

    const auto cmd = m_pRequestor->getInFlightCommand();

    // The chordset time-out belongs to one exchange: another one's timer keeps running.
    if (m_chordsetTimeoutSerial.load() == serial)
        stopTimer (kChordsetTimeoutTimer);

    {
        const juce::ScopedLock sl (m_exchangeLock);

        switch (cmd)
        {
        case kImportProjectData:
            stopTimer (kImportProgressTimer);
            m_isImportProjectCanceled = false;
            break;
        case kExportProjectData:
            stopTimer (kExportProgressTimer);
            m_isExportProjectEndSent = false;
            m_isExportProjectCanceled = false;
            break;
        case kImportChordsetData:
            stopTimer (kImportProgressTimer);
            m_isImportChordsetCanceled = false;
            break;
        case kExportChordsetData:
            stopTimer (kExportProgressTimer);
            m_isExportChordsetEndSent = false;
            m_isExportChordsetCanceled = false;
            break;
        default:
            break;
        }

        m_isFinished = true;
        m_finishedSerial = serial;
    }

    m_pRequestor->endExchange (serial);
}

void HidSequenceManager::setTransport (IHidTransport* transport)
{
    const juce::ScopedLock sl (m_transportLock);
    m_pTransport = transport;
}

void HidSequenceManager::detachTransport()
{
    const juce::ScopedLock sl (m_transportLock);
    m_pTransport = nullptr;
    m_followsDefaultTransport = false;
}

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
    bool followed = false;

    switch (cmd)
    {
    case kDeleteProject:
    case kRenameProject:
    case kDeleteChordset:
    case kRenameChordset:
        followed = true;
        break;
    case kImportProjectData:
        followed = m_isImportProjectRequested && !m_isImportProjectCanceled;
        break;
    case kExportProjectData:
        followed = m_isExportProjectRequested && !m_isExportProjectCanceled;
        break;
    case kImportChordsetData:
        followed = m_isImportChordsetRequested && !m_isImportChordsetCanceled;
        break;
    case kExportChordsetData:
        followed = m_isExportChordsetRequested && !m_isExportChordsetCanceled;
        break;
    default:
        break;
    }

    if (!followed)
        return;

    const juce::ScopedLock sl (m_exchangeLock);

    if (m_finishedSerial != serial)
        resetProgress();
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

void HidSequenceManager::sendContinuation (unsigned char cmd, juce::MemoryBlock payload)
{
    const double due = m_dispatchReplyTimeMs + m_timing.pacingMs;

    for (auto left = due - juce::Time::getMillisecondCounterHiRes(); left > 0;
         left = due - juce::Time::getMillisecondCounterHiRes())
        juce::Thread::sleep (juce::jmax (1, static_cast<int> (std::ceil (left))));

    if (m_pRequestor->isLinkFree() || m_pRequestor->getInFlightSerial() != m_dispatchSerial)
    {
        infra::ZnqLog::printf (
            "HidSequenceManager: continuation 0x%02x dropped, its exchange has ended", cmd);
        return;
    }

    if (cmd == kExportProjectData)
        m_pRequestor->requestWithoutReservation (cmd, payload);
    else
        sendToTransport (cmd, payload, m_dispatchSerial);
}

void HidSequenceManager::sendImportProjectDataCommandWithoutRequest (
    eImportProjectDataCommand command)
{
    const juce::uint8 bytes[] = {m_importProjectId.load(), static_cast<juce::uint8> (command)};
    sendContinuation (kImportProjectData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::sendImportChordsetDataCommandWithoutRequest (
    eImportChordsetDataCommand command)
{
    const juce::uint8 bytes[] = {m_importChordsetId.load(), static_cast<juce::uint8> (command)};
    sendContinuation (kImportChordsetData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::sendExportProjectDataCommandWithoutRequest (
    eExportProjectDataCommand command)
{
    const juce::uint8 byte = static_cast<juce::uint8> (command);
    sendContinuation (kExportProjectData, juce::MemoryBlock (&byte, 1));
}

void HidSequenceManager::reserve (unsigned char cmd, juce::MemoryBlock payload, int priority)
{
    if (!m_pRequestor->setReservation (cmd, payload, priority))
        infra::ZnqLog::printf ("HidSequenceManager: 0x%02x not reserved, the slot holds 0x%02x",
                               cmd, m_pRequestor->getReservedCommand());
}

bool HidSequenceManager::mayRequestTransfer (const std::atomic<bool>& canceled, unsigned char cmd)
{
    if (canceled)
    {
        infra::ZnqLog::print (juce::String ("Canceling ") + commandName (cmd));
        return false;
    }

    if (m_pRequestor->isPending (cmd))
    {
        infra::ZnqLog::print (juce::String ("Requested ") + commandName (cmd));
        return false;
    }

    return true;
}

void HidSequenceManager::reserveDelete (unsigned char cmd, unsigned char id)
{
    const juce::uint8 bytes[] = {0, id};
    reserve (cmd, juce::MemoryBlock (bytes, sizeof (bytes)), 2);
}

void HidSequenceManager::reserveRename (unsigned char cmd, unsigned char id,
                                        const juce::String& name)
{
    const juce::uint8 head[] = {0, id};
    juce::MemoryBlock payload (head, sizeof (head));
    payload.append (makeNameField (name).getData(), library::kNameFieldSize);
    reserve (cmd, payload, 2);
}

juce::MemoryBlock HidSequenceManager::makeNameField (const juce::String& name)
{
    juce::MemoryBlock field (library::kNameFieldSize, true);
    const auto utf8 = name.toUTF8();
    const auto length =
        juce::jmin (static_cast<int> (utf8.sizeInBytes()) - 1, library::kMaxNameBytes);

    if (length > 0)
        field.copyFrom (utf8.getAddress(), 0, static_cast<size_t> (length));

    return field;
}

juce::File HidSequenceManager::getExportPatternFile() const
{
    const juce::ScopedLock sl (m_exportPatternFileLock);
    return m_exportPatternFile;
}

//==============================================================================
// Requests
void HidSequenceManager::requestGetProjectInfo()
{
    if (runOnTaskThread ([this] { requestGetProjectInfo(); }))
        return;

    reserve (kGetProjectInfo, {}, 1);
}

void HidSequenceManager::requestDeleteProject (unsigned char id)
{
    if (runOnTaskThread ([this, id] { requestDeleteProject (id); }))
        return;

    reserveDelete (kDeleteProject, id);
}

void HidSequenceManager::requestRenameProject (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestRenameProject (id, name); }))
        return;

    reserveRename (kRenameProject, id, name);
}

void HidSequenceManager::requestImportProjectData (unsigned char id)
{
    if (runOnTaskThread ([this, id] { requestImportProjectData (id); }))
        return;

    if (!mayRequestTransfer (m_isImportProjectCanceled, kImportProjectData))
        return;

    m_isImportProjectRequested = true;
    m_importProjectId = id;
    m_importProjectTotal = 0;
    m_importProjectReceived = 0;
    m_importProjectHaveFirst = false;
    m_importProjectFailed = false;

    const juce::uint8 bytes[] = {id, static_cast<juce::uint8> (kImportDataStart)};
    reserve (kImportProjectData, juce::MemoryBlock (bytes, sizeof (bytes)), 3);
}

void HidSequenceManager::requestImportProjectData (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestImportProjectData (id, name); }))
        return;

    if (!mayRequestTransfer (m_isImportProjectCanceled, kImportProjectData))
        return;

    ProjectDataManager::getInstance()->setImportName (name);
    requestImportProjectData (id);
}

void HidSequenceManager::requestQueryExportableProject (juce::File file, int patternCount)
{
    if (runOnTaskThread ([this, file, patternCount]
                         { requestQueryExportableProject (file, patternCount); }))
        return;

    if (m_pRequestor->isPending (kExportProjectData) ||
        m_pRequestor->isPending (kQueryExportableProject))
    {
        infra::ZnqLog::print ("Requested ExportProjectData");
        return;
    }

    m_exportProjectFile = file;
    const juce::uint8 bytes[] = {static_cast<juce::uint8> ((patternCount >> 8) & 0xFF),
                                 static_cast<juce::uint8> (patternCount & 0xFF)};
    reserve (kQueryExportableProject, juce::MemoryBlock (bytes, sizeof (bytes)), 2);
}

void HidSequenceManager::requestExportProjectData()
{
    if (runOnTaskThread ([this] { requestExportProjectData(); }))
        return;

    if (!mayRequestTransfer (m_isExportProjectCanceled, kExportProjectData))
        return;

    juce::MemoryBlock block;

    if (readFirstBlock (m_exportProjectFile, block))
    {
        m_exportProjectTotal = bytesOf (block)[library::kFollowingCountOffset];
        m_exportProjectSent = 0;
        m_exportProjectAbortResult = 0;
        m_isExportProjectRequested = true;
        m_isExportProjectEndSent = false;
        reserve (kExportProjectData, block, 3);
        return;
    }

    callListeners ([] (HidSequenceManagerListener& l) { l.readProjectFileErrorOccurred(); });
}

void HidSequenceManager::requestGetPatternInfo()
{
    if (runOnTaskThread ([this] { requestGetPatternInfo(); }))
        return;

    reserve (kGetPatternInfo, {}, 1);
}

void HidSequenceManager::requestImportPatternData()
{
    if (runOnTaskThread ([this] { requestImportPatternData(); }))
        return;

    reserve (kImportPatternData, {}, 2);
}

void HidSequenceManager::requestQueryExportablePattern (juce::File file)
{
    if (runOnTaskThread ([this, file] { requestQueryExportablePattern (file); }))
        return;

    if (m_pRequestor->isPending (kQueryExportablePattern) ||
        m_pRequestor->isPending (kExportPatternData))
    {
        infra::ZnqLog::print ("Requested ExportPatternData");
        return;
    }

    {
        const juce::ScopedLock sl (m_exportPatternFileLock);
        m_exportPatternFile = file;
    }

    const juce::uint8 byte = 0;
    reserve (kQueryExportablePattern, juce::MemoryBlock (&byte, 1), 2);
}

void HidSequenceManager::requestExportPatternData()
{
    if (runOnTaskThread ([this] { requestExportPatternData(); }))
        return;

    const auto file = getExportPatternFile();
    auto result = sequencer::convertMidiFileToPattern (
        file, PatternDataManager::getInstance()->m_exportLength.load());

    if (result.errorCode == sequencer::kConversionSuccess &&
        static_cast<int> (result.payload.getSize()) == sequencer::kSentPatternPayloadSize)
    {
        reserve (kExportPatternData, result.payload, 2);
        return;
    }

    infra::ZnqLog::printf ("HidSequenceManager: MIDI file not converted: %s",
                           result.errorText.toRawUTF8());
    callListeners ([] (HidSequenceManagerListener& l) { l.readSmfErrorOccurred(); });
}

void HidSequenceManager::requestGetChordsetInfo()
{
    if (runOnTaskThread ([this] { requestGetChordsetInfo(); }))
        return;

    if (m_isChordsetUnsupported)
        return;

    reserve (kGetChordsetInfo, {}, 1);
}

void HidSequenceManager::requestDeleteChordset (unsigned char id)
{
    if (runOnTaskThread ([this, id] { requestDeleteChordset (id); }))
        return;

    reserveDelete (kDeleteChordset, id);
}

void HidSequenceManager::requestRenameChordset (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestRenameChordset (id, name); }))
        return;

    reserveRename (kRenameChordset, id, name);
}

void HidSequenceManager::requestImportChordsetData (unsigned char id)
{
    if (runOnTaskThread ([this, id] { requestImportChordsetData (id); }))
        return;

    if (!mayRequestTransfer (m_isImportChordsetCanceled, kImportChordsetData))
        return;

    m_isImportChordsetRequested = true;
    m_importChordsetId = id;
    m_importChordsetStored = false;
    m_importChordsetFailed = false;

    const juce::uint8 bytes[] = {id, static_cast<juce::uint8> (kImportDataStart)};
    reserve (kImportChordsetData, juce::MemoryBlock (bytes, sizeof (bytes)), 3);
}

void HidSequenceManager::requestImportChordsetData (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestImportChordsetData (id, name); }))
        return;

    if (!mayRequestTransfer (m_isImportChordsetCanceled, kImportChordsetData))
        return;

    ChordsetDataManager::getInstance()->setImportName (name);
    requestImportChordsetData (id);
}

void HidSequenceManager::requestQueryExportableChordset (juce::File file)
{
    if (runOnTaskThread ([this, file] { requestQueryExportableChordset (file); }))
        return;

    if (m_isChordsetUnsupported)
        return;

    if (m_pRequestor->isPending (kExportChordsetData) ||
        m_pRequestor->isPending (kQueryExportableChordset))
    {
        infra::ZnqLog::print ("Requested ExportChordsetData");
        return;
    }

    m_exportChordsetFile = file;
    const juce::uint8 bytes[] = {0, 0};
    reserve (kQueryExportableChordset, juce::MemoryBlock (bytes, sizeof (bytes)), 2);
}

void HidSequenceManager::requestExportChordsetData()
{
    if (runOnTaskThread ([this] { requestExportChordsetData(); }))
        return;

    if (!mayRequestTransfer (m_isExportChordsetCanceled, kExportChordsetData))
        return;

    juce::MemoryBlock block;

    if (readFirstBlock (m_exportChordsetFile, block))
    {
        m_isExportChordsetRequested = true;
        m_isExportChordsetEndSent = false;
        reserve (kExportChordsetData, block, 3);
        return;
    }

    callListeners ([] (HidSequenceManagerListener& l) { l.readChordsetFileErrorOccurred(); });
}

void HidSequenceManager::requestGetVersionInfo()
{
    m_lastVersionRequestMs = juce::Time::getMillisecondCounterHiRes();

    if (runOnTaskThread ([this] { requestGetVersionInfo(); }))
        return;

    reserve (kGetVersionInfo, {}, 4);
}

void HidSequenceManager::requestVersionIfUnknown()
{
    if (!m_isConnected.load() || m_deviceVersion.load() != 0 ||
        m_pRequestor->isPending (kGetVersionInfo))
        return;

    if (juce::Time::getMillisecondCounterHiRes() - m_lastVersionRequestMs.load() <
        m_timing.versionRetryMs)
        return;

    requestGetVersionInfo();
}

void HidSequenceManager::requestImportLog()
{
    if (runOnTaskThread ([this] { requestImportLog(); }))
        return;

    reserve (kImportLog, {}, 0);
}

void HidSequenceManager::requestCancel()
{
    if (runOnTaskThread ([this] { requestCancel(); }))
        return;

    switch (m_pRequestor->getInFlightCommand())
    {
    case kImportProjectData:
        m_isImportProjectCanceled = true;
        break;
    case kExportProjectData:
        m_isExportProjectCanceled = true;
        break;
    case kImportChordsetData:
        m_isImportChordsetCanceled = true;
        break;
    case kExportChordsetData:
        m_isExportChordsetCanceled = true;
        break;
    default:
        break;
    }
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
    m_pRequestor->clearReservation();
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
    m_pRequestor->clearReservation();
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

    if (cmd == kGetChordsetInfo || cmd == kQueryExportableChordset)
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
    m_pRequestor->noteActivity();
    m_lastReplyTimeMs = juce::Time::getMillisecondCounterHiRes();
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
    m_dispatchReplyTimeMs = m_lastReplyTimeMs.load();

    const auto inFlight = m_pRequestor->getInFlightCommand();
    m_dispatchSerial = m_pRequestor->getInFlightSerial();

    if (result != IHidTransport::kSuccess)
        return onReceiveFailed (result, cmd, inFlight, m_dispatchSerial);

    if (!isSequenceCommand (cmd))
    {
        infra::ZnqLog::printf ("HidSequenceManager: reply 0x%02x is no command, ignored", cmd);
        return;
    }

    if (cmd == kImportProjectDataForDevelop)
    {
        onImportProjectDataForDevelopResponsed (payload);
        return;
    }

    if (cmd != inFlight)
    {
        infra::ZnqLog::printf ("HidSequenceManager: reply 0x%02x dropped, 0x%02x is in flight", cmd,
                               inFlight);
        return;
    }

    switch (cmd)
    {
    case kGetProjectInfo:
        onGetProjectInfoResponsed (payload);
        break;
    case kDeleteProject:
    case kRenameProject:
    case kDeleteChordset:
    case kRenameChordset:
        onDeleteOrRenameResponsed (cmd, payload);
        break;
    case kImportProjectData:
        onImportProjectDataResponsed (payload);
        break;
    case kQueryExportableProject:
        onQueryExportableProjectResponsed (payload);
        break;
    case kExportProjectData:
        onExportProjectDataResponsed (payload);
        break;
    case kGetPatternInfo:
        onGetPatternInfoResponsed (payload);
        break;
    case kImportPatternData:
        onImportPatternDataResponsed (payload);
        break;
    case kQueryExportablePattern:
        onQueryExportablePatternResponsed (payload);
        break;
    case kExportPatternData:
        onExportPatternDataResponsed (payload);
        break;
    case kGetChordsetInfo:
        onGetChordsetInfoResponsed (payload);
        break;
    case kImportChordsetData:
        onImportChordsetDataResponsed (payload);
        break;
    case kQueryExportableChordset:
        onQueryExportableChordsetResponsed (payload);
        break;
    case kExportChordsetData:
        onExportChordsetDataResponsed (payload);
        break;
    case kGetVersionInfo:
        onGetVersionInfoResponsed (payload);
        break;
    case kImportLog:
        onImportLogResponsed (payload);
        break;
    default:
        break;
    }
}

//==============================================================================
// Message thread: announcements and timers
void HidSequenceManager::actionListenerCallback (const juce::String&)
{
    std::function<void (HidSequenceManagerListener&)> call;

    {
        const juce::ScopedLock sl (m_exchangeLock);

        if (m_pRequestor->isLinkFree())
            return;

        const auto serial = m_pRequestor->getInFlightSerial();

        // Each exchange is announced once, and never after its request has finished.
        if (serial == m_announcedSerial || serial == m_finishedSerial)
            return;

        switch (m_pRequestor->getInFlightCommand())
        {
        case kDeleteProject:
            call = [] (HidSequenceManagerListener& l) { l.deleteProjectRequestStarted(); };
            break;
        case kRenameProject:
            call = [] (HidSequenceManagerListener& l) { l.renameProjectRequestStarted(); };
            break;
        case kDeleteChordset:
            call = [] (HidSequenceManagerListener& l) { l.deleteChordsetRequestStarted(); };
            break;
        case kRenameChordset:
            call = [] (HidSequenceManagerListener& l) { l.renameChordsetRequestStarted(); };
            break;
        case kImportProjectData:
            if (m_isImportProjectRequested && !m_isImportProjectCanceled)
            {
                startTimer (kImportProgressTimer, m_timing.progressTimerMs);
                m_isImportProjectRequested = false;
                call = [] (HidSequenceManagerListener& l) { l.importProjectDataRequestStarted(); };
            }
            break;
        case kExportProjectData:
            if (m_isExportProjectRequested && !m_isExportProjectCanceled)
            {
                startTimer (kExportProgressTimer, m_timing.progressTimerMs);
                m_isExportProjectRequested = false;
                call = [] (HidSequenceManagerListener& l) { l.exportProjectDataRequestStarted(); };
            }
            break;
        case kImportChordsetData:
            if (m_isImportChordsetRequested && !m_isImportChordsetCanceled)
            {
                startTimer (kImportProgressTimer, m_timing.progressTimerMs);
                m_isImportChordsetRequested = false;
                call = [] (HidSequenceManagerListener& l) { l.importChordsetDataRequestStarted(); };
            }
            break;
        case kExportChordsetData:
            if (m_isExportChordsetRequested && !m_isExportChordsetCanceled)
            {
                startTimer (kExportProgressTimer, m_timing.progressTimerMs);
                m_isExportChordsetRequested = false;
                call = [] (HidSequenceManagerListener& l) { l.exportChordsetDataRequestStarted(); };
            }
            break;
        default:
            break;
        }

        if (call == nullptr)
            return;

        m_announcedSerial = serial;
    }

    callListenersOnMessageThread (call);
}

void HidSequenceManager::timerCallback (int timerId)
{
    if (timerId == kChordsetTimeoutTimer)
    {
        stopTimer (kChordsetTimeoutTimer);

        const auto serial = m_chordsetTimeoutSerial.load();
        const auto cmd = m_pRequestor->getInFlightCommand();

        if ((cmd != kGetChordsetInfo && cmd != kQueryExportableChordset) ||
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
        total = m_importProjectTotal;
        done = m_importProjectReceived;
        transfer = transport != nullptr ? transport->getRecvProgress() : 0.0;
    }
    else if (timerId == kExportProgressTimer)
    {
        total = m_exportProjectTotal;
        done = m_exportProjectSent;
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

//==============================================================================
// Info, rename and delete replies
void HidSequenceManager::onGetProjectInfoResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    auto report = [this] (int result, bool changed)
    {
        callListeners ([result, changed] (HidSequenceManagerListener& l)
                       { l.getProjectInfoResponsed (result, changed); });
    };

    constexpr int kRecord = 36;

    if (const auto frame = checkInfoReply (payload, kRecord, 64); frame != kSequenceSuccess)
        return report (frame, false);

    const auto* bytes = bytesOf (payload);
    const int count = bytes[0];

    juce::Array<ProjectItem> rows;

    for (int i = 0; i < count; ++i)
    {
        const auto* record = bytes + 1 + kRecord * i;
        ProjectItem item;
        item.id = record[0];
        item.count = record[1] | (record[2] << 8);

        if (item.id > 64 || item.count > 1024)
            return report (kSequenceInvalidData, false);

        item.name = readRecordName (record + 3, 33);
        rows.add (item);
    }

    const auto* trailer = bytes + 1 + kRecord * count;
    bool changed = false;

    if (!refillUnderLock<ZarroProjectList> (payload, rows, changed))
        return;

    if (changed)
    {
        auto* store = ProjectDataManager::getInstance();
        store->m_remainingProjects = static_cast<int> (trailer[0]);
        store->m_remainingPatterns = (static_cast<int> (trailer[1]) << 8) | trailer[2];
        store->m_currentProjectId = static_cast<int> (trailer[3]);
    }

    report (kSequenceSuccess, changed);
}

void HidSequenceManager::onGetChordsetInfoResponsed (juce::MemoryBlock& payload)
{
    stopTimer (kChordsetTimeoutTimer);
    endExchange();

    auto report = [this] (int result, bool changed)
    {
        callListeners ([result, changed] (HidSequenceManagerListener& l)
                       { l.getChordsetInfoResponsed (result, changed); });
    };

    constexpr int kRecord = 17;

    if (const auto frame = checkInfoReply (payload, kRecord, 100); frame != kSequenceSuccess)
        return report (frame, false);

    const auto* bytes = bytesOf (payload);
    const int count = bytes[0];

    juce::Array<ChordsetItem> rows;

    for (int i = 0; i < count; ++i)
    {
        const auto* record = bytes + 1 + kRecord * i;
        ChordsetItem item;
        item.id = record[0];

        if (item.id > 100)
            return report (kSequenceInvalidData, false);

        item.name = readRecordName (record + 1, 16);
        rows.add (item);
    }

    const auto* trailer = bytes + 1 + kRecord * count;
    bool changed = false;

    if (!refillUnderLock<ZarroChordsetList> (payload, rows, changed))
        return;

    if (changed)
        ChordsetDataManager::getInstance()->m_remainingChordsets = static_cast<int> (trailer[0]);

    report (kSequenceSuccess, changed);
}

bool HidSequenceManager::mayPollAgain (int percent)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (m_poll.serial != m_dispatchSerial)
        m_poll = {m_dispatchSerial, -1, now};

    if (percent > m_poll.percent)
    {
        m_poll.percent = percent;
        m_poll.lastRiseMs = now;
    }

    // Each answer in progress is activity on the link, so the exchange time limit would never end
    // an instrument that answers "in progress" for ever: the polls stop when its percentage has
    // not risen for that long.
    return now - m_poll.lastRiseMs < m_timing.exchangeTimeoutMs;
}

void HidSequenceManager::onDeleteOrRenameResponsed (unsigned char cmd, juce::MemoryBlock& payload)
{
    const auto length = lengthOf (payload);
    const auto* bytes = bytesOf (payload);

    auto finish = [this, cmd] (int result)
    {
        setFinished();
        endExchange();

        callListeners (
            [cmd, result] (HidSequenceManagerListener& l)
            {
                switch (cmd)
                {
                case kDeleteProject:
                    l.deleteProjectResponsed (result);
                    break;
                case kRenameProject:
                    l.renameProjectResponsed (result);
                    break;
                case kDeleteChordset:
                    l.deleteChordsetResponsed (result);
                    break;
                case kRenameChordset:
                    l.renameChordsetResponsed (result);
                    break;
                default:
                    break;
                }
            });
    };

    if (length != 1 && length != 2)
        return finish (kSequenceInvalidLength);

    switch (bytes[0])
    {
    case 1:
    {
        if (length == 2)
            raiseProgress (bytes[1] / 100.0);

        if (!mayPollAgain (length == 2 ? bytes[1] : -1))
        {
            infra::ZnqLog::printf (
                "HidSequenceManager: 0x%02x made no progress for %d ms, exchange ended", cmd,
                m_timing.exchangeTimeoutMs);
            cleanUpRequest (m_dispatchSerial);
            callListeners ([cmd] (HidSequenceManagerListener& l)
                           { l.receiveErrorOccurred (cmd, IHidTransport::kDataRecvTimeout); });
            return;
        }

        const juce::uint8 poll = 1;
        sendContinuation (cmd, juce::MemoryBlock (&poll, 1));
        return;
    }
    case 0:
        return finish (kSequenceRejected);
    case 2:
        return finish (kSequenceDeviceBusy);
    case 3:
        return finish (kSequenceSuccess);
    default:
        return finish (kSequenceInvalidData);
    }
}

//==============================================================================
// Project and chordset transfers
void HidSequenceManager::finishImport (int result, std::atomic<bool>& canceled, ResultReply reply)
{
    stopTimer (kImportProgressTimer);
    setFinished();
    canceled = false;
    endExchange();

    if (result != 0)
        callListeners ([result, reply] (HidSequenceManagerListener& l) { (l.*reply) (result); });
}

void HidSequenceManager::finishExport (int result, std::atomic<bool>& endSent,
                                       std::atomic<bool>& canceled, ResultReply reply)
{
    stopTimer (kExportProgressTimer);
    setFinished();
    endSent = false;
    canceled = false;
    endExchange();
    callListeners ([result, reply] (HidSequenceManagerListener& l) { (l.*reply) (result); });
}

void HidSequenceManager::onQueryExportableResponsed (juce::MemoryBlock& payload, ResultReply reply,
                                                     void (HidSequenceManager::*requestExport)())
{
    auto report = [this, reply] (int result)
    {
        endExchange();
        callListeners ([result, reply] (HidSequenceManagerListener& l) { (l.*reply) (result); });
    };

    if (lengthOf (payload) != 1)
        return report (kSequenceInvalidLength);

    switch (bytesOf (payload)[0])
    {
    case 0:
        return report (kSequenceNotEnoughSpace);
    case 2:
        return report (kSequenceDeviceBusy);
    case 1:
        (this->*requestExport)();
        endExchange();
        return;
    default:
        return report (kSequenceInvalidData);
    }
}

void HidSequenceManager::finishImportProject (int result)
{
    finishImport (result, m_isImportProjectCanceled,
                  &HidSequenceManagerListener::importProjectDataResponsed);
}

void HidSequenceManager::onImportProjectDataResponsed (juce::MemoryBlock& payload)
{
    const auto length = lengthOf (payload);

    if (length != 1)
    {
        if (m_isImportProjectCanceled || m_importProjectFailed)
        {
            sendImportProjectDataCommandWithoutRequest (kImportDataAbort);
            return;
        }

        // Anything but a whole block of the expected kind stops the transfer: abort, one 176,
        // and the instrument's answer to the abort ends the exchange.
        auto fail = [this] (const char* why)
        {
            infra::ZnqLog::printf ("ImportProjectData: %s", why);
            m_importProjectFailed = true;
            sendImportProjectDataCommandWithoutRequest (kImportDataAbort);
            callListeners ([] (HidSequenceManagerListener& l)
                           { l.importProjectDataResponsed (kSequenceInvalidData); });
        };

        if (length != library::kBlockSize)
            return fail ("block of a wrong length");

        auto* store = ProjectDataManager::getInstance();

        if (isFirstBlock (payload))
        {
            m_importProjectTotal = library::followingBlockCount (payload);
            m_importProjectReceived = 0;
            m_importProjectTempFile = store->createTempPrj();
            m_importProjectHaveFirst = true;

            if (!store->convertProjectInfoToFile (m_importProjectTempFile, payload))
                return fail ("first block not stored");

            sendImportProjectDataCommandWithoutRequest (kImportDataNext);
            return;
        }

        if (isFollowingBlock (payload) && m_importProjectHaveFirst)
        {
            ++m_importProjectReceived;

            if (!store->convertProjectInfoToFile (m_importProjectTempFile, payload))
                return fail ("following block not stored");

            sendImportProjectDataCommandWithoutRequest (kImportDataNext);
            return;
        }

        return fail ("unexpected block");
    }

    const auto status = bytesOf (payload)[0];
    int result = kSequenceInvalidData;

    if (m_importProjectFailed)
        result = 0; // already reported
    else if (status == 2)
        result = kSequenceDeviceBusy;
    else if (m_isImportProjectCanceled)
        result = kSequenceRejected;
    else if (status == 0)
        result = kSequenceRejected;
    else if (status == 1)
    {
        if (m_importProjectHaveFirst && m_importProjectTotal >= 0 &&
            m_importProjectReceived.load() == m_importProjectTotal.load())
        {
            result = ProjectDataManager::getInstance()->movePrj (m_importProjectId)
                         ? kSequenceSuccess
                         : kSequenceInvalidData;
        }
        else
        {
            infra::ZnqLog::printf (
                "ImportProjectData: %d of %d following blocks received, not stored",
                m_importProjectReceived.load(), m_importProjectTotal.load());
        }
    }

    finishImportProject (result);
}

void HidSequenceManager::onQueryExportableProjectResponsed (juce::MemoryBlock& payload)
{
    onQueryExportableResponsed (payload, &HidSequenceManagerListener::queryExportProjectResponsed,
                                &HidSequenceManager::requestExportProjectData);
}

void HidSequenceManager::finishExportProject (int result)
{
    finishExport (result, m_isExportProjectEndSent, m_isExportProjectCanceled,
                  &HidSequenceManagerListener::exportProjectDataResponsed);
}

void HidSequenceManager::onExportProjectDataResponsed (juce::MemoryBlock& payload)
{
    if (const auto step = checkExportStepReply (payload); step != kSequenceSuccess)
        return finishExportProject (step);

    if (m_isExportProjectEndSent)
        return finishExportProject (m_exportProjectAbortResult != 0 ? m_exportProjectAbortResult
                                                                    : kSequenceSuccess);

    if (m_exportProjectSent >= m_exportProjectTotal)
    {
        m_isExportProjectEndSent = true;
        sendExportProjectDataCommandWithoutRequest (kExportDataEnd);
        return;
    }

    juce::MemoryBlock block;
    const auto offset = static_cast<juce::int64> (library::kBlockSize) * (m_exportProjectSent + 1);
    const bool valid =
        readBlockAt (m_exportProjectFile, offset, block) > 0 && isFollowingBlock (block);

    if (valid && !m_isExportProjectCanceled)
    {
        ++m_exportProjectSent;
        sendContinuation (kExportProjectData, block);
        return;
    }

    m_isExportProjectEndSent = true;
    m_exportProjectAbortResult = valid ? kSequenceRejected : kSequenceInvalidData;
    sendExportProjectDataCommandWithoutRequest (kExportDataAbort);

    if (!valid)
        callListeners ([] (HidSequenceManagerListener& l) { l.readProjectFileErrorOccurred(); });
}

bool HidSequenceManager::writeChordsetBlock (const juce::MemoryBlock& block)
{
    m_importChordsetTempFile = ChordsetDataManager::dirTempFile();
    return writeWholeFile (m_importChordsetTempFile, block);
}

void HidSequenceManager::finishImportChordset (int result)
{
    finishImport (result, m_isImportChordsetCanceled,
                  &HidSequenceManagerListener::importChordsetDataResponsed);
}

void HidSequenceManager::onImportChordsetDataResponsed (juce::MemoryBlock& payload)
{
    const auto length = lengthOf (payload);

    if (length != 1)
    {
        if (m_isImportChordsetCanceled || m_importChordsetFailed)
        {
            sendImportChordsetDataCommandWithoutRequest (kImportDataAbort);
            return;
        }

        auto fail = [this] (const char* why)
        {
            infra::ZnqLog::printf ("ImportChordsetData: %s", why);
            m_importChordsetFailed = true;
            m_importChordsetStored = false;
            sendImportChordsetDataCommandWithoutRequest (kImportDataAbort);
            callListeners ([] (HidSequenceManagerListener& l)
                           { l.importChordsetDataResponsed (kSequenceInvalidData); });
        };

        if (length != library::kBlockSize)
            return fail ("block of a wrong length");

        if (!isFirstBlock (payload) || m_importChordsetStored)
            return fail ("unexpected block");

        if (!writeChordsetBlock (payload))
            return fail ("block not stored");

        m_importChordsetStored = true;
        sendImportChordsetDataCommandWithoutRequest (kImportDataNext);
        return;
    }

    const auto status = bytesOf (payload)[0];
    int result = kSequenceInvalidData;

    if (m_importChordsetFailed)
        result = 0;
    else if (status == 2)
        result = kSequenceDeviceBusy;
    else if (m_isImportChordsetCanceled || status == 0)
        result = kSequenceRejected;
    else if (status == 1 && m_importChordsetStored)
        result = ChordsetDataManager::getInstance()->moveChs (m_importChordsetId)
                     ? kSequenceSuccess
                     : kSequenceInvalidData;

    finishImportChordset (result);
}

void HidSequenceManager::onQueryExportableChordsetResponsed (juce::MemoryBlock& payload)
{
    stopTimer (kChordsetTimeoutTimer);

    onQueryExportableResponsed (payload, &HidSequenceManagerListener::queryExportChordsetResponsed,
                                &HidSequenceManager::requestExportChordsetData);
}

void HidSequenceManager::finishExportChordset (int result)
{
    finishExport (result, m_isExportChordsetEndSent, m_isExportChordsetCanceled,
                  &HidSequenceManagerListener::exportChordsetDataResponsed);
}

void HidSequenceManager::onExportChordsetDataResponsed (juce::MemoryBlock& payload)
{
    if (const auto step = checkExportStepReply (payload); step != kSequenceSuccess)
        return finishExportChordset (step);

    if (m_isExportChordsetEndSent)
        return finishExportChordset (kSequenceSuccess);

    m_isExportChordsetEndSent = true;
    const juce::uint8 end = 0;
    sendContinuation (kExportChordsetData, juce::MemoryBlock (&end, 1));
}

//==============================================================================
// Pattern, version and device-log replies
void HidSequenceManager::onGetPatternInfoResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    int result = kSequenceInvalidLength;

    if (lengthOf (payload) == 2)
    {
        auto* store = PatternDataManager::getInstance();
        store->m_currentTrack = static_cast<int> (bytesOf (payload)[0]);
        store->m_currentPattern = static_cast<int> (bytesOf (payload)[1]);
        result = kSequenceSuccess;
    }

    callListeners ([result] (HidSequenceManagerListener& l)
                   { l.getPatternInfoResponsed (result); });
}

void HidSequenceManager::onImportPatternDataResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    auto* store = PatternDataManager::getInstance();
    juce::File folder;

    if (lengthOf (payload) == sequencer::kReceivedPatternPayloadSize)
        folder = store->createRandomIntDir();

    const auto rendered = sequencer::renderPatternToMidiFile (
        payload, store->m_importLength.load(), store->m_currentTrack.load(),
        store->m_currentPattern.load(), folder);
    const auto file = rendered.midiFile;
    const auto code = rendered.errorCode;
    callListeners ([file, code] (HidSequenceManagerListener& l)
                   { l.importPatternDataResponsed (file, code); });
}

void HidSequenceManager::onQueryExportablePatternResponsed (juce::MemoryBlock& payload)
{
    auto report = [this] (int result)
    {
        endExchange();
        callListeners ([result] (HidSequenceManagerListener& l)
                       { l.queryExportPatternResponsed (result); });
    };

    if (lengthOf (payload) != 1)
        return report (kSequenceInvalidLength);

    switch (bytesOf (payload)[0])
    {
    case 3:
        return report (kSequenceAppPatternOld);
    case 2:
        return report (kSequenceDevicePatternOld);
    case 1:
        requestExportPatternData();
        endExchange();
        return;
    default:
        return report (kSequenceInvalidData);
    }
}

void HidSequenceManager::onExportPatternDataResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    int result = kSequenceInvalidLength;

    if (lengthOf (payload) == 1)
    {
        switch (bytesOf (payload)[0])
        {
        case 0:
            result = kSequenceRejected;
            break;
        case 1:
            result = kSequenceSuccess;
            break;
        default:
            result = kSequenceInvalidData;
            break;
        }
    }

    callListeners ([result] (HidSequenceManagerListener& l)
                   { l.exportPatternDataResponsed (result); });
}

void HidSequenceManager::onImportProjectDataForDevelopResponsed (juce::MemoryBlock& payload)
{
    // The unasked block leaves the exchange in flight alone, and never shares its files.
    auto report = [this] (int result)
    {
        callListeners ([result] (HidSequenceManagerListener& l)
                       { l.importProjectDataForDevelopResponsed (result); });
    };

    if (lengthOf (payload) != library::kBlockSize)
        return report (kSequenceInvalidLength);

    if (!isFirstBlock (payload))
        return report (kSequenceInvalidData);

    const auto temp = PatternDataManager::dirTemp().getChildFile ("tempDevelopProject.prj");

    if (!writeWholeFile (temp, payload))
        return report (kSequenceInvalidData);

    const auto name =
        library::nameInBlock (payload.getData(), payload.getSize(), library::kMaxNameBytes);
    const auto destination = library::importFileInFolder (
        DirectorySettingManager::getInstance()->getDataDirectoryFile(), name,
        library::fallbackItemFileName ("project", -1), ".prj", juce::Time::getCurrentTime());

    if (destination == juce::File() || !infra::FileTools::moveAnyhow (destination, temp) ||
        destination.getSize() != library::kBlockSize)
    {
        temp.deleteFile();
        return report (kSequenceInvalidData);
    }

    report (kSequenceSuccess);
}

void HidSequenceManager::onGetVersionInfoResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    if (lengthOf (payload) == 3)
        m_deviceVersion =
            static_cast<juce::uint16> (bytesOf (payload)[1] | (bytesOf (payload)[2] << 8));
    else
        m_deviceVersion = 0;
}

void HidSequenceManager::onImportLogResponsed (juce::MemoryBlock& payload)
{
    endExchange();

    if (lengthOf (payload) != LogSender::kDeviceLogSize)
        return;

    auto* sender = LogSender::getInstance();

    for (const auto& entry : sender->parseLogData (payload))
    {
        const auto line = sender->createJsonData (entry);

        if (line.isNotEmpty())
            SaveLogThread::addJsonData (line);
    }
}
