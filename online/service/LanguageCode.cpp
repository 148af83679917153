#include "online/service/LanguageCode.h"

#include <cstdlib>
#include <mutex>

namespace online
{
namespace
{
std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

LanguageCode::Source& source()
{
    static LanguageCode::Source s;
    return s;
}

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)) : juce::String();
}
} // namespace

juce::String LanguageCode::fromLocaleVariables (const juce::String& lcAll,
                                                const juce::String& lcMessages,
                                                const juce::String& lang)
{
    juce::String value;
    for (const auto* v : {&lcAll, &lcMessages, &lang})
    {
        if (v->isNotEmpty())
        {
            value = *v;
            break;
        }
    }

    const auto code = value.upToFirstOccurrenceOf ("_", false, false)
                          .upToFirstOccurrenceOf (".", false, false)
                          .upToFirstOccurrenceOf ("@", false, false)
                          .toLowerCase();
    if (code.length() < 2 || code.length() > 3 || !code.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return {};
    return code;
}

juce::String LanguageCode::system()
{
    {
        const std::lock_guard<std::mutex> guard (sourceLock());
        if (source())
            return source()();
    }
    return fromLocaleVariables (environment ("LC_ALL"), environment ("LC_MESSAGES"),
                                environment ("LANG"));
}

void LanguageCode::setSourceForTesting (Source s)
{
    const std::lock_guard<std::mutex> guard (sourceLock());
    source() = std::move (s);
}
} // namespace online
