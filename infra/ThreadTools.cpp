#include "infra/ThreadTools.h"

#include "infra/ZnqLog.h"

#include <juce_events/juce_events.h>

#include <list>
#include <mutex>

namespace infra
{
namespace
{
struct StopRegistry
{
    std::mutex lock;
    ThreadTools::OverdueStopHandler handler;
    std::list<juce::String> inProgress;

    static StopRegistry& get()
    {
        static StopRegistry registry; // never destroyed before the threads that use it
        return registry;
    }
};

// Lists one stop for as long as it is waited for.
class ScopedStopInProgress
{
public:
    ScopedStopInProgress (const juce::Thread& thread, const char* owner)
    {
        auto text = thread.getThreadName();
        if (owner != nullptr && *owner != 0)
            text << " (" << owner << ")";

        auto& registry = StopRegistry::get();
        const std::lock_guard<std::mutex> guard (registry.lock);
        m_entry = registry.inProgress.insert (registry.inProgress.end(), text);
    }

    ~ScopedStopInProgress()
    {
        auto& registry = StopRegistry::get();
        const std::lock_guard<std::mutex> guard (registry.lock);
        registry.inProgress.erase (m_entry);
    }

private:
    std::list<juce::String>::iterator m_entry;
};
} // namespace

juce::Thread::Priority ThreadTools::toPriority (int frameworkPriority) noexcept
{
    const int p = juce::jlimit (0, 10, frameworkPriority);
    if (p <= 3)
        return juce::Thread::Priority::low;
    if (p <= 6)
        return juce::Thread::Priority::normal;
    if (p <= 8)
        return juce::Thread::Priority::high;
    return juce::Thread::Priority::highest;
}

bool ThreadTools::startThread (juce::Thread& thread, int frameworkPriority)
{
    return thread.startThread (toPriority (frameworkPriority));
}

bool ThreadTools::stopThreadGently (juce::Thread& thread, int timeoutMs)
{
    if (!thread.isThreadRunning())
        return true;

    thread.signalThreadShouldExit();
    thread.notify();
    const ScopedStopInProgress listed (thread, nullptr);
    return thread.waitForThreadToExit (timeoutMs);
}

void ThreadTools::stopThreadAndWait (juce::Thread& thread, int timeoutMs, const char* owner)
{
    if (stopThreadGently (thread, timeoutMs))
        return;

    ZnqLog::assertion (owner, "thread stopped within its time limit");
    waitForOverdueThread (thread, timeoutMs, owner);
}

//==============================================================================
void ThreadTools::setOverdueStopHandler (OverdueStopHandler handler)
{
    auto& registry = StopRegistry::get();
    const std::lock_guard<std::mutex> guard (registry.lock);
    registry.handler = std::move (handler);
}

void ThreadTools::waitForOverdueThread (juce::Thread& thread, int limitMs, const char* owner)
{
    const juce::String ownerText (owner != nullptr ? owner : "");
    ZnqLog::fprintf ("%s: thread \"%s\" did not stop within %d ms", ownerText.toRawUTF8(),
                     thread.getThreadName().toRawUTF8(), limitMs);

    const ScopedStopInProgress listed (thread, owner);

    OverdueStopHandler handler;
    {
        auto& registry = StopRegistry::get();
        const std::lock_guard<std::mutex> guard (registry.lock);
        handler = registry.handler;
    }
    if (handler)
        handler (thread.getThreadName(), ownerText);

    // Never by force, and nothing it uses goes while it runs: every wait of the application's
    // threads is bounded and checks the exit flag, so it ends with the step in hand - or the
    // handler ends the process.
    thread.waitForThreadToExit (-1);
}

juce::StringArray ThreadTools::stopsInProgress()
{
    auto& registry = StopRegistry::get();
    const std::lock_guard<std::mutex> guard (registry.lock);
    juce::StringArray result;
    for (const auto& entry : registry.inProgress)
        result.add (entry);
    return result;
}

juce::String ThreadTools::currentThreadName()
{
    if (auto* t = juce::Thread::getCurrentThread())
        return t->getThreadName();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (mm->isThisTheMessageThread())
            return "message thread";

    return "unknown thread";
}
} // namespace infra
