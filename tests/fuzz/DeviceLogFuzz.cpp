// The instrument's log block: the bytes are the block. At most 128 events come out, in record
// order up to the first record of kind 0, their texts printable ASCII, and every event's JSON line
// is ASCII and parses back to the event's own fields.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "usagelog/LogSender.h"

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    auto* sender = LogSender::getInstance();
    LogSender::setSessionId ("00112233445566778899aabbccddeeff");

    const auto events = sender->parseLogData (block (data, size));
    require (events.size() <= (size_t)LogSender::kDeviceLogRecords, "more than 128 events");
    require (events.size() <= size / (size_t)LogSender::kDeviceLogRecordSize,
             "more than the records");
    for (size_t i = 0; i < events.size(); ++i)
        require (data[i * (size_t)LogSender::kDeviceLogRecordSize] != 0,
                 "a record of kind 0 decoded");
    if (events.size() < std::min<size_t> (size / 32, 128))
        require (data[events.size() * 32] == 0, "decoding stopped before a record of kind 0");

    const auto when = juce::Time (2025, 0, 1, 12, 0, 0);
    for (const auto& e : events)
    {
        for (const auto& s : e.strs)
            require (isPrintableAscii (s), "device text not printable ASCII");

        const auto line = sender->createJsonData (e, when);
        require (isPrintableAscii (line), "JSON line not ASCII");
        juce::var parsed;
        require (infra::JsonTools::parse (line, parsed).wasOk(), "JSON line does not parse");
        require ((int)parsed["log_id"] == e.log_id, "log_id");
        for (int k = 0; k < std::min (e.strs.size(), LogSender::kMaxStrings); ++k)
            require (parsed[juce::Identifier ("str" + juce::String (k + 1))].toString() ==
                         e.strs[k],
                     "a text");
        for (int k = 0; k < e.values.size(); ++k)
            require ((int)parsed[juce::Identifier ("value" + juce::String (k + 1))] == e.values[k],
                     "a value");
    }
    return 0;
}
