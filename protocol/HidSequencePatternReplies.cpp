// The protocol engine's remaining replies: the pattern commands (0x30 to 0x33) behind the
// PATTERN screen, the unasked project block (0x80), which is stored apart and leaves the exchange
// in flight alone, the firmware version (0x81) and the device log (0x90), whose records become
// usage-log lines. Protocol thread only.
#include "protocol/HidSequenceManager.h"

#include "infra/FileTools.h"
#include "library/DirectorySettingManager.h"
#include "library/ItemBlock.h"
#include "library/ItemFileName.h"
#include "library/PatternDataManager.h"
#include "protocol/HidSequenceReplyTools.h"
#include "sequencer/PatternConversion.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"

using namespace protocol_detail;

void HidSequenceManager::onGetPatternInfoResponsed (const Exchange& exchange,
                                                    juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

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

void HidSequenceManager::onImportPatternDataResponsed (const Exchange& exchange,
                                                       juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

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

void HidSequenceManager::onQueryExportablePatternResponsed (const Exchange& exchange,
                                                            juce::MemoryBlock& payload)
{
    auto report = [this, &exchange] (int result)
    {
        endExchange (exchange.serial);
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
        endExchange (exchange.serial);
        return;
    default:
        return report (kSequenceInvalidData);
    }
}

void HidSequenceManager::onExportPatternDataResponsed (const Exchange& exchange,
                                                       juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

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

void HidSequenceManager::onImportProjectDataForDevelopResponsed (const Exchange&,
                                                                 juce::MemoryBlock& payload)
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
        DirectorySettingManager::currentDataDirectoryFile(), name,
        library::fallbackItemFileName ("project", -1), ".prj", juce::Time::getCurrentTime());

    if (destination == juce::File() || !infra::FileTools::moveAnyhow (destination, temp) ||
        destination.getSize() != library::kBlockSize)
    {
        temp.deleteFile();
        return report (kSequenceInvalidData);
    }

    report (kSequenceSuccess);
}

void HidSequenceManager::onGetVersionInfoResponsed (const Exchange& exchange,
                                                    juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

    if (lengthOf (payload) == 3)
        m_deviceVersion =
            static_cast<juce::uint16> (bytesOf (payload)[1] | (bytesOf (payload)[2] << 8));
    else
        m_deviceVersion = 0;
}

void HidSequenceManager::onImportLogResponsed (const Exchange& exchange, juce::MemoryBlock& payload)
{
    endExchange (exchange.serial);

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
