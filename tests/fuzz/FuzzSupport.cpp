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
public:
    // The framework's logger base asserts, when it goes, that it is no longer the current one.
    ~AssertionLogger() override { juce::Logger::setCurrentLogger (nullptr); }

private:
    void logMessage (const juce::String& message) override
    {
        // The framework's leak counters run among the exit handlers and count the process-wide
        // singletons that the targets keep between inputs; real leaks are the leak checker's.
        if (message.startsWith ("JUCE Assertion failure") &&
            !message.contains ("juce_LeakedObjectDetector"))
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

    const juce::File homeFolder{juce::String (juce::CharPointer_UTF8 (home))};
    homeFolder.getChildFile (".config").createDirectory();
    scratchFolder() = homeFolder.getChildFile ("scratch");
    scratchFolder().createDirectory();

    infra::ZnqLog::setDebugOutputSink ([] (const juce::String&) {});
    infra::ZnqLog::setLogFile (homeFolder.getChildFile ("log.txt"));

    // The temporary home is deleted at the end of a run (a crash leaves it for a look). The
    // framework's singletons stay: their own statics go away in an order that a clean-up here
    // could not follow.
    static juce::File homeToDelete;
    homeToDelete = homeFolder;
    std::atexit ([] { homeToDelete.deleteRecursively(); });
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
