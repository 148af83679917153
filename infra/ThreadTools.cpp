/*
 * Maps the 0 to 10 priority scale, starts and stops threads, and names the calling thread.
 * Out-of-range priorities are clamped first, so 12 counts as 10 and gives highest.
 */
#include "infra/ThreadTools.h"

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
    // The notify must follow the signal: a thread sleeping in wait() then wakes to find the exit
    // flag already set, instead of sleeping out its time.
    thread.notify();
    return thread.waitForThreadToExit (timeoutMs);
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
