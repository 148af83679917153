/*
 * Backs the shared helpers with three globals: the assertion counters, atomic because an assertion
 * can be raised on a thread other than the test's, and the home folder, which main fills in before
 * the first test runs.
 */
#include "common/TestSupport.h"

#include <atomic>

namespace morlaine::test
{
namespace detail
{
std::atomic<int> g_assertions { 0 };
std::atomic<int> g_expectedAssertions { 0 };
juce::File g_home;
} // namespace detail

bool pumpMessagesUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! predicate())
    {
        // The deadline is looked at only between slices of 5 ms; the last call catches a condition
        // that came true during the final slice.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::File temporaryHome() { return detail::g_home; }

ScopedTempFolder::ScopedTempFolder()
    : m_folder (detail::g_home.getChildFile ("tmp").getNonexistentChildFile ("t", "", false))
{
    m_folder.createDirectory();
}

ScopedTempFolder::~ScopedTempFolder() { m_folder.deleteRecursively(); }

int assertionCount() noexcept { return detail::g_assertions.load(); }

void expectAssertions (int count) { detail::g_expectedAssertions += count; }
} // namespace morlaine::test
