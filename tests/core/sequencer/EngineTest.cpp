// The engine driven directly: clock, output bridge, mute and solo, touch keys, chains, reserved
// pattern changes, metronome and chord marking, the recorder and the MIDI device manager.
#include "SequencerTestSupport.h"

#include "sequencer/MidiDeviceManager.h"
#include "sequencer/MidiOutput.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/SequencerSimulator.h"
#include "sequencer/SequencerTables.h"

#include <gtest/gtest.h>

using namespace sequencer;

namespace
{
struct Sent
{
    int track;
    std::vector<uint8_t> bytes;
};

// Captures every message the engine sends, with its track.
class Capture
{
public:
    Capture() { setOutputMonitor (&Capture::onMessage, this); }
    ~Capture() { setOutputMonitor (nullptr, nullptr); }

    std::vector<Sent> messages;

    std::vector<Sent> of (int track) const
    {
        std::vector<Sent> out;
        for (const auto& m : messages)
            if (m.track == track)
                out.push_back (m);
        return out;
    }

private:
    static void onMessage (void* context, int track, const juce::MidiMessage& message)
    {
        const auto* raw = message.getRawData();
        static_cast<Capture*> (context)->messages.push_back (
            {track, std::vector<uint8_t> (raw, raw + message.getRawDataSize())});
    }
};

// A project as the render prepares it (every pattern the default one, track 0 on channel 1),
// with the engine stopped.
SequencerSimulator& freshEngine()
{
    auto& e = SequencerSimulator::getInstance();
    e.reset();
    MidiWriter::getInstance()->clearSequence();
    MidiWriter::getInstance()->setRecording (true);
    rebuildPresetIndexGyaku();
    e.gProjectData.header.setTempoTimesTen (1200);
    static const int categories[kNumTracks] = {2, 1, 4, 5, 3, 6, 7, 10};
    for (int t = 0; t < kNumTracks; ++t)
    {
        e.setSound (t, categories[t]);
        auto& h = e.gProjectData.tracks[t].header;
        h.touchKeyBaseNote = (uint8_t)(t == 1 ? 36 : 60);
        std::memset (h.chain, 0xFF, sizeof (h.chain));
        std::memset (h.padLevel, 100, sizeof (h.padLevel));
        h.setMix (0, 100, 64, false, false, 0);
        h.setChorusAndChannel (0, t);
    }
    e.initPatternData();
    e.gIsTrackVolumeChanged = e.gIsTrackPanChanged = e.gIsTrackReverbSendChanged = 0xFF;
    e.gIsTrackChorusSendChanged = e.gIsTrackSoloChanged = 0xFF;
    for (int cc : {11, 71, 72, 73, 74})
        e.mNN128_AppExportMidiCc.set (cc);
    return e;
}

void tick (SequencerSimulator& e, int count = 1)
{
    for (int i = 0; i < count; ++i)
    {
        ++e.gInterruptCount;
        e.runSequencerMainLoop();
    }
}

void start (SequencerSimulator& e)
{
    e.setTransportState (0);
    tick (e);
    e.setTransportState (1);
}

std::vector<uint8_t> bytes (std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back ((uint8_t)v);
    return out;
}
} // namespace

//==============================================================================
TEST (SequencerEngine, OutputBridgeBuildsTheMessages)
{
    auto& e = freshEngine();
    Capture capture;
    sendMidiNoteWithParam (0, 60, 200);
    e.gProjectData.tracks[3].header.setChorusAndChannel (0, 3);
    sendMidiCcWithParam (3, 20, 1);
    sendMidiNoteWithParam (9, 34, 0);
    sendMidiNoteWithParam (12, 188, 64);
    sendMidiCcWithParam (0, 74, 200);

    ASSERT_EQ (capture.messages.size(), 5u);
    EXPECT_EQ (capture.messages[0].bytes, bytes ({0x90, 0x3C, 0x7F}));
    EXPECT_EQ (capture.messages[1].bytes, bytes ({0xB3, 0x14, 0x01}));
    EXPECT_EQ (capture.messages[2].bytes, bytes ({0x99, 0x22, 0x00}));
    EXPECT_EQ (capture.messages[3].bytes, bytes ({0x90, 0x3C, 0x40}));
    EXPECT_EQ (capture.messages[4].bytes, bytes ({0xB0, 0x4A, 0x48}));

    // Only track 0's note and the exported control change reach the recorder; the metronome,
    // track 3 and controller 20 do not.
    const auto& recorded = MidiWriter::getInstance()->getSequence();
    ASSERT_EQ (recorded.getNumEvents(), 2);
    EXPECT_TRUE (recorded.getEventPointer (0)->message.isNoteOn());
    EXPECT_TRUE (recorded.getEventPointer (1)->message.isController());
}

