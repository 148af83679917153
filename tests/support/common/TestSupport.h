// Helpers shared by every test program.
//
// The test main (TestMain.cpp) runs the tests on the message thread with a MessageManager, points
// HOME and XDG_CONFIG_HOME at a fresh temporary folder for the whole run, and turns every JUCE
// assertion into a failure of the test that is running.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace morlaine::test
{
// Dispatches messages on the calling (message) thread until the predicate holds or the time
// limit passes. Returns the predicate's last value.
bool pumpMessagesUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

// Dispatches messages for the given time (for "nothing more arrives" checks).
void pumpMessagesFor (int milliseconds);

// The temporary folder that HOME points at during this run.
juce::File temporaryHome();

// A fresh, empty folder under the temporary home, deleted when the object goes.
class ScopedTempFolder
{
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    const juce::File& get() const noexcept { return m_folder; }

private:
    juce::File m_folder;
};

// The number of JUCE assertions seen so far in this run; a test that expects one reads it
// before and after and calls expectAssertions() to keep them from failing the test.
int assertionCount() noexcept;
void expectAssertions (int count);
} // namespace morlaine::test
