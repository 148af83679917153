// The whole application against the instrument simulator program: the application built with the
// socket bridge is started with a signed-in test user; the simulated instrument is plugged in by
// starting the simulator; the light goes on, the firmware version is read, and closing the window
// shuts everything down in order (a crash, a sanitizer report or a leak fails the exit code).
#include "../../bench/app/ProcessProbe.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if defined(MORLAINE_BRIDGE_APP) && defined(MORLAINE_INSTRUMENT_SIM)

namespace
{
// Runs a program to its end, reading everything it writes; kills it after the time limit.
struct RunResult
{
    bool finished = false;
    juce::uint32 exitCode = 0;
    juce::String output;
};

RunResult runToEnd (juce::ChildProcess& process, int timeoutMs)
{
    std::atomic<bool> done{false};
    std::thread watchdog (
        [&]
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
            while (!done.load() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (20);
            if (!done.load())
                process.kill();
        });

    RunResult result;
    char buffer[4096];
    for (;;)
    {
        const int n = process.readProcessOutput (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        result.output += juce::String::fromUTF8 (buffer, n);
    }
    result.finished = process.waitForProcessToFinish (timeoutMs);
    result.exitCode = process.getExitCode();
    done = true;
    watchdog.join();
    return result;
}
} // namespace

TEST (ApplicationEndToEnd, LightGoesOnVersionIsReadAndClosingShutsDownCleanly)
{
    morlaine::test::ScopedTempFolder home;
    const auto appData = home.get().getChildFile (".config").getChildFile ("VESKAR").getChildFile (
        "Morlaine Manager");
    ASSERT_TRUE (appData.createDirectory());
    const auto socket = home.get().getChildFile ("instrument.sock");

    juce::DynamicObject::Ptr config (new juce::DynamicObject());
    config->setProperty ("instrumentSocketPath", socket.getFullPathName());
    ASSERT_TRUE (appData.getChildFile ("config.json")
                     .replaceWithText (juce::JSON::toString (juce::var (config.get()))));

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray{
        "env", "HOME=" + home.get().getFullPathName(),
        "XDG_CONFIG_HOME=" + home.get().getChildFile (".config").getFullPathName(),
        MORLAINE_BRIDGE_APP, "--sign-in", "--close-when-connected", "--give-up-ms=40000"}));

    // Plugged in once the application runs: the bridge finds the simulator's socket.
    juce::Thread::sleep (300);
    juce::ChildProcess simulator;
    ASSERT_TRUE (simulator.start (juce::StringArray{MORLAINE_INSTRUMENT_SIM, "--socket",
                                                    socket.getFullPathName(), "--firmware", "1300"},
                                  0));

    const auto result = runToEnd (app, 90000);
    simulator.kill();
    simulator.waitForProcessToFinish (5000);

    SCOPED_TRACE (result.output.toStdString());
    ASSERT_TRUE (result.finished);
    EXPECT_TRUE (result.output.contains ("led_on 1"));
    EXPECT_TRUE (result.output.contains ("device_version 0x1300"));
    EXPECT_FALSE (result.output.contains ("gave_up"));
    EXPECT_TRUE (result.output.contains ("shutdown_done 1"));
    EXPECT_FALSE (result.output.contains ("ERROR: AddressSanitizer"));
    EXPECT_FALSE (result.output.contains ("ERROR: LeakSanitizer"));
    EXPECT_FALSE (result.output.contains ("runtime error:"));
    EXPECT_EQ (result.exitCode, 0u);

    // The close wrote out the usage events (201 for the connection) and left no half-written file.
    const auto logFolder = appData.getChildFile (".log");
    EXPECT_TRUE (logFolder.findChildFiles (juce::File::findFiles, false, "*.writing").isEmpty());
    bool sawConnect = false;
    for (auto& f : logFolder.findChildFiles (juce::File::findFiles, false, "*.log"))
        sawConnect = sawConnect || f.loadFileAsString().contains ("\"log_id\": 201");
    EXPECT_TRUE (sawConnect);
}

#else

TEST (ApplicationEndToEnd, LightGoesOnVersionIsReadAndClosingShutsDownCleanly)
{
    GTEST_SKIP() << "needs the socket bridge build and the instrument simulator program";
}

#endif

TEST (BridgeApplication, OnlyTheAutomaticRunsCloseThemselvesWhenTheyWaitTooLong)
{
    // The README starts the bridge build by hand to try the application against the simulator;
    // that window must stay open. The end-to-end test and the benchmark close theirs.
    const struct
    {
        juce::StringArray args;
        int giveUpMs;
    } cases[] = {
        {{"--sign-in"}, 0},
        {{}, 0},
        {{"--sign-in", "--close-when-connected"}, 30000},
        {{"--sign-in", "--wait-connected", "--measure-idle"}, 30000},
        {{"--measure-idle"}, 30000},
        {{"--sign-in", "--close-when-connected", "--give-up-ms=40000"}, 40000},
        {{"--give-up-ms=500"}, 500},
        {{"--give-up-ms=-5"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (benchprobe::Arguments::parse (c.args).giveUpAfterMs(), c.giveUpMs);
    }
}