TEST (SequencerEngine, ATickWithoutElapsedTimeDoesNothing)
{
    auto& e = freshEngine();
    start (e);
    tick (e, 10);
    const auto before = e.gPureTransport;
    Capture capture;
    e.runSequencerMainLoop(); // the counter did not move
    EXPECT_TRUE (capture.messages.empty());
    EXPECT_EQ (e.gPureTransport.position, before.position);
    EXPECT_EQ (e.gPureTransport.step, before.step);
}

TEST (SequencerEngine, AStepTakes125TicksAt120Bpm)
{
    auto& e = freshEngine();
    start (e);
    int ticks = 0;
    while (e.gPureTransport.step == 0 && ticks < 1000)
    {
        tick (e);
        ++ticks;
    }
    EXPECT_NEAR (ticks, 125, 1);
    EXPECT_NEAR (e.gPureTransport.delta, 0.008f, 1e-6);
}

TEST (SequencerEngine, FirstRunningTickSendsEveryTracksControllersOnce)
{
    auto& e = freshEngine();
    Capture stopped;
    e.setTransportState (0);
    tick (e);
    e.setTransportState (1);
    Capture running;
    tick (e);
    for (int t = 0; t < kNumTracks; ++t)
    {
        SCOPED_TRACE (t);
        std::vector<std::vector<uint8_t>> ccs;
        for (const auto& m : running.of (t))
            if ((m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] != 20 && m.bytes[1] != 0 &&
                m.bytes[1] != 32 && m.bytes[1] != 11)
                ccs.push_back (m.bytes);
        const int ch = 0xB0 | t;
        const std::vector<std::vector<uint8_t>> expected = {
            bytes ({ch, 74, 64}), bytes ({ch, 71, 64}), bytes ({ch, 73, 64}), bytes ({ch, 72, 64}),
            bytes ({ch, 65, 0}),  bytes ({ch, 5, 0}),   bytes ({ch, 7, 100}), bytes ({ch, 10, 64}),
            bytes ({ch, 91, 0}),  bytes ({ch, 93, 0})};
        EXPECT_EQ (ccs, expected);

        // The expression reset of a track whose ducker is off goes out once: track 0's in the
        // stopped tick, the others' in the first tick that handles them, the first running one.
        int resets = 0;
        for (const auto* capture : {&stopped, &running})
            for (const auto& m : capture->of (t))
                resets += m.bytes == bytes ({ch, 11, 127}) ? 1 : 0;
        EXPECT_EQ (resets, 1);
    }
    // The first running tick sends the MIDI clock.
    bool clock = false;
    for (const auto& m : running.messages)
        clock = clock || m.bytes == bytes ({0xF8});
    EXPECT_TRUE (clock);
}

TEST (SequencerEngine, MetronomeMarksTheBeatsOnChannelTen)
{
    auto& e = freshEngine();
    start (e);
    Capture capture;
    tick (e, 2000); // one bar
    std::vector<std::pair<int, int>> beats;
    for (const auto& m : capture.of (9))
        beats.emplace_back (m.bytes[0], m.bytes[1]);
    // Bar note 34 at the start, 33 on beats 2 to 4 and 34 again at the next bar, each silenced
    // with the same note when the next step begins; all with velocity 0.
    const std::vector<std::pair<int, int>> expected = {{0x99, 34}, {0x99, 34}, {0x99, 33},
                                                       {0x99, 33}, {0x99, 33}, {0x99, 33},
                                                       {0x99, 33}, {0x99, 33}, {0x99, 34}};
    EXPECT_EQ (beats, expected);
    for (const auto& m : capture.of (9))
        EXPECT_EQ (m.bytes[2], 0);
    EXPECT_EQ (MidiWriter::getInstance()->getSequence().getNumEvents() > 0, true);
    for (int i = 0; i < MidiWriter::getInstance()->getSequence().getNumEvents(); ++i)
        EXPECT_NE (
            MidiWriter::getInstance()->getSequence().getEventPointer (i)->message.getChannel(), 10);
}

