#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "infra/ZnqLog.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace morlaine::fuzz
{
namespace
{
// A framework assertion is a finding: the code under test let bad input reach a place that
// asserts it cannot happen.
class AssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            std::abort();
        }
    }
};

juce::File& scratchFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

void start()
{
    static bool started = false;
    if (started)
        return;
    started = true;

    char pattern[] = "/tmp/morlaine-fuzz-XXXXXX";
    const char* home = mkdtemp (pattern);
    require (home != nullptr, "cannot create a temporary home");
    setenv ("HOME", home, 1);
    const std::string config = std::string (home) + "/.config";
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    static AssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    juce::MessageManager::getInstance();

    const juce::File homeFolder {juce::String (juce::CharPointer_UTF8 (home))};
    homeFolder.getChildFile (".config").createDirectory();
    scratchFolder() = homeFolder.getChildFile ("scratch");
    scratchFolder().createDirectory();

    infra::ZnqLog::setDebugOutputSink ([] (const juce::String&) {});
    infra::ZnqLog::setLogFile (homeFolder.getChildFile ("log.txt"));

    // At the end of a run: the framework's singletons go before its leak counters look, and the
    // temporary home is deleted (a crash leaves it for a look).
    static juce::File homeToDelete;
    homeToDelete = homeFolder;
    std::atexit (
        []
        {
            juce::DeletedAtShutdown::deleteAll();
            juce::MessageManager::deleteInstance();
            juce::Logger::setCurrentLogger (nullptr);
            homeToDelete.deleteRecursively();
        });
}

void require (bool rule, const char* what)
{
    if (rule)
        return;
    std::fprintf (stderr, "broken rule: %s\n", what);
    std::abort();
}

void require (bool rule, const juce::String& what)
{
    require (rule, what.toRawUTF8());
}

juce::File scratch()
{
    return scratchFolder();
}

void clearScratch()
{
    scratchFolder().deleteRecursively();
    scratchFolder().createDirectory();
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool isPrintableAscii (const juce::String& text)
{
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p > 0x7e)
            return false;
    return true;
}

bool isWellFormedUtf8 (const juce::String& text)
{
    return infra::TextTools::isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock block (const std::uint8_t* data, size_t size)
{
    return size == 0 ? juce::MemoryBlock() : juce::MemoryBlock (data, size);
}
} // namespace morlaine::fuzz
