// What the start-up and idle benchmark reads in the programs it starts: the time from the
// runner's spawn to the window's first frame being painted (FirstPaintProbe, a transparent child
// painted last over the content), the resident memory,
// and the CPU time used while idle. Each program prints one "key value" line per figure on
// standard output and then closes itself, so the runner only has to start it and read.
//
// Arguments (test programs only; the application itself has none):
//   --spawned-at-ms=<ms since 1970>   when the runner started the process
//   --settle-ms=<ms>                  wait after the window is shown (and connected) before
//   measuring
//   --idle-ms=<ms>                    length of the idle measurement
//   --give-up-ms=<ms>                 close anyway after this long (see giveUpAfterMs)
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace benchprobe
{
struct Arguments
{
    juce::int64 spawnedAtMs = 0;
    int settleMs = 2000;
    int idleMs = 10000;
    int giveUpMs = -1; // --give-up-ms=<ms>; -1 when not given
    juce::StringArray all;

    bool has (const juce::String& flag) const { return all.contains (flag); }

    // How long a program that closes itself waits at most before it closes anyway: the given
    // time, else 30 s for the automatic runs (--close-when-connected, --wait-connected,
    // --measure-idle); 0 (never) otherwise, so a window opened by hand stays open.
    int giveUpAfterMs() const
    {
        if (giveUpMs >= 0)
            return giveUpMs;
        const bool automatic =
            has ("--close-when-connected") || has ("--wait-connected") || has ("--measure-idle");
        return automatic ? 30000 : 0;
    }

    static Arguments parse (const juce::StringArray& args)
    {
        Arguments a;
        a.all = args;
        for (auto& arg : args)
        {
            if (arg.startsWith ("--spawned-at-ms="))
                a.spawnedAtMs = arg.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
            else if (arg.startsWith ("--settle-ms="))
                a.settleMs = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            else if (arg.startsWith ("--idle-ms="))
                a.idleMs = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            else if (arg.startsWith ("--give-up-ms="))
                a.giveUpMs =
                    juce::jmax (0, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        }
        return a;
    }
};

inline void report (const juce::String& key, const juce::String& value)
{
    std::printf ("%s %s\n", key.toRawUTF8(), value.toRawUTF8());
    std::fflush (stdout);
}

// User and system CPU time of the whole process, in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
           ((double)usage.ru_utime.tv_usec + (double)usage.ru_stime.tv_usec) / 1.0e6;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in kB.
inline juce::int64 statusKb (const char* key)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith (juce::String (key) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

inline void reportShown (const Arguments& args)
{
    if (args.spawnedAtMs > 0)
        report ("shown_ms", juce::String (juce::Time::currentTimeMillis() - args.spawnedAtMs));
}

// A transparent child laid over the whole content: children paint after their parent, so its
// first paint marks the first frame of the window; it reports shown_ms then, once.
class FirstPaintProbe : public juce::Component
{
public:
    FirstPaintProbe (const Arguments& args, std::function<void()> onShown)
        : m_args (args), m_onShown (std::move (onShown))
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics&) override
    {
        if (m_reported)
            return;
        m_reported = true;
        reportShown (m_args);
        if (m_onShown)
            juce::MessageManager::callAsync (m_onShown);
    }

private:
    Arguments m_args;
    std::function<void()> m_onShown;
    bool m_reported = false;
};

// Waits settleMs, measures idleMs of CPU use, reports it with the memory figures, then calls done.
inline void measureIdleThen (const Arguments& args, std::function<void()> done)
{
    juce::Timer::callAfterDelay (
        args.settleMs,
        [args, done]
        {
            const double cpu0 = cpuSeconds();
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            juce::Timer::callAfterDelay (
                args.idleMs,
                [cpu0, t0, done]
                {
                    const double cpu = cpuSeconds() - cpu0;
                    const double wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
                    report ("idle_cpu_percent", juce::String (100.0 * cpu / wall, 3));
                    report ("rss_kb", juce::String (statusKb ("VmRSS")));
                    report ("peak_rss_kb", juce::String (statusKb ("VmHWM")));
                    done();
                });
        });
}
} // namespace benchprobe
