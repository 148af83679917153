// The protocol engine's request operations. Each moves itself onto the engine's task thread and
// reserves its command at the priority the command table gives it: a user's request joins the
// pacer's queue, a poll competes for its slot. The transfers first check that no transfer of their
// kind is cancelled, reserved or in flight, and set up their state record. A user's request that
// is refused before it goes out ends at once as busy.
#include "protocol/HidSequenceManager.h"

#include "infra/ZnqLog.h"
#include "library/ChordsetDataManager.h"
#include "library/ItemBlock.h"
#include "library/ItemFileName.h"
#include "library/PatternDataManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/HidSequenceReplyTools.h"
#include "sequencer/PatternConversion.h"

using namespace protocol_detail;

void HidSequenceManager::reserve (unsigned char cmd, juce::MemoryBlock payload)
{
    const auto* descriptor = findCommand (cmd);
    jassert (descriptor != nullptr && descriptor->priority >= 0);

    if (descriptor == nullptr || descriptor->priority < 0)
        return;

    if (descriptor->user)
    {
        if (m_pRequestor->queueRequest (cmd, payload, descriptor->priority))
            return;

        infra::ZnqLog::printf ("HidSequenceManager: 0x%02x refused, %d requests wait already", cmd,
                               m_pRequestor->getNumQueuedRequests());
        forgetUnsent (cmd);
        reportBusy (cmd);
        return;
    }

    if (!m_pRequestor->setReservation (cmd, payload, descriptor->priority))
        infra::ZnqLog::printf ("HidSequenceManager: 0x%02x not reserved, the slot holds 0x%02x",
                               cmd, m_pRequestor->getReservedCommand());
}

void HidSequenceManager::reportBusy (unsigned char cmd)
{
    const auto* descriptor = findCommand (cmd);

    if (descriptor == nullptr)
        return;

    if (cmd == kImportPatternData)
    {
        callListeners ([] (HidSequenceManagerListener& l)
                       { l.importPatternDataResponsed (juce::File(), kSequenceDeviceBusy); });
        return;
    }

    if (const auto reply = descriptor->result)
        callListeners ([reply] (HidSequenceManagerListener& l)
                       { (l.*reply) (kSequenceDeviceBusy); });
}

void HidSequenceManager::forgetUnsent (unsigned char cmd)
{
    if (const auto* descriptor = findCommand (cmd))
        if (auto* state = transferState (descriptor->transfer))
            state->requested = false;
}

bool HidSequenceManager::mayRequestTransfer (unsigned char cmd)
{
    const auto* descriptor = findCommand (cmd);
    const auto* state = descriptor != nullptr ? transferState (descriptor->transfer) : nullptr;

    if (state != nullptr && state->canceled)
    {
        infra::ZnqLog::print (juce::String ("Canceling ") + commandName (cmd));
        reportBusy (cmd);
        return false;
    }

    if (m_pRequestor->isPending (cmd))
    {
        infra::ZnqLog::print (juce::String ("Requested ") + commandName (cmd));
        reportBusy (cmd);
        return false;
    }

    return true;
}