TEST (SequencerEngine, MuteAndSoloDecideWhatIsSent)
{
    auto& e = freshEngine();
    auto setMix = [&] (int t, bool mute, bool solo)
    {
        e.gProjectData.tracks[t].header.setMix (0, 100, 64, mute, solo, 0);
        e.gIsTrackSoloChanged |= (uint8_t)(1 << t);
    };
    EXPECT_TRUE (e.isOutableTrack (0));
    setMix (0, true, false);
    EXPECT_FALSE (e.isOutableTrack (0));
    EXPECT_TRUE (e.isOutableTrack (9));
    EXPECT_TRUE (e.isOutableTrack (8));

    // A muted track sends nothing; a soloed one silences the others.
    auto& step = e.gProjectData.tracks[0].patterns[0].steps[0][0];
    step.flags = 0x03;
    step.slot[0] = {3, 60, 100};
    e.gProjectData.tracks[1].patterns[0].steps[0][0] = step;
    start (e);
    Capture capture;
    tick (e, 300);
    auto notesOf = [&] (int t)
    {
        int n = 0;
        for (const auto& m : capture.of (t))
            n += (m.bytes[0] & 0xF0) == 0x90 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (notesOf (0), 0);
    EXPECT_EQ (notesOf (1), 2);

    setMix (0, false, false);
    setMix (2, false, true);
    tick (e, 1);
    EXPECT_FALSE (e.isOutableTrack (1));
    EXPECT_TRUE (e.isOutableTrack (2));
}

TEST (SequencerEngine, ARenderPlaysTrackZeroAloneAndLeavesTheEnginePlayingEveryTrack)
{
    morlaine::test::ScopedTempFolder folder;
    seqtest::Payload payload;
    payload.note (0, 0, 0, 60, 3, 100);
    // Messages of a track other than the all-notes-off that every stop sends to each track.
    auto played = [] (const Capture& capture, int track)
    {
        int n = 0;
        for (const auto& m : capture.of (track))
            n += (m.bytes.size() == 3 && m.bytes[1] == 123) ? 0 : 1;
        return n;
    };
    {
        Capture capture;
        ASSERT_EQ (seqtest::render (payload, 1, folder.get()).code, 174);
        for (int t = 1; t < kNumTracks; ++t)
            EXPECT_EQ (played (capture, t), 0) << "track " << t << " played in a render";
    }

    // Afterwards the engine plays all eight tracks again: their controllers go out at the
    // first running tick.
    auto& e = SequencerSimulator::getInstance();
    Capture capture;
    start (e);
    tick (e, 2);
    for (int t = 1; t < kNumTracks; ++t)
        EXPECT_GT (played (capture, t), 0) << "track " << t;
}

TEST (SequencerEngine, DrumKitPadLevelsScaleVelocities)
{
    auto& e = freshEngine();
    auto& h = e.gProjectData.tracks[7].header;
    ASSERT_EQ (h.category, kDrumKitCategory);
    h.padLevel[4] = 50;
    EXPECT_EQ (e.calcVelocityIfDrumKit (7, 64, 101), 50);
    EXPECT_EQ (e.calcVelocityIfDrumKit (7, 60, 101), 101);
    EXPECT_EQ (e.calcVelocityIfDrumKit (7, 73, 101), 101);
    EXPECT_EQ (e.calcVelocityIfDrumKit (0, 64, 101), 101);
}

TEST (SequencerEngine, TouchKeysFollowTheScale)
{
    auto& e = freshEngine();
    e.gProjectData.header.bytes[16] = 0; // key C
    e.gProjectData.header.bytes[17] = 1; // major
    e.gIsScaleKeyChangedBit = 0xFF;
    start (e);
    tick (e, 2);

    const uint8_t major[13] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81};
    EXPECT_EQ (std::memcmp (e.gTouchKeyNNs[0], major, 13), 0);
    const uint8_t bass[13] = {36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57};
    EXPECT_EQ (std::memcmp (e.gTouchKeyNNs[1], bass, 13), 0);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (e.gTouchKeyNNs[7][i], 60 + i); // the drum kit
    EXPECT_EQ (e.gIsNotePlayTouchKeyOnScaleKeyBit[0], (1 << 0) | (1 << 7));
    EXPECT_EQ (e.mTouchKeyNNIndex[0][64], 2);
    EXPECT_EQ (e.mTouchKeyNNIndex[0][61], 255);
    EXPECT_TRUE (e.mSelectedKeyScaleNN128[0].test (62));
    EXPECT_FALSE (e.mSelectedKeyScaleNN128[0].test (63));

    // A base note outside the scale folds: C# in C major one down to C, then D; in D major
    // (key 2) C folds one down to B, and the next key is C#.
    e.gProjectData.tracks[2].header.touchKeyBaseNote = 61;
    e.gIsScaleTypeChangedBit = 0xFF;
    tick (e);
    EXPECT_EQ (e.gTouchKeyNNs[2][0], 60);
    EXPECT_EQ (e.gTouchKeyNNs[2][1], 62);
    e.gProjectData.tracks[2].header.touchKeyBaseNote = 60;
    e.gProjectData.header.bytes[16] = 2;
    e.gIsScaleKeyChangedBit = 0xFF;
    tick (e);
    const uint8_t dMajor[4] = {59, 61, 62, 64};
    EXPECT_EQ (std::memcmp (e.gTouchKeyNNs[2], dMajor, 4), 0);
    EXPECT_EQ (e.gIsScaleTypeChangedBit, 0);
}

