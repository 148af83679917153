#include "infra/MachineId.h"

#include "infra/AppConfig.h"
#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"

#include <mutex>

namespace infra
{
juce::File MachineId::file()
{
    return AppConfig::applicationDataFolder().getChildFile (".machineID.bin");
}

bool MachineId::isValid (const juce::String& text)
{
    return text.length() == kLength && text.containsOnly ("0123456789abcdefABCDEF");
}

juce::String MachineId::makeNew()
{
    return juce::Uuid().toString();
}

juce::String MachineId::read (const juce::File& machineIdFile)
{
    // One byte more than an id: a longer file is no id, whatever it starts with.
    juce::MemoryBlock data;
    if (FileTools::readRegularFileStart (machineIdFile, data, kLength + 1).failed())
        return {};
    char bytes[kLength + 1] = {};
    const auto n = (int)data.getSize();
    data.copyTo (bytes, 0, (size_t)n);
    if (n != kLength)
        return {};

    // Outside bytes: looked at as bytes before any becomes text (the framework's ASCII text
    // asserts on anything above 0x7F).
    for (const auto b : bytes)
        if (b != 0 &&
            juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)b) < 0)
            return {};

    const auto text = juce::String (juce::CharPointer_ASCII (bytes), (size_t)kLength);
    return isValid (text) ? text : juce::String();
}

juce::String MachineId::readOrCreate (const juce::File& machineIdFile)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> sl (lock);

    if (const auto existing = read (machineIdFile); existing.isNotEmpty())
        return existing;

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