void HidSequenceManager::reserveDelete (unsigned char cmd, unsigned char id)
{
    const juce::uint8 bytes[] = {0, id};
    reserve (cmd, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::reserveRename (unsigned char cmd, unsigned char id,
                                        const juce::String& name)
{
    const juce::uint8 head[] = {0, id};
    juce::MemoryBlock payload (head, sizeof (head));
    payload.append (makeNameField (name).getData(), library::kNameFieldSize);
    reserve (cmd, payload);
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

    reserve (kGetProjectInfo, {});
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

    if (!mayRequestTransfer (kImportProjectData))
        return;

    m_importProject.requested = true;
    m_importProject.id = id;
    m_importProject.total = 0;
    m_importProject.received = 0;
    m_importProject.haveFirst = false;
    m_importProject.failed = false;

    const juce::uint8 bytes[] = {id, static_cast<juce::uint8> (kImportDataStart)};
    reserve (kImportProjectData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::requestImportProjectData (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestImportProjectData (id, name); }))
        return;

    if (!mayRequestTransfer (kImportProjectData))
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
        reportBusy (kQueryExportableProject);
        return;
    }

    m_exportProject.file = file;
    const juce::uint8 bytes[] = {static_cast<juce::uint8> ((patternCount >> 8) & 0xFF),
                                 static_cast<juce::uint8> (patternCount & 0xFF)};
    reserve (kQueryExportableProject, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::requestExportProjectData()
{
    if (runOnTaskThread ([this] { requestExportProjectData(); }))
        return;

    if (!mayRequestTransfer (kExportProjectData))
        return;

    juce::MemoryBlock block;

    if (readFirstBlock (m_exportProject.file, block))
    {
        m_exportProject.total = bytesOf (block)[library::kFollowingCountOffset];
        m_exportProject.sent = 0;
        m_exportProject.abortResult = 0;
        m_exportProject.requested = true;
        m_exportProject.endSent = false;
        reserve (kExportProjectData, block);
        return;
    }

    // The query was answered and the file no longer reads as a project: the file error is the
    // diagnostic, the export's own result is what the user is told.
    callListeners (
        [] (HidSequenceManagerListener& l)
        {
            l.readProjectFileErrorOccurred();
            l.exportProjectDataResponsed (kSequenceInvalidData);
        });
}

void HidSequenceManager::requestGetPatternInfo()
{
    if (runOnTaskThread ([this] { requestGetPatternInfo(); }))
        return;

    reserve (kGetPatternInfo, {});
}

void HidSequenceManager::requestImportPatternData()
{
    if (runOnTaskThread ([this] { requestImportPatternData(); }))
        return;

    reserve (kImportPatternData, {});
}

void HidSequenceManager::requestQueryExportablePattern (juce::File file)
{
    if (runOnTaskThread ([this, file] { requestQueryExportablePattern (file); }))
        return;

    if (m_pRequestor->isPending (kQueryExportablePattern) ||
        m_pRequestor->isPending (kExportPatternData))
    {
        infra::ZnqLog::print ("Requested ExportPatternData");
        reportBusy (kQueryExportablePattern);
        return;
    }

    {
        const juce::ScopedLock sl (m_exportPatternFileLock);
        m_exportPatternFile = file;
    }

    const juce::uint8 byte = 0;
    reserve (kQueryExportablePattern, juce::MemoryBlock (&byte, 1));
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
        reserve (kExportPatternData, result.payload);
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

    reserve (kGetChordsetInfo, {});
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

    if (!mayRequestTransfer (kImportChordsetData))
        return;

    m_importChordset.requested = true;
    m_importChordset.id = id;
    m_importChordset.stored = false;
    m_importChordset.failed = false;

    const juce::uint8 bytes[] = {id, static_cast<juce::uint8> (kImportDataStart)};
    reserve (kImportChordsetData, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::requestImportChordsetData (unsigned char id, juce::String name)
{
    if (runOnTaskThread ([this, id, name] { requestImportChordsetData (id, name); }))
        return;

    if (!mayRequestTransfer (kImportChordsetData))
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
        reportBusy (kQueryExportableChordset);
        return;
    }

    m_exportChordset.file = file;
    const juce::uint8 bytes[] = {0, 0};
    reserve (kQueryExportableChordset, juce::MemoryBlock (bytes, sizeof (bytes)));
}

void HidSequenceManager::requestExportChordsetData()
{
    if (runOnTaskThread ([this] { requestExportChordsetData(); }))
        return;

    if (!mayRequestTransfer (kExportChordsetData))
        return;

    juce::MemoryBlock block;

    if (readFirstBlock (m_exportChordset.file, block))
    {
        m_exportChordset.requested = true;
        m_exportChordset.endSent = false;
        reserve (kExportChordsetData, block);
        return;
    }

    callListeners (
        [] (HidSequenceManagerListener& l)
        {
            l.readChordsetFileErrorOccurred();
            l.exportChordsetDataResponsed (kSequenceInvalidData);
        });
}

void HidSequenceManager::requestGetVersionInfo()
{
    m_lastVersionRequestMs = juce::Time::getMillisecondCounterHiRes();

    if (runOnTaskThread ([this] { requestGetVersionInfo(); }))
        return;

    reserve (kGetVersionInfo, {});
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

    reserve (kImportLog, {});
}
