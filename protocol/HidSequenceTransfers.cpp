// The protocol engine's project and chordset transfers: the imports (0x03, 0x53), which store the
// instrument's blocks into the Temp folder and move the finished file into the data folder, and
// the exports (0x04 / 0x05, 0x54 / 0x55), which send a file's blocks once the instrument has
// room. Each transfer kind keeps one state record (requested, canceled and end-sent flags, its
// files and counters). A transfer reports kSequenceSuccess only when its file really was stored
// or the instrument really took the whole export. Protocol thread only.
#include "protocol/HidSequenceManager.h"

#include "infra/ZnqLog.h"
#include "library/ChordsetDataManager.h"
#include "library/ItemBlock.h"
#include "library/ProjectDataManager.h"
#include "protocol/HidSequenceReplyTools.h"

using namespace protocol_detail;

//==============================================================================
// Shared steps
void HidSequenceManager::finishImport (const Exchange& exchange, int result, TransferKind kind)
{
    stopTimer (kImportProgressTimer);
    setFinished (exchange.serial);
    const bool canceled = transferState (kind)->canceled.exchange (false);
    endExchange (exchange.serial);

    if (result == 0)
        return; // already reported

    reportTransferEnd (exchange.cmd, result, canceled);
}

void HidSequenceManager::finishExport (const Exchange& exchange, int result, TransferKind kind)
{
    stopTimer (kExportProgressTimer);
    setFinished (exchange.serial);
    auto* state = transferState (kind);
    state->endSent = false;
    const bool canceled = state->canceled.exchange (false);
    endExchange (exchange.serial);

    reportTransferEnd (exchange.cmd, result, canceled);
}

void HidSequenceManager::reportTransferEnd (unsigned char cmd, int result, bool canceled)
{
    // One call per listener, so the cancel note and its result stay together.
    if (const auto reply = findCommand (cmd)->result)
        callListeners (
            [cmd, result, reply, canceled] (HidSequenceManagerListener& l)
            {
                if (canceled)
                    l.transferCanceled (cmd);
                (l.*reply) (result);
            });
}

void HidSequenceManager::onQueryExportableResponsed (const Exchange& exchange,
                                                     juce::MemoryBlock& payload,
                                                     void (HidSequenceManager::*requestExport)())
{
    const auto reply = findCommand (exchange.cmd)->result;
    auto report = [this, &exchange, reply] (int result)
    {
        endExchange (exchange.serial);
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
        // The export's reservation is waiting before the link becomes free.
        (this->*requestExport)();
        endExchange (exchange.serial);
        return;
    default:
        return report (kSequenceInvalidData);
    }
}

//==============================================================================
// Project import
void HidSequenceManager::onImportProjectDataResponsed (const Exchange& exchange,
                                                       juce::MemoryBlock& payload)
{
    auto& state = m_importProject;
    const auto length = lengthOf (payload);

    if (length != 1)
    {
        if (state.canceled || state.failed)
        {
            sendImportProjectDataCommandWithoutRequest (exchange, kImportDataAbort);
            return;
        }

        // Anything but a whole block of the expected kind stops the transfer: abort, one 176,
        // and the instrument's answer to the abort ends the exchange.
        auto fail = [this, &exchange, &state] (const char* why)
        {
            infra::ZnqLog::printf ("ImportProjectData: %s", why);
            state.failed = true;
            sendImportProjectDataCommandWithoutRequest (exchange, kImportDataAbort);
            callListeners ([] (HidSequenceManagerListener& l)
                           { l.importProjectDataResponsed (kSequenceInvalidData); });
        };

        if (length != library::kBlockSize)
            return fail ("block of a wrong length");

        auto* store = ProjectDataManager::getInstance();

        if (isFirstBlock (payload))
        {
            state.total = library::followingBlockCount (payload);
            state.received = 0;
            state.tempFile = store->createTempPrj();
            state.haveFirst = true;

            if (!store->convertProjectInfoToFile (state.tempFile, payload))
                return fail ("first block not stored");

            sendImportProjectDataCommandWithoutRequest (exchange, kImportDataNext);
            return;
        }

        if (isFollowingBlock (payload) && state.haveFirst)
        {
            ++state.received;

            if (!store->convertProjectInfoToFile (state.tempFile, payload))
                return fail ("following block not stored");

            sendImportProjectDataCommandWithoutRequest (exchange, kImportDataNext);
            return;
        }

        return fail ("unexpected block");
    }

    const auto status = bytesOf (payload)[0];
    int result = kSequenceInvalidData;

    if (state.failed)
        result = 0; // already reported
    else if (status == 2)
        result = kSequenceDeviceBusy;
    else if (state.canceled)
        result = kSequenceRejected;
    else if (status == 0)
        result = kSequenceRejected;
    else if (status == 1)
    {
        if (state.haveFirst && state.total >= 0 && state.received.load() == state.total.load())
        {
            result = ProjectDataManager::getInstance()->movePrj (state.id) ? kSequenceSuccess
                                                                           : kSequenceInvalidData;
        }
        else
        {
            infra::ZnqLog::printf (
                "ImportProjectData: %d of %d following blocks received, not stored",
                state.received.load(), state.total.load());
        }
    }

    finishImport (exchange, result, kProjectImport);
}

