#include "sequencer/PatternConversion.h"

namespace sequencer
{
RenderResult renderPatternToMidiFile (const juce::MemoryBlock& payload, int numBars,
                                      int trackNumber, int patternNumber,
                                      const juce::File& tempFolder)
{
    RenderResult result;
    if (payload.getSize() != (size_t) kReceivedPatternPayloadSize)
        result.errorCode = kConversionInvalidLength;
    return result;
}

ReadResult convertMidiFileToPattern (const juce::MemoryBlock& midiFileBytes, int pageCount)
{
    ReadResult result;
    result.errorText = "not built yet";
    return result;
}

ReadResult convertMidiFileToPattern (const juce::File& midiFile, int pageCount)
{
    if (! midiFile.existsAsFile() || midiFile.getSize() > kMaxMidiFileSize)
    {
        ReadResult result;
        result.errorText = "the file cannot be read or is too large";
        return result;
    }
    juce::MemoryBlock bytes;
    if (! midiFile.loadFileAsData (bytes))
    {
        ReadResult result;
        result.errorText = "the file cannot be read";
        return result;
    }
    return convertMidiFileToPattern (bytes, pageCount);
}
} // namespace sequencer
