// The recorder of rendered patterns: collects the notes and exported control changes that the
// engine sends for track 0, stamped in file ticks (480 a quarter note, 120 a step) from the
// track's position, and holds the juce::MidiFile the render writes.
//
// A process-wide singleton (deleted at shut-down). Used only on the thread that runs the engine.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

namespace sequencer
{
class MidiWriter : public juce::DeletedAtShutdown
{
public:
    MidiWriter();
    ~MidiWriter() override;

    JUCE_DECLARE_SINGLETON (MidiWriter, false)

    // Adds a note (0x80-0x9F) or control change (0xB0-0xBF) of the recorded track at the stamp
    // (bar * 16 + step + position) * 120 of that track's position; ignores everything else, and
    // everything while recording is paused.
    void writeMidiEvent (int track, const juce::MidiMessage& message);

    void clearSequence();

    // The recorded events with every note-on linked to its note-off (and a note-off inserted
    // before a second note-on of a note that had none). The links are brought up to date here,
    // when the sequence is looked at, rather than after every recorded note-off: the result is
    // the same, since events are only ever appended, and a render stays linear in its events.
    juce::MidiMessageSequence& getSequence();
    juce::MidiFile& getMidiFile() noexcept { return m_file; }

    // The render pauses recording once its last bar has ended, so that what the engine sends
    // while it stops never reaches the file.
    void setRecording (bool shouldRecord) noexcept { m_isRecording = shouldRecord; }
    bool isRecording() const noexcept { return m_isRecording; }

private:
    int m_recordedTrack;
    juce::MidiMessageSequence m_sequence;
    juce::MidiFile m_file;
    bool m_isRecording = true;
    bool m_pairsOutOfDate = false;

    JUCE_DECLARE_NON_COPYABLE (MidiWriter)
};
} // namespace sequencer