//==============================================================================
// Project export
void HidSequenceManager::onQueryExportableProjectResponsed (const Exchange& exchange,
                                                            juce::MemoryBlock& payload)
{
    onQueryExportableResponsed (exchange, payload, &HidSequenceManager::requestExportProjectData);
}

void HidSequenceManager::onExportProjectDataResponsed (const Exchange& exchange,
                                                       juce::MemoryBlock& payload)
{
    auto& state = m_exportProject;

    if (const auto step = checkExportStepReply (payload); step != kSequenceSuccess)
        return finishExport (exchange, step, kProjectExport);

    if (state.endSent)
        return finishExport (exchange,
                             state.abortResult != 0 ? state.abortResult : kSequenceSuccess,
                             kProjectExport);

    if (state.sent >= state.total)
    {
        state.endSent = true;
        sendExportProjectDataCommandWithoutRequest (exchange, kExportDataEnd);
        return;
    }

    juce::MemoryBlock block;
    const auto offset = static_cast<juce::int64> (library::kBlockSize) * (state.sent + 1);
    const bool valid = readBlockAt (state.file, offset, block) > 0 && isFollowingBlock (block);

    if (valid && !state.canceled)
    {
        ++state.sent;
        sendContinuation (exchange, kExportProjectData, block);
        return;
    }

    state.endSent = true;
    state.abortResult = valid ? kSequenceRejected : kSequenceInvalidData;
    sendExportProjectDataCommandWithoutRequest (exchange, kExportDataAbort);

    if (!valid)
        callListeners ([] (HidSequenceManagerListener& l) { l.readProjectFileErrorOccurred(); });
}

//==============================================================================
// Chordset import
bool HidSequenceManager::writeChordsetBlock (const juce::MemoryBlock& block)
{
    m_importChordset.tempFile = ChordsetDataManager::dirTempFile();
    return writeWholeFile (m_importChordset.tempFile, block);
}

void HidSequenceManager::onImportChordsetDataResponsed (const Exchange& exchange,
                                                        juce::MemoryBlock& payload)
{
    auto& state = m_importChordset;
    const auto length = lengthOf (payload);

    if (length != 1)
    {
        if (state.canceled || state.failed)
        {
            sendImportChordsetDataCommandWithoutRequest (exchange, kImportDataAbort);
            return;
        }

        auto fail = [this, &exchange, &state] (const char* why)
        {
            infra::ZnqLog::printf ("ImportChordsetData: %s", why);
            state.failed = true;
            state.stored = false;
            sendImportChordsetDataCommandWithoutRequest (exchange, kImportDataAbort);
            callListeners ([] (HidSequenceManagerListener& l)
                           { l.importChordsetDataResponsed (kSequenceInvalidData); });
        };

        if (length != library::kBlockSize)
            return fail ("block of a wrong length");

        if (!isFirstBlock (payload) || state.stored)
            return fail ("unexpected block");

        if (!writeChordsetBlock (payload))
            return fail ("block not stored");

        state.stored = true;
        sendImportChordsetDataCommandWithoutRequest (exchange, kImportDataNext);
        return;
    }

    const auto status = bytesOf (payload)[0];
    int result = kSequenceInvalidData;

    if (state.failed)
        result = 0;
    else if (status == 2)
        result = kSequenceDeviceBusy;
    else if (state.canceled || status == 0)
        result = kSequenceRejected;
    else if (status == 1 && state.stored)
        result = ChordsetDataManager::getInstance()->moveChs (state.id) ? kSequenceSuccess
                                                                        : kSequenceInvalidData;

    finishImport (exchange, result, kChordsetImport);
}

//==============================================================================
// Chordset export
void HidSequenceManager::onQueryExportableChordsetResponsed (const Exchange& exchange,
                                                             juce::MemoryBlock& payload)
{
    stopTimer (kChordsetTimeoutTimer);
    onQueryExportableResponsed (exchange, payload, &HidSequenceManager::requestExportChordsetData);
}

void HidSequenceManager::onExportChordsetDataResponsed (const Exchange& exchange,
                                                        juce::MemoryBlock& payload)
{
    if (const auto step = checkExportStepReply (payload); step != kSequenceSuccess)
        return finishExport (exchange, step, kChordsetExport);

    if (m_exportChordset.endSent)
        return finishExport (exchange, kSequenceSuccess, kChordsetExport);

    m_exportChordset.endSent = true;
    const juce::uint8 end = 0;
    sendContinuation (exchange, kExportChordsetData, juce::MemoryBlock (&end, 1));
}
