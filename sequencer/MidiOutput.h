// The engine's output bridge: every message the sequencer sends goes through these functions,
// which build a juce::MidiMessage, hand it to the MIDI device manager's open output ports and,
// for notes and the exported control changes, to the recorder (MidiWriter).
//
// Called only on the thread that runs the engine; they allocate nothing.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sequencer
{
// Notes: status 0x99 for track 9 (the metronome), 0x90 | the track's MIDI channel for tracks 0
// to 7, 0x90 otherwise; the note masked to 7 bits, the velocity limited to 127. Velocity 0 is
// how the engine sends every note-off. Track 9 never reaches the recorder.
void sendMidiNoteWithParam (int track, int note, int velocity);

// Control changes: 0xB0 | the track's channel (tracks 0 to 7), both data bytes masked to 7 bits;
// recorded when the controller is in the engine's exported set.
void sendMidiCcWithParam (int track, int controller, int value);

// Program change (0xC0 | the track's channel), to the output ports only.
void sendMidiProgramChange (int track, int program);

// One-byte real-time messages (clock 0xF8, start 0xFA, stop 0xFC), to the output ports only.
void sendMidiClock();
void sendMidiRealtime (uint8_t status);

// A tap that sees every message the engine sends, with its track, before it goes out; for
// tests and diagnostics. Pass nullptr to remove it.
using OutputMonitor = void (*) (void* context, int track, const juce::MidiMessage& message);
void setOutputMonitor (OutputMonitor monitor, void* context);
} // namespace sequencer
