// .machineID.bin: the bytes are the file. What is read is exactly 32 hexadecimal digits or
// nothing; a file holding anything else is replaced by a new id, which then reads back; and the
// id's usage line stays ASCII JSON that parses and carries it unchanged.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "infra/MachineId.h"
#include "usagelog/LogSender.h"

using infra::MachineId;
using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    auto* sender = LogSender::getInstance();
    LogSender::setSessionId ("00112233445566778899aabbccddeeff");

    const auto file = scratch().getChildFile ("id").getChildFile (".machineID.bin");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    if (size > 0)
        require (file.replaceWithData (data, size), "cannot write the machine id file");
    else
        file.create();

    const auto read = MachineId::read (file);
    require (read.isEmpty() || MachineId::isValid (read), "an id that is not 32 hex digits");
    const auto id = LogSender::readOrCreateMachineId (file);
    require (MachineId::isValid (id), "no id after readOrCreate");
    require (read.isEmpty() || id == read, "a valid id was replaced");
    require (MachineId::read (file) == id, "the stored id does not read back");

    LogSender::machineID = id;
    LogEntry entry;
    entry.log_id = 1;
    entry.log_version = (std::uint8_t)LogSender::kOwnLogVersion;
    const auto line = sender->createJsonData (entry, juce::Time (2025, 0, 1, 12, 0, 0));
    require (isPrintableAscii (line), "JSON line not ASCII");
    juce::var parsed;
    require (infra::JsonTools::parse (line, parsed).wasOk(), "JSON line does not parse");
    require (parsed["machine_id"].toString() == id, "machine id changed");
    return 0;
}
