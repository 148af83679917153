// The shell's test bed: a protocol engine of its own over the fake transport, warning boxes
// captured instead of shown, the usage-log queue, the user record and the connection-event flag
// reset before each test.
#pragma once

#include "FakeTransport.h"
#include "app/MainContentComponent.h"
#include "app/MainWindow.h"
#include "widgets/AppAlertWindow.h"
#include "common/TestSupport.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"
#include "usagelog/UserInfo.h"

#include <gtest/gtest.h>

#include <memory>

class ShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HidSequenceManager::Timing timing;
        timing.pacingMs = 1;
        timing.pacerPollMs = 5;
        timing.exchangeTimeoutMs = 2000;
        engine = std::make_unique<HidSequenceManager> (&transport, timing);
        transport.setListener (engine.get());
        // The firmware version answer: [not examined, version low, version high].
        const unsigned char version[] = {0x00, 0x00, 0x13};
        transport.setReply (0x81, juce::MemoryBlock (version, sizeof (version)));
        transport.setReply (0x90, juce::MemoryBlock (4096, true));

        SaveLogThread::clearQueue();
        MainContentComponent::_connected_log_flg = false;
        auto* user = MainContentComponent::getUserInfoInstance();
        user->logOut();
        user->setUid ({});
        MainContentComponent::getMainStatusMessage().setMessage ({});
    }

    void TearDown() override
    {
        window.reset();
        content.reset();
        transport.stop();
        transport.setListener (nullptr);
        engine.reset();
        MainContentComponent::getMainStatusMessage().setMessage ({});
        MainContentComponent::getUserInfoInstance()->logOut();
        SaveLogThread::clearQueue();
    }

    MainContentComponent& makeContent()
    {
        content = std::make_unique<MainContentComponent> (nullptr, engine.get());
        return *content;
    }

    MainWindow& makeWindow (bool startUsageLogs = false)
    {
        MainWindow::Options options;
        options.startUsageLogs = startUsageLogs;
        options.engine = engine.get();
        options.requestQuit = [this] { ++quitRequests; };
        window = std::make_unique<MainWindow> ("Morlaine Manager", options);
        return *window;
    }

    static void signIn()
    {
        MainContentComponent::getUserInfoInstance()->signIn ("uid-1", "user@example.invalid");
    }

    // The usage-event ids queued so far, in order.
    static juce::Array<int> queuedEventIds()
    {
        juce::Array<int> ids;
        const juce::ScopedLock sl (SaveLogThread::m_listLock);
        for (auto& line : SaveLogThread::m_logList)
            ids.add ((int)juce::JSON::parse (line).getProperty ("log_id", -1));
        return ids;
    }

    // Paints the content once (the connection events are recorded by a paint).
    static void paintOnce (juce::Component& c) { c.createComponentSnapshot (c.getLocalBounds()); }

    FakeTransport transport;
    std::unique_ptr<HidSequenceManager> engine;
    std::unique_ptr<MainContentComponent> content;
    std::unique_ptr<MainWindow> window;
    AppAlertWindow::ScopedCapture boxes;
    int quitRequests = 0;
};
