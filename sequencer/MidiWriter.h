// The recorder of rendered patterns: collects the notes and exported control changes that the
// engine sends for track 0, stamped in file ticks (480 a quarter note, 120 a step) from the
// track's position, and writes them as a Standard MIDI File (format 1, one track, division 480,
// running status, an end-of-track event after the last event).
//
// The events go into an array reserved once for the process, so recording a message is a few
// stores and a render allocates nothing per event. Before a file is written every note-on is
// paired with its note-off: a note-on that comes again before its note-off gets a note-off
// (status 0x8n, velocity 0) inserted just before it, at its stamp.
//
// A process-wide singleton (deleted at shut-down). Used only on the thread that runs the engine.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace sequencer
{
class MidiWriter : public juce::DeletedAtShutdown
{
public:
    MidiWriter();
    ~MidiWriter() override;

    JUCE_DECLARE_SINGLETON (MidiWriter, false)

    struct Event
    {
        double stamp; // file ticks, before rounding
        uint8_t bytes[3];
        uint8_t size;

        bool isNoteOn() const noexcept { return (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0; }
        bool isNoteOff() const noexcept
        {
            return (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0);
        }
    };

    // Adds a note (0x80-0x9F) or control change (0xB0-0xBF) of the recorded track at the stamp
    // (bar * 16 + step + position) * 120 of that track's position, after every event with the
    // same or an earlier stamp; ignores everything else, and everything while recording is
    // paused.
    void writeMidiEvent (int track, const juce::MidiMessage& message);
    void writeMidiEvent (int track, uint8_t status, uint8_t data1, uint8_t data2);

    void clearSequence() noexcept;

    // The recorded events with their note-offs paired (inserted where a note-on had none).
    const std::vector<Event>& getEvents();
    int getNumEvents() { return (int)getEvents().size(); }

    // The same events as a juce::MidiMessageSequence with its note-off links, built on demand for
    // tests and diagnostics.
    const juce::MidiMessageSequence& getSequence();

    // Ends the recording of a render of numBars bars: nothing but note-offs stays from the bar
    // after the last one, and every note still sounding gets a note-off at the end of the last
    // bar. Then the events are in stamp order.
    void closeAtBar (int numBars);

    // The file's bytes for the recorded events.
    void writeFileBytes (juce::MemoryBlock& out);

    // The render pauses recording once its last bar has ended, so that what the engine sends
    // while it stops never reaches the file.
    void setRecording (bool shouldRecord) noexcept { m_isRecording = shouldRecord; }
    bool isRecording() const noexcept { return m_isRecording; }

private:
    void pairNotes();

    int m_recordedTrack;
    std::vector<Event> m_events;
    std::vector<Event> m_scratch;
    juce::MidiMessageSequence m_view;
    bool m_isRecording = true;
    bool m_pairsOutOfDate = false;

    JUCE_DECLARE_NON_COPYABLE (MidiWriter)
};
} // namespace sequencer