TEST (SequencerEngine, ChordMarkingChecksTheAssignedChordsAgainstTheScale)
{
    auto& e = freshEngine();
    const auto& chords = getChordTables();
    std::memcpy (e.gProjectData.header.bytes + 24, chords.mChordsetIds[0], 13 * 8);
    // Chord 12 is an id that is not in the chord bank (0 4 5: C, E, F over two octaves).
    const uint8_t odd[3] = {48, 64, 65};
    makeChordId (odd, 3, e.gProjectData.header.chordId (12));

    e.gProjectData.header.bytes[16] = 0;
    e.gProjectData.header.bytes[17] = 0; // every note belongs
    e.gIsScaleKeyChangedBit = 0xFF;
    start (e);
    tick (e, 2);
    EXPECT_EQ (e.gIsChordPlayTouchKeyOnScaleBit, 0x1FFF);
    EXPECT_EQ (e.gUserChordProg[8], 3); // the missing id became a chord of its three notes

    // In C major the minor triads on D, E and A (chords 2, 4 and 9, roots 48 + i) fit, and so
    // does the made-up chord C E F.
    e.gProjectData.header.bytes[17] = 1;
    e.gIsScaleKeyChangedBit = 0xFF;
    tick (e);
    const uint16_t expected = (1 << 2) | (1 << 4) | (1 << 9) | (1 << 12);
    EXPECT_EQ (e.gIsChordPlayTouchKeyOnScaleBit, expected);
}

TEST (SequencerEngine, ChainsSelectTheirFirstEntryAndReserveTheNext)
{
    auto& e = freshEngine();
    auto& h = e.gProjectData.tracks[0].header;
    h.chain[0] = 4;
    h.chain[1] = 9;
    h.setMix (2, 100, 64, false, false, 0);
    e.gProjectData.tracks[0].patterns[4].pageCount = 1;
    e.gProjectData.tracks[0].patterns[9].pageCount = 1;

    start (e);
    EXPECT_EQ (h.selectedPattern, 4); // resetTransport selects the first entry at once
    tick (e, 2);
    EXPECT_TRUE (e.mPatternChangeReservationTrackBit & 1);
    EXPECT_EQ (e.mPatternChangeReservation[0], 9);
    EXPECT_EQ (h.selectedPattern, 4);

    // At the end of the one-page pattern the reservation takes effect.
    tick (e, 2000);
    EXPECT_EQ (h.selectedPattern, 9);
}

