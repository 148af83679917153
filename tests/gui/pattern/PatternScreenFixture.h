// The PATTERN screen's test bed: the screen on the desktop of the virtual X server (so that real
// mouse input and the framework's drag machinery run), over a protocol engine of its own whose
// fake transport records the commands and answers only what a test asks it to; warning boxes and
// the status line captured, the usage-event queue read back as JSON.
#pragma once

#include "FakeTransport.h"
#include "widgets/AppAlertWindow.h"
#include "common/TestSupport.h"
#include "library/PatternDataManager.h"
#include "protocol/HidSequenceManager.h"
#include "screens/PatternDataComponent.h"
#include "screens/PatternView.h"
#include "usagelog/SaveLogThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One usage event as queued.
struct QueuedEvent
{
    int id = 0, errorCode = 0;
    juce::String str1;
    juce::var value1;
};

inline std::vector<QueuedEvent> queuedEvents()
{
    std::vector<QueuedEvent> events;
    const juce::ScopedLock sl (SaveLogThread::m_listLock);
    for (auto& line : SaveLogThread::m_logList)
    {
        const auto json = juce::JSON::parse (line);
        events.push_back (
            {(int)json.getProperty ("log_id", -1), (int)json.getProperty ("error_code", -1),
             json.getProperty ("str1", {}).toString(), json.getProperty ("value1", {})});
    }
    return events;
}

// Sends one mouse event through the window's peer, as the X server's events arrive.
inline void injectMouse (juce::Component& target, juce::Point<int> local, bool buttonDown)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto pos = peer->getComponent().getLocalPoint (&target, local).toFloat();
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                 : juce::ModifierKeys();
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

class PatternScreenFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HidSequenceManager::Timing timing;
        timing.pacingMs = 1;
        timing.pacerPollMs = 5;
        timing.exchangeTimeoutMs = 60000; // a test ends the exchanges it leaves open itself
        engine = std::make_unique<HidSequenceManager> (&transport, timing);
        transport.setListener (engine.get());

        SaveLogThread::clearQueue();
        store = PatternDataManager::getInstance();
        store->m_currentTrack = -1;
        store->m_currentPattern = -1;

        view = std::make_unique<PatternView> (*engine, [this] (const juce::String& text)
                                              { statusTexts.add (text); });
        view->setBounds (0, 0, 815, 348);
        view->addToDesktop (0);
        view->setVisible (true);
        view->onTransitioned (true);
        // The poll is driven by the tests (timerCallback), so that nothing sent behind their back
        // occupies the link.
        view->stopTimer();
    }

    void TearDown() override
    {
        // An ended drag's image fades out first.
        morlaine::test::pumpMessagesUntil (
            [] { return !juce::Desktop::getInstance().getAnimator().isAnimating(); });
        view.reset();
        transport.stop();
        transport.setListener (nullptr);
        engine.reset();
        SaveLogThread::clearQueue();
    }

    PatternDataComponent& data() { return view->getDataComponent(); }

    // Connects the instrument and waits until the screen has seen it.
    void connect()
    {
        transport.connect();
        ASSERT_TRUE (morlaine::test::pumpMessagesUntil (
            [&] { return engine->m_isConnected.load() && data().isEnabled(); }));
        morlaine::test::pumpMessagesFor (20);
    }

    // The instrument has reported its track and pattern.
    void reportNumbers (int track, int pattern)
    {
        store->m_currentTrack = track;
        store->m_currentPattern = pattern;
        data().getPatternInfoResponsed (HidSequenceManager::kSequenceSuccess);
    }

    // Waits until the transport has been handed the command n times.
    bool waitSent (unsigned char cmd, int n)
    {
        return morlaine::test::pumpMessagesUntil ([&] { return transport.countSent (cmd) >= n; });
    }

    // Ends the exchange in flight without an answer (the tests answer through the listener).
    void freeLink() { engine->getRequestor()->freeLink(); }

    // A press on the left half, one move (the drag event), and optionally the release.
    void press() { injectMouse (data(), {60, 200}, true); }
    void dragTo (int x) { injectMouse (data(), {x, 200}, true); }
    void release() { injectMouse (data(), {70, 200}, false); }

    juce::File renderedFile (const juce::String& name)
    {
        auto folder = PatternDataManager::dirTemp().getChildFile ("a1b2c3");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.replaceWithText ("MThd");
        return file;
    }

    FakeTransport transport;
    std::unique_ptr<HidSequenceManager> engine;
    PatternDataManager* store = nullptr;
    std::unique_ptr<PatternView> view;
    AppAlertWindow::ScopedCapture boxes;
    juce::StringArray statusTexts;
};
