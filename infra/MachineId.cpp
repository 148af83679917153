#include "infra/MachineId.h"

#include "infra/AppConfig.h"
#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"

#include <mutex>

namespace infra
{
namespace
{
enum class eContent
{
    kNone,    // missing, empty or only white space: an id may be made
    kId,      // an id
    kUnusable // anything else: kept, and no id
};

struct Content
{
    eContent kind;
    juce::String id;
};

bool isOuterWhiteSpace (unsigned char b)
{
    return b == ' ' || (b >= '\t' && b <= '\r');
}

bool isPrintableAscii (unsigned char b)
{
    return b >= 0x20 && b <= 0x7E;
}

Content inspect (const juce::File& machineIdFile)
{
    // One byte more than the cap: a longer file is unusable, whatever it starts with. Only a
    // regular file is opened, without blocking (a named pipe in its place is no id).
    juce::MemoryBlock data;
    if (FileTools::readRegularFileStart (machineIdFile, data, MachineId::kMaxFileBytes + 1)
            .failed())
        return {machineIdFile.exists() ? eContent::kUnusable : eContent::kNone, {}};
    const auto n = (int)data.getSize();
    if (n > MachineId::kMaxFileBytes)
        return {eContent::kUnusable, {}};
    const auto* bytes = static_cast<const char*> (data.getData());

    // Outside bytes: looked at as bytes before any becomes text (the framework's ASCII text
    // asserts on anything above 0x7F, and a text would end at a NUL).
    int begin = 0, end = n;
    while (begin < end && isOuterWhiteSpace ((unsigned char)bytes[begin]))
        ++begin;
    while (end > begin && isOuterWhiteSpace ((unsigned char)bytes[end - 1]))
        --end;
    if (begin == end)
        return {eContent::kNone, {}};
    if (end - begin > MachineId::kMaxLength)
        return {eContent::kUnusable, {}};
    for (int i = begin; i < end; ++i)
        if (!isPrintableAscii ((unsigned char)bytes[i]))
            return {eContent::kUnusable, {}};

    return {eContent::kId,
            juce::String (juce::CharPointer_ASCII (bytes + begin), (size_t)(end - begin))};
}
} // namespace

juce::File MachineId::file()
{
    return AppConfig::applicationDataFolder().getChildFile (".machineID.bin");
}

bool MachineId::isValid (const juce::String& text)
{
    if (text.isEmpty() || text.length() > kMaxLength)
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p > 0x7E)
            return false;
    return !isOuterWhiteSpace ((unsigned char)text[0]) &&
           !isOuterWhiteSpace ((unsigned char)text.getLastCharacter());
}

juce::String MachineId::makeNew()
{
    return juce::Uuid().toString();
}

juce::String MachineId::read (const juce::File& machineIdFile)
{
    return inspect (machineIdFile).id;
}

juce::String MachineId::readOrCreate (const juce::File& machineIdFile)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> sl (lock);

    const auto existing = inspect (machineIdFile);
    if (existing.kind == eContent::kId)
        return existing.id;
    if (existing.kind == eContent::kUnusable)
    {
        // Made once and never changed: a file that is there is never replaced.
        ZnqLog::fprintf ("MachineId: %s holds no usable id; it is kept and no id is used",
                         machineIdFile.getFullPathName().toRawUTF8());
        return {};
    }

    if (!FileTools::createPrivateFolder (machineIdFile.getParentDirectory()))
    {
        ZnqLog::fprintf ("MachineId: cannot create the folder of %s",
                         machineIdFile.getFullPathName().toRawUTF8());
        return {};
    }

    const auto id = makeNew();
    const auto written =
        CheckedFileWrite::replaceAtomically (machineIdFile, id, CheckedFileWrite::Access::kPrivate);
    if (written.failed())
    {
        ZnqLog::fprintf ("MachineId: %s", written.getErrorMessage().toRawUTF8());
        return {};
    }
    return id;
}
} // namespace infra
