// The standalone simulator program, run as its own process and reached through the transport's
// socket bridge: the application's whole stack against it.
#include "ProtocolTestTools.h"

#include "hid/HidDeviceManager.h"
#include "hid/pelora_socket_HidPlatform.h"
#include "protocol/ZarroProjectList.h"

#ifdef MORLAINE_INSTRUMENT_SIM_PATH

TEST (SimulatorProgram, ServesTheSocketBridgeForTheWholeStack)
{
    const juce::File program (MORLAINE_INSTRUMENT_SIM_PATH);
    // The program is a separate build product, so its absence skips the test instead of failing
    // it.
    if (!program.existsAsFile())
        GTEST_SKIP() << "simulator program not built";

    morlaine::test::ScopedTempFolder folder;
    const auto socket = folder.get().getChildFile ("instrument.sock");

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray{program.getFullPathName(), "--socket",
                                                socket.getFullPathName(), "--projects", "2",
                                                "--blocks", "1", "--firmware", "1302"},
                              juce::ChildProcess::wantStdOut));
    // The child creates the socket file once it is up, so the stack is not started before the file
    // exists.
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return socket.exists(); }, 5000));

    // The factory is a process-wide setting and is installed before the transport is built, so
    // that the transport reaches the child through the socket.
    pelora::HidManager::setPlatformFactory (
        pelora::makeSocketHidPlatformFactory (socket.getFullPathName()));
    HidDeviceManager::Settings settings;
    settings.vendorId = 0x1209;
    settings.productId = 0x0001;
    settings.waitMs = 500;

    {
        auto transport = std::make_unique<HidDeviceManager> (settings);
        auto engine = std::make_unique<HidSequenceManager> (transport.get(), testTiming());
        RecordingListener listener;
        engine->addListener (&listener);
        transport->setListener (engine.get());
        // The 100 ms timer drives the search for the instrument; without it m_isConnected would
        // not become true.
        transport->startTimer (100);

        ASSERT_TRUE (
            morlaine::test::pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, 5000));
        ZarroProjectList::getInstance()->clear();
        engine->requestGetVersionInfo();
        // The text 1302 on the command line is read as hex digits, hence 0x1302 here.
        EXPECT_TRUE (morlaine::test::pumpMessagesUntil (
            [&] { return engine->m_deviceVersion.load() == 0x1302; }, 5000));
        engine->requestGetProjectInfo();
        EXPECT_TRUE (morlaine::test::pumpMessagesUntil (
            [&] { return listener.has ("getProjectInfoResponsed(174,true)"); }, 5000));
        // Two rows match the "--projects 2" given to the child.
        EXPECT_EQ (ZarroProjectList::getInstance()->getNumRows(), 2);

        // Order matters: stop the poll, cut the pointers in both directions, then destroy the
        // transport and after it the engine.
        transport->stopTimer();
        transport->setListener (nullptr);
        engine->detachTransport();
        transport.reset();
        engine.reset();
    }

    // Removes the socket factory once the transport is gone, so that later tests in this process
    // do not try to reach the child.
    pelora::HidManager::setPlatformFactory ({});
    ZarroProjectList::getInstance()->clear();
    child.kill();
}

#endif
