// A pattern received from the instrument: the first byte chooses the bars to render, the rest is
// the 3100-byte payload (cut or padded). Loading keeps every field within what the engine's
// tables hold and survives the trip through the sent form; the render writes, directly inside
// its folder, a MIDI file of one track at 480 ticks a quarter holding only notes and the
// exported controllers on channel 1 within the bars rendered, which the MIDI reader accepts.
#include "FuzzSupport.h"

#include "sequencer/PatternConversion.h"
#include "sequencer/PatternPayload.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const int bars = (data[0] & 1) != 0 ? 2 : 1;
    std::vector<std::uint8_t> payload ((size_t)sequencer::kReceivedPatternPayloadSize, 0);
    std::memcpy (payload.data(), data + 1, std::min (size - 1, payload.size()));
    if ((data[0] & 2) == 0)
    {
        payload[0] = 0x00; // most inputs carry the current format, so the render runs
        payload[1] = 0xA0;
    }

    // The loader.
    sequencer::PatternData pattern{};
    const auto fields = sequencer::loadReceivedPatternPayload (payload.data(), pattern);
    require (fields.tempoTimesTen >= 300 && fields.tempoTimesTen <= 3000, "tempo");
    require (pattern.pageCount >= 1 && pattern.pageCount <= sequencer::kNumPages, "page count");
    require (pattern.swing <= 100 && pattern.delayFeedback <= 100 && pattern.arpRateIndex <= 7,
             "limited fields");
    std::vector<std::uint8_t> sent ((size_t)sequencer::kSentPayloadBytes);
    sequencer::buildSentPatternPayload (pattern, sent.data());
    sequencer::PatternData again{};
    sequencer::loadReceivedPatternPayload (sent.data(), again);
    pattern.tag = again.tag;
    require (std::memcmp (&pattern, &again, sizeof (pattern)) == 0,
             "the sent form does not load as the same pattern");

    // The render.
    clearScratch();
    const auto folder = scratch().getChildFile ("render");
    const auto result = sequencer::renderPatternToMidiFile (block (payload.data(), payload.size()),
                                                            bars, 3, 11, folder);
    const int tag = payload[0] | (payload[1] << 8);
    if (tag != 0xA000)
    {
        require (result.errorCode == ((tag >> 8) < 0xA0 ? sequencer::kConversionDevicePatternOld
                                                        : sequencer::kConversionAppPatternOld),
                 "an old pattern not refused");
        return 0;
    }
    if (result.errorCode == sequencer::kConversionMidiFileError)
        return 0; // nothing recorded: a silent pattern
    require (result.errorCode == sequencer::kConversionSuccess, "render failed");
    require (result.midiFile.getParentDirectory() == folder, "not directly inside its folder");
    require (result.midiFile.getFileName().startsWith ("TRK03_PTN11_") &&
                 result.midiFile.hasFileExtension ("mid"),
             "file name");

    juce::FileInputStream in (result.midiFile);
    juce::MidiFile midi;
    require (in.openedOk() && midi.readFrom (in, false), "the file is no MIDI file");
    require (midi.getNumTracks() == 1 && midi.getTimeFormat() == 480, "one track at 480");
    const auto* track = midi.getTrack (0);
    for (int i = 0; i < track->getNumEvents(); ++i)
    {
        const auto& m = track->getEventPointer (i)->message;
        if (m.isEndOfTrackMetaEvent())
            continue;
        require (m.isNoteOnOrOff() || m.isController(),
                 "an event other than notes and controllers");
        require (m.getChannel() == 1, "not channel 1");
        if (m.isController())
        {
            const int cc = m.getControllerNumber();
            require (cc == 11 || (cc >= 71 && cc <= 74), "a controller that is not exported");
        }
        // The render stops in the tick that crosses into the bar after the last and plays one
        // more: a tick advances at most 0.008 x 300 file ticks (the highest tempo).
        require (m.getTimeStamp() >= 0 && m.getTimeStamp() <= bars * 1920.0 + 2 * 0.008 * 300,
                 "an event outside the bars rendered: " + m.getDescription() + " at " +
                     juce::String (m.getTimeStamp()) + " of " + juce::String (bars) + " bars");
    }

    juce::MemoryBlock bytes;
    result.midiFile.loadFileAsData (bytes);
    require (sequencer::convertMidiFileToPattern (bytes, bars).errorCode ==
                 sequencer::kConversionSuccess,
             "the MIDI reader refuses a rendered file");
    return 0;
}