TEST (SequencerEngine, ReservedPatternChangesWaitForTheSequenceEnd)
{
    auto& e = freshEngine();
    auto& patterns = e.gProjectData.tracks[0].patterns;
    patterns[0].pageCount = 2;
    patterns[3].pageCount = 1;
    patterns[3].reverse = 1;
    start (e);
    tick (e, 10);
    e.reqPatternChange (0, 3, 2);
    EXPECT_EQ (e.gProjectData.tracks[0].header.selectedPattern, 0);
    tick (e, 125 * 16); // page 0 ends; the sequence has two pages
    EXPECT_EQ (e.gProjectData.tracks[0].header.selectedPattern, 0);
    tick (e, 125 * 16);
    EXPECT_EQ (e.gProjectData.tracks[0].header.selectedPattern, 3);
    EXPECT_FALSE (e.mPatternChangeReservationTrackBit & 1);
    // The new pattern starts where its direction says: reverse, so at its last step.
    EXPECT_EQ (e.gVsblTransport[0].step, 15);
    EXPECT_TRUE (e.duckerCurveResetRequested & 1 || e.midiFxDuckerInternalStatus[0].clockCount < 2);

    // Mode 3 selects at once; numbers above 15 are ignored.
    e.reqPatternChange (0, 7, 3);
    EXPECT_EQ (e.gProjectData.tracks[0].header.selectedPattern, 7);
    e.reqPatternChange (0, 16, 3);
    e.reqPatternChange (0, 200, 2);
    EXPECT_EQ (e.gProjectData.tracks[0].header.selectedPattern, 7);
    EXPECT_FALSE (e.mPatternChangeReservationTrackBit & 1);
}

TEST (SequencerEngine, ReverseSwitchedOnMirrorsThePositionAtTheNextStep)
{
    auto& e = freshEngine();
    auto& pattern = e.gProjectData.tracks[0].patterns[0];
    pattern.pageCount = 2;
    start (e);
    // Run to page 0, step 5.
    while (!(e.gVsblTransport[0].page == 0 && e.gVsblTransport[0].step == 5))
        tick (e);
    pattern.reverse = 1;
    e.gIsRevChangedBit |= 1;
    const int before = (int)e.gInterruptCount;
    while (e.gVsblTransport[0].step == 5 && (int)e.gInterruptCount - before < 200)
        tick (e);
    EXPECT_EQ (e.gVsblTransport[0].page, 1);
    EXPECT_EQ (e.gVsblTransport[0].step, 9);
}

TEST (SequencerEngine, StoppingSilencesEveryTrackAndClearsTheTriggers)
{
    auto& e = freshEngine();
    auto& step = e.gProjectData.tracks[0].patterns[0].steps[0][0];
    step.flags = 0x03;
    step.slot[0] = {255, 60, 100};
    start (e);
    tick (e, 3);
    EXPECT_TRUE (e.gNoteOnStatNN128Trg_now[0].test (60));
    Capture capture;
    e.setTransportState (0);
    EXPECT_TRUE (e.gNoteOnStatNN128Trg_now[0].empty());
    EXPECT_EQ (e.gPolyphonyTrg[0], 0);
    ASSERT_FALSE (capture.messages.empty());
    EXPECT_EQ (capture.messages[0].bytes, bytes ({0xFC}));
    int allNotesOff = 0;
    for (const auto& m : capture.messages)
        allNotesOff +=
            (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123) ? 1 : 0;
    EXPECT_EQ (allNotesOff, 8);
    EXPECT_EQ (e.gTransportState, 0);
}

//==============================================================================
TEST (MidiRecorder, PairsNotesAndEndsARepeatedNoteOn)
{
    auto& e = freshEngine();
    auto* writer = MidiWriter::getInstance();
    writer->clearSequence();
    e.gEachPureTransport[0] = {0, 0.5f, 2, 0, 1}; // bar 1, step 2 and a half
    writer->writeMidiEvent (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    writer->writeMidiEvent (1,
                            juce::MidiMessage::noteOn (2, 61, (juce::uint8)100)); // another track
    writer->writeMidiEvent (0, juce::MidiMessage::programChange (1, 5));          // not recorded
    writer->writeMidiEvent (0, juce::MidiMessage::pitchWheel (1, 100));           // not recorded
    e.gEachPureTransport[0] = {0, 0.0f, 4, 0, 1};
    writer->writeMidiEvent (
        0, juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)); // no note-off before it
    writer->writeMidiEvent (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8)90));
    writer->writeMidiEvent (0, juce::MidiMessage (0x90, 62, 0)); // note-off

    const auto& seq = writer->getSequence();
    ASSERT_EQ (seq.getNumEvents(), 5);
    EXPECT_DOUBLE_EQ (seq.getEventPointer (0)->message.getTimeStamp(), (16 + 2 + 0.5) * 120);
    // The second note-on of 60 got a note-off inserted just before it, at its stamp.
    EXPECT_TRUE (seq.getEventPointer (1)->message.isNoteOff());
    EXPECT_EQ (seq.getEventPointer (1)->message.getNoteNumber(), 60);
    EXPECT_DOUBLE_EQ (seq.getEventPointer (1)->message.getTimeStamp(), 20 * 120);
    EXPECT_EQ (seq.getEventPointer (0)->noteOffObject, seq.getEventPointer (1));

    writer->setRecording (false);
    writer->writeMidiEvent (0, juce::MidiMessage::noteOn (1, 70, (juce::uint8)90));
    EXPECT_EQ (seq.getNumEvents(), 5);
    writer->setRecording (true);
}

