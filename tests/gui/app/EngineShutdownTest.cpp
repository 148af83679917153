// Stopping the engine's threads at close and shut-down: cooperative and bounded, never by force.
#include "ShellFixture.h"

#include "app/EngineShutdown.h"

using morlaine::test::pumpMessagesUntil;

using EngineShutdownTest = ShellFixture;

TEST_F (EngineShutdownTest, AWriteLongerThanTheStopLimitIsWaitedForNotKilled)
{
    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 3000));

    // The pacer is inside a slow device write when the stop comes; killing it there would end
    // the whole process.
    transport.setSendDelayMs (400);
    const int before = transport.countSendsStarted();
    engine->requestGetVersionInfo();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSendsStarted() > before; }, 3000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EngineShutdown::stopActivity (*engine, 20, 20);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_FALSE (engine->getRequestor()->isThreadRunning());
    EXPECT_FALSE (engine->isThreadRunning());
    EXPECT_GE (took, 100.0);                   // it waited for the write to end
    EXPECT_EQ (transport.countSent (0x81), 1); // and the write completed

    // A second stop (the shut-down after the close) finds nothing to do.
    EngineShutdown::stopActivity (*engine, 20, 20);
}
