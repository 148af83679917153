// .machineID.bin: the bytes are the file. Its text goes into every usage line, so whatever the
// file holds, the line stays ASCII JSON that parses, and the machine id reads back from it as
// it was loaded.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "usagelog/LogSender.h"

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    auto* sender = LogSender::getInstance();
    LogSender::setSessionId ("00112233445566778899aabbccddeeff");

    const auto file = scratch().getChildFile (".machineID.bin");
    file.deleteFile();
    if (size > 0)
        require (file.replaceWithData (data, size), "cannot write the machine id file");
    else
        file.create();

    LogSender::machineID = LogSender::readOrCreateMachineId (file);
    require (isWellFormedUtf8 (LogSender::machineID), "machine id not UTF-8");

    LogEntry entry;
    entry.log_id = 1;
    entry.log_version = (std::uint8_t)LogSender::kOwnLogVersion;
    const auto line = sender->createJsonData (entry, juce::Time (2025, 0, 1, 12, 0, 0));
    require (isPrintableAscii (line), "JSON line not ASCII");
    juce::var parsed;
    require (infra::JsonTools::parse (line, parsed).wasOk(), "JSON line does not parse");
    require (parsed["machine_id"].toString() == LogSender::machineID, "machine id changed");
    return 0;
}
