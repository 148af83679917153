/*
 * Collects the recorded track's messages in a sequence stamped from the simulator's transport, and
 * keeps the file object they are later written with. Recording only marks the note links as out of
 * date; asking for the sequence renews them.
 */
#include "sequencer/MidiWriter.h"

#include "sequencer/SequencerSimulator.h"

namespace sequencer
{
JUCE_IMPLEMENT_SINGLETON (MidiWriter)

MidiWriter::MidiWriter() : m_recordedTrack (0)
{
    m_file.setTicksPerQuarterNote (480);
}

MidiWriter::~MidiWriter()
{
    clearSingletonInstance();
}

void MidiWriter::clearSequence()
{
    m_sequence.clear();
    m_pairsOutOfDate = false;
}

juce::MidiMessageSequence& MidiWriter::getSequence()
{
    if (m_pairsOutOfDate)
    {
        m_sequence.updateMatchedPairs();
        m_pairsOutOfDate = false;
    }
    return m_sequence;
}

void MidiWriter::writeMidiEvent (int track, const juce::MidiMessage& message)
{
    if (!m_isRecording || track != m_recordedTrack || message.getRawDataSize() < 1)
        return;

    const int status = message.getRawData()[0];
    const bool isNote = status >= 0x80 && status <= 0x9F;
    const bool isController = status >= 0xB0 && status <= 0xBF;
    if (!isNote && !isController)
        return;

    const auto& position = SequencerSimulator::getInstance().gEachPureTransport[track];
    // Bar 1, step 4, position 0.5 gives (16 + 4 + 0.5) * 120 = 2460.
    const double stamp =
        ((double)position.bar * 16.0 + (double)position.step + (double)position.position) * 120.0;
    m_sequence.addEvent (message, stamp);

    // isNoteOff also holds for a note-on with velocity 0, the form the engine sends.
    if (isNote && message.isNoteOff())
        m_pairsOutOfDate = true;
}
} // namespace sequencer