TEST (MidiRecorder, AnEventGoesAfterEveryEventWithTheSameOrAnEarlierStamp)
{
    auto& e = freshEngine();
    auto* writer = MidiWriter::getInstance();
    writer->clearSequence();
    auto at = [&] (int step, int controller)
    {
        e.gEachPureTransport[0] = {0, 0.0f, (uint8_t)step, 0, 0};
        writer->writeMidiEvent (0, juce::MidiMessage::controllerEvent (1, controller, 1));
    };
    at (4, 71);
    at (8, 72);
    at (4, 73); // between the two, after the other one at step 4
    at (0, 74); // first
    at (8, 11); // last
    std::vector<int> order;
    for (const auto& event : writer->getEvents())
        order.push_back (event.bytes[1]);
    EXPECT_EQ (order, std::vector<int> ({74, 71, 73, 72, 11}));
}

TEST (MidiDeviceManagerTest, IsNeverStartedAndKeepsItsListsInStep)
{
    EXPECT_EQ (MidiDeviceManager::mRV731MidiDeviceName, "Morlaine");
    EXPECT_EQ (MidiDeviceManager::getInstanceWithoutCreating(),
               nullptr); // the engine never creates it

    MidiDeviceManager manager;
    EXPECT_FALSE (manager.isTimerRunning (MidiDeviceManager::kDeviceListPollTimerId));
    EXPECT_TRUE (manager.outputDevices().isEmpty());
    manager.sendToOutputs (
        juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)); // nothing to send to

    struct Listener : MidiDeviceManager::Listener
    {
        std::vector<bool> changes;
        std::vector<int> notes;
        int id = 0;
        std::vector<int>* order = nullptr;
        void midiDeviceListChanged (bool isInput) override { changes.push_back (isInput); }
        void midiMessageReceived (const juce::MidiMessage& m) override
        {
            notes.push_back (m.getNoteNumber());
            if (order != nullptr)
                order->push_back (id);
        }
    };
    std::vector<int> order;
    Listener first, second;
    first.id = 1;
    second.id = 2;
    first.order = second.order = &order;
    manager.addListener (&first);
    manager.addListener (&second);

    juce::Array<juce::MidiDeviceInfo> devices;
    devices.add (juce::MidiDeviceInfo ("Synth A", "id-a"));
    devices.add (juce::MidiDeviceInfo ("Synth B", "id-b"));
    manager.updateDeviceList (false, &devices);
    ASSERT_EQ (manager.outputDevices().size(), 2);
    auto* kept = manager.outputDevices()[1].get();
    EXPECT_EQ (first.changes, std::vector<bool> ({false}));

    manager.updateDeviceList (false, &devices); // unchanged: nobody is told
    EXPECT_EQ (first.changes.size(), 1u);

    juce::Array<juce::MidiDeviceInfo> fewer;
    fewer.add (juce::MidiDeviceInfo ("Synth B", "id-b"));
    fewer.add (juce::MidiDeviceInfo ("Synth C", "id-c"));
    manager.updateDeviceList (false, &fewer);
    ASSERT_EQ (manager.outputDevices().size(), 2);
    EXPECT_EQ (manager.outputDevices()[0].get(), kept);
    EXPECT_EQ (manager.outputDevices()[1]->info.name, "Synth C");
    EXPECT_EQ (manager.outputDevices()[1]->outPort, nullptr);
    EXPECT_EQ (second.changes.size(), 2u);

    manager.handleIncomingMidiMessage (nullptr,
                                       juce::MidiMessage::noteOn (1, 64, (juce::uint8)100));
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 100));
    manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 64));
    EXPECT_EQ (first.notes, std::vector<int> ({64, 64}));
    EXPECT_EQ (order, std::vector<int> ({2, 1, 2, 1})); // last added first
    manager.removeListener (&first);
    manager.removeListener (&second);
}
