// The PATTERN screen over the application's whole stack below it: the protocol engine, the USB
// HID transport with its socket bridge, and the instrument simulator program as its own process.
// The screen's poll shows the simulator's track and pattern, a drag renders the simulator's
// pattern into a MIDI file, and a dropped MIDI file reaches the simulator as a pattern payload.
#include "PatternScreenFixture.h"

#if defined(MORLAINE_INSTRUMENT_SIM)

#include "hid/HidDeviceManager.h"
#include "hid/pelora_HidManager.h"
#include "hid/pelora_socket_HidPlatform.h"
#include "screens/PatternFileDropArea.h"
#include "sequencer/PatternConversion.h"
#include "simulator/InstrumentSimulator.h"

#include <juce_audio_basics/juce_audio_basics.h>

using morlaine::test::pumpMessagesUntil;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

juce::File writeMidiFile (const juce::File& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    track.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)90), 960);
    track.addEvent (juce::MidiMessage::noteOff (1, 67), 1080);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    auto file = folder.getChildFile ("Dropped Song.mid");
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}
} // namespace

TEST (PatternScreenEndToEnd, ShowsRendersAndSendsThroughTheSimulatorProgram)
{
    morlaine::test::ScopedTempFolder folder;
    const auto socket = folder.get().getChildFile ("instrument.sock");
    const auto received = folder.get().getChildFile ("received.bin");

    juce::ChildProcess simulator;
    ASSERT_TRUE (simulator.start (
        juce::StringArray{MORLAINE_INSTRUMENT_SIM, "--socket", socket.getFullPathName(), "--track",
                          "3", "--pattern", "11", "--received-pattern", received.getFullPathName()},
        0));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return socket.exists(); }, 5000));

    pelora::HidManager::setPlatformFactory (
        pelora::makeSocketHidPlatformFactory (socket.getFullPathName()));
    HidDeviceManager::Settings settings;
    settings.vendorId = 0x1209;
    settings.productId = 0x0001;
    settings.waitMs = 500;

    auto* store = PatternDataManager::getInstance();
    SaveLogThread::clearQueue();
    AppAlertWindow::ScopedCapture boxes;
    {
        HidSequenceManager::Timing timing;
        timing.pacingMs = 5;
        timing.pacerPollMs = 5;
        auto transport = std::make_unique<HidDeviceManager> (settings);
        auto engine = std::make_unique<HidSequenceManager> (transport.get(), timing);
        transport->setListener (engine.get());

        auto view = std::make_unique<PatternView> (*engine, [] (const juce::String&) {});
        view->setBounds (0, 0, 815, 348);
        view->addToDesktop (0);
        view->setVisible (true);
        view->onTransitioned (true);
        auto& data = view->getDataComponent();
        transport->startTimer (100);

        // Connected, and within the 1000 ms poll the simulator's numbers are in.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return data.isEnabled(); }, 5000));
        ASSERT_TRUE (pumpMessagesUntil (
            [&]
            { return store->m_currentTrack.load() == 3 && store->m_currentPattern.load() == 11; },
            5000));

        // Drag out, 1 bar: the render of the simulator's pattern waits for the next move.
        data.getImportSelector().setSelectedId (1, juce::dontSendNotification);
        injectMouse (data, {60, 200}, true);
        injectMouse (data, {80, 200}, true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return data.getWaitingFile().isNotEmpty(); }, 10000));
        const juce::File rendered (data.getWaitingFile());
        EXPECT_TRUE (rendered.getFileName().startsWith ("TRK03_PTN11_"));
        EXPECT_EQ (rendered.getParentDirectory().getParentDirectory(),
                   PatternDataManager::dirTemp());

        juce::FileInputStream in (rendered);
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (in));
        ASSERT_EQ (midi.getNumTracks(), 1);
        EXPECT_GT (midi.getTrack (0)->getNumEvents(), 0);

        // The same as rendering the simulator's pattern here (the engine is idle meanwhile).
        const auto expected = sequencer::renderPatternToMidiFile (
            instrument::InstrumentSimulator::makePatternPayload (1), 1, 3, 11,
            folder.get().getChildFile ("expected"));
        ASSERT_EQ (expected.errorCode, sequencer::kConversionSuccess);
        EXPECT_EQ (bytesOf (rendered), bytesOf (expected.midiFile));

        injectMouse (data, {95, 200}, true);
        EXPECT_TRUE (view->isDragAndDropActive());
        injectMouse (data, {95, 200}, false);

        auto events = queuedEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].id, 217);
        EXPECT_EQ (events[0].errorCode, 0);
        EXPECT_EQ (events[0].str1, "1");

        // Drop in, 2 bar: the instrument agrees, the pattern is built and sent.
        const auto dropped = writeMidiFile (folder.get());
        data.getExportSelector().setSelectedId (2, juce::dontSendNotification);
        ASSERT_TRUE (data.getDropArea().isInterestedInFileDrag (
            juce::StringArray (dropped.getFullPathName())));
        data.getDropArea().filesDropped (juce::StringArray (dropped.getFullPathName()), 500, 100);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return queuedEvents().size() == 2; }, 10000));
        events = queuedEvents();
        EXPECT_EQ (events[1].id, 218);
        EXPECT_EQ (events[1].errorCode, 0);
        EXPECT_EQ (events[1].str1, "2");
        EXPECT_TRUE (boxes.boxes().empty());

        ASSERT_TRUE (pumpMessagesUntil ([&] { return received.existsAsFile(); }, 5000));
        const auto sent = sequencer::convertMidiFileToPattern (dropped, 2);
        ASSERT_EQ (sent.errorCode, sequencer::kConversionSuccess);
        EXPECT_EQ (bytesOf (received), sent.payload);

        // The same pattern once more after the file was taken away: the file comes back.
        ASSERT_TRUE (received.deleteFile());
        data.getDropArea().filesDropped (juce::StringArray (dropped.getFullPathName()), 500, 100);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return queuedEvents().size() == 3; }, 10000));
        EXPECT_EQ (queuedEvents()[2].id, 218);
        EXPECT_EQ (queuedEvents()[2].errorCode, 0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return received.existsAsFile(); }, 5000));
        EXPECT_EQ (bytesOf (received), sent.payload);

        // A text file named .mid: the instrument agrees, the file cannot be converted, so the
        // box of an unreadable file and event 218 with error code 1 follow, and nothing is sent.
        ASSERT_TRUE (received.deleteFile());
        const auto text = folder.get().getChildFile ("text.mid");
        text.replaceWithText ("This is a text file, not a MIDI file at all.\n");
        data.getDropArea().filesDropped (juce::StringArray (text.getFullPathName()), 500, 100);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return queuedEvents().size() == 4; }, 10000));
        EXPECT_EQ (queuedEvents()[3].id, 218);
        EXPECT_EQ (queuedEvents()[3].errorCode, 1);
        ASSERT_EQ (boxes.boxes().size(), 1u);
        EXPECT_EQ (boxes.boxes()[0].message, "Failed to convert MIDI file into pattern.");
        morlaine::test::pumpMessagesFor (200);
        EXPECT_FALSE (received.existsAsFile());

        // The ended drag's image fades out first.
        pumpMessagesUntil ([]
                           { return !juce::Desktop::getInstance().getAnimator().isAnimating(); });
        transport->stopTimer();
        view.reset();
        transport->setListener (nullptr);
        engine->detachTransport();
        transport.reset();
        engine.reset();
    }
    pelora::HidManager::setPlatformFactory ({});
    SaveLogThread::clearQueue();
    simulator.kill();
    simulator.waitForProcessToFinish (5000);
}

#else

TEST (PatternScreenEndToEnd, ShowsRendersAndSendsThroughTheSimulatorProgram)
{
    GTEST_SKIP() << "needs the socket bridge and the instrument simulator program";
}

#endif
