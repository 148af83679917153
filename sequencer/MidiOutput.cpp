/*
 * Turns the engine's note, controller, program and real-time calls into MIDI messages and passes
 * them on. Each message goes through toOutputs, first to the monitor and then to the device
 * manager; notes and some controllers are then offered to the recorder. A track's channel is read
 * from the simulator's project at each call.
 */
#include "sequencer/MidiOutput.h"

#include "sequencer/MidiDeviceManager.h"
#include "sequencer/MidiWriter.h"
#include "sequencer/SequencerSimulator.h"

namespace sequencer
{
namespace
{
OutputMonitor s_monitor = nullptr;
void* s_monitorContext = nullptr;

int channelBits (int track)
{
    // Other numbers, track 9 included, get channel bits 0 and never index tracks.
    if (track >= 0 && track < kNumTracks)
        return SequencerSimulator::getInstance().gProjectData.tracks[track].header.midiChannel();
    return 0;
}

void toOutputs (int track, const juce::MidiMessage& message)
{
    if (s_monitor != nullptr)
        s_monitor (s_monitorContext, track, message);
    // Sending does not create the manager; without one the message ends here.
    if (auto* manager = MidiDeviceManager::getInstanceWithoutCreating())
        manager->sendToOutputs (message);
}
} // namespace

void setOutputMonitor (OutputMonitor monitor, void* context)
{
    s_monitor = monitor;
    s_monitorContext = context;
}

void sendMidiNoteWithParam (int track, int note, int velocity)
{
    const int status = track == 9 ? 0x99 : (0x90 | channelBits (track));
    // The cast keeps the low byte first, so 200 becomes 127 and 256 becomes 0, a note-off.
    const int vel = juce::jmin (127, (int)(uint8_t)velocity);
    const juce::MidiMessage message (status, note & 0x7F, vel);
    toOutputs (track, message);
    if (track != 9)
        MidiWriter::getInstance()->writeMidiEvent (track, message);
}

void sendMidiCcWithParam (int track, int controller, int value)
{
    const juce::MidiMessage message (0xB0 | channelBits (track), controller & 0x7F, value & 0x7F);
    toOutputs (track, message);
    if (SequencerSimulator::getInstance().mNN128_AppExportMidiCc.test (controller & 0x7F))
        MidiWriter::getInstance()->writeMidiEvent (track, message);
}

void sendMidiProgramChange (int track, int program)
{
    toOutputs (track, juce::MidiMessage (0xC0 | channelBits (track), program & 0x7F));
}

void sendMidiRealtime (uint8_t status)
{
    toOutputs (-1, juce::MidiMessage (status));
}

void sendMidiClock()
{
    sendMidiRealtime (0xF8);
}
} // namespace sequencer
