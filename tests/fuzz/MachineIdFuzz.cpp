// .machineID.bin: the bytes are the file. The rule, judged here from the bytes alone: at most
// 1024 bytes, white space (blank, tab, line end, vertical tab, form feed) around the text
// ignored, then 1 to 60 printable ASCII characters are the id as they stand; nothing left means
// no id, and only then is a new id (32 lower-case hexadecimal digits) made and written; anything
// else gives no id and the file is never touched. The id's usage line stays ASCII JSON that
// parses and carries it unchanged.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "infra/MachineId.h"
#include "usagelog/LogSender.h"

#include <optional>
#include <string>

using infra::MachineId;
using namespace morlaine::fuzz;

namespace
{
// The id the bytes hold: nullopt for a file that is unusable, "" for one with nothing in it.
std::optional<std::string> expectedId (const std::uint8_t* data, size_t size)
{
    if (size > 1024)
        return std::nullopt;
    auto blank = [] (std::uint8_t b) { return b == ' ' || (b >= 9 && b <= 13); };
    size_t begin = 0, end = size;
    while (begin < end && blank (data[begin]))
        ++begin;
    while (end > begin && blank (data[end - 1]))
        --end;
    if (end - begin > 60)
        return std::nullopt;
    for (size_t i = begin; i < end; ++i)
        if (data[i] < 0x20 || data[i] > 0x7E)
            return std::nullopt;
    return std::string (reinterpret_cast<const char*> (data) + begin, end - begin);
}
} // namespace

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
        require (file.create().wasOk(), "cannot make the machine id file");

    const auto expected = expectedId (data, size);
    const auto read = MachineId::read (file);
    require (read == juce::String (expected.value_or ("")), "the id read is not the file's text");
    require (read.isEmpty() || MachineId::isValid (read), "an id that the rule refuses");

    const auto id = LogSender::readOrCreateMachineId (file);
    juce::MemoryBlock after;
    require (file.loadFileAsData (after), "the machine id file went");
    if (expected.has_value() && expected->empty())
    {
        require (id.length() == MachineId::kLength && id.containsOnly ("0123456789abcdef"),
                 "no new id for an empty file");
        require (after == juce::MemoryBlock (id.toRawUTF8(), (size_t)id.length()),
                 "the new id is not the file");
    }
    else
    {
        require (id == read, "an existing file's id was not used as it is");
        require (after == block (data, size), "an existing file was changed");
    }
    require (MachineId::read (file) == id, "the stored id does not read back");
    require (MachineId::readOrCreate (file) == id, "a second call changed the id");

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
