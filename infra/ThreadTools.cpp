#include "infra/ThreadTools.h"

#include "infra/ZnqLog.h"

#include <juce_events/juce_events.h>

namespace infra
{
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
    return thread.waitForThreadToExit (timeoutMs);
}

void ThreadTools::stopThreadAndWait (juce::Thread& thread, int timeoutMs, const char* owner)
{
    if (stopThreadGently (thread, timeoutMs))
        return;

    ZnqLog::assertion (owner, "thread stopped within its time limit");
    thread.waitForThreadToExit (-1);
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
