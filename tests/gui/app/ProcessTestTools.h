// Small helpers of the tests that start whole application processes: a wait that does not pump
// this process's messages (the application under test is another process), whether the
// application's single-instance lock is free, and the tab that a window's picture shows selected.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace process_test
{
// Polls condition every 20 ms until it holds or timeoutMs have passed; returns its last value.
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return condition();
}

#ifdef MORLAINE_LOCK_PROBE
// Whether the single-instance lock in that application data folder is free (the lock probe takes
// it and lets it go at once).
inline bool lockIsFreeFor (const juce::File& appData)
{
    juce::ChildProcess probe;
    if (!probe.start (juce::StringArray{MORLAINE_LOCK_PROBE, "try", appData.getFullPathName(),
                                        "appLock_Morlaine Manager"}))
        return false;
    return probe.waitForProcessToFinish (10000) && probe.getExitCode() == 0;
}
#endif

// Which tab the window shows selected (light grey), or -1: the tabs are 100 pixels wide from
// (10, 10) in the content, and the window has no frame on a server without window manager.
inline int selectedTab (const juce::Image& image)
{
    for (int i = 0; i < 4; ++i)
        if (image.getPixelAt (10 + 100 * i + 5, 10 + 28).getARGB() == 0xffc8c8c8)
            return i;
    return -1;
}
} // namespace process_test
