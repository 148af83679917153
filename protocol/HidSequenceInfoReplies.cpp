// The protocol engine's replies to the information polls (0x00, 0x50), which refill the
// instrument-side lists and the stores' capacity figures, and to the deletes and renames (0x01,
// 0x02, 0x51, 0x52), which the engine polls until the instrument is done, for as long as its
// percentage keeps rising. Protocol thread only.
#include "protocol/HidSequenceManager.h"

#include "infra/ZnqLog.h"
#include "library/ChordsetDataManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/HidSequenceReplyTools.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"

using namespace protocol_detail;

void HidSequenceManager::onGetProjectInfoResponsed (const Exchange& exchange,
                                                    juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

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

void HidSequenceManager::onGetChordsetInfoResponsed (const Exchange& exchange,
                                                     juce::MemoryBlock& payload)
{
    stopTimer (kChordsetTimeoutTimer);
    endExchange (exchange.serial);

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

bool HidSequenceManager::mayPollAgain (juce::uint32 serial, int percent)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (m_poll.serial != serial)
        m_poll = {serial, -1, now};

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

void HidSequenceManager::onDeleteOrRenameResponsed (const Exchange& exchange,
                                                    juce::MemoryBlock& payload)
{
    const auto cmd = exchange.cmd;
    const auto length = lengthOf (payload);
    const auto* bytes = bytesOf (payload);

    auto finish = [this, &exchange] (int result)
    {
        setFinished (exchange.serial);
        endExchange (exchange.serial);

        if (const auto reply = findCommand (exchange.cmd)->result)
            callListeners ([reply, result] (HidSequenceManagerListener& l)
                           { (l.*reply) (result); });
    };

    if (length != 1 && length != 2)
        return finish (kSequenceInvalidLength);

    switch (bytes[0])
    {
    case 1:
    {
        if (length == 2)
            raiseProgress (bytes[1] / 100.0);

        if (!mayPollAgain (exchange.serial, length == 2 ? bytes[1] : -1))
        {
            infra::ZnqLog::printf (
                "HidSequenceManager: 0x%02x made no progress for %d ms, exchange ended", cmd,
                m_timing.exchangeTimeoutMs);
            cleanUpRequest (exchange.serial);
            callListeners ([cmd] (HidSequenceManagerListener& l)
                           { l.receiveErrorOccurred (cmd, IHidTransport::kDataRecvTimeout); });
            return;
        }

        const juce::uint8 poll = 1;
        sendContinuation (exchange, cmd, juce::MemoryBlock (&poll, 1));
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
