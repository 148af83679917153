// The two pattern conversions the protocol engine runs on its task thread.
//
// renderPatternToMidiFile plays a pattern received from the instrument (the 3100-byte reply to
// command 0x31) on the built-in step sequencer for a number of bars and writes what track 0
// plays as a Standard MIDI File. convertMidiFileToPattern quantises a MIDI file onto the steps of
// a pattern and builds the 4096-byte payload of command 0x33.
//
// Both use the one process-wide sequencer engine and its recorder without a lock: call them from
// one thread at a time (the protocol thread). Neither throws; failures come back as result codes
// with the same numbers as the protocol's request results.
#pragma once

#include <juce_core/juce_core.h>

namespace sequencer
{
// Result codes, numerically equal to the protocol's request results.
enum eConversionResult
{
    kConversionSuccess = 174,           // kSequenceSuccess
    kConversionInvalidLength = 175,     // kSequenceInvalidLength
    kConversionRenderTimeout = 2002,    // kSequenceRenderTimeout
    kConversionMidiFileError = 2003,    // kSequenceMidiFileError
    kConversionDevicePatternOld = 2006, // kSequenceDevicePatternOld
    kConversionAppPatternOld = 2007     // kSequenceAppPatternOld
};

constexpr int kReceivedPatternPayloadSize = 3100;
constexpr int kSentPatternPayloadSize = 4096;

struct RenderResult
{
    int errorCode = kConversionMidiFileError;
    // The written file; for a payload of the wrong length an empty juce::File, for every other
    // failure the created (empty or partly written) file.
    juce::File midiFile;
};

// Renders the payload for numBars bars (1, 2, 4, 8, 16 or 32; 0 never ends and gives 2002).
// The file is named "TRK<track>_PTN<pattern>_<%Y%m%d_%H%M%S>.mid" with both numbers in two
// digits as given, inside tempFolder, which is created with the file when it does not exist
// (the protocol passes a fresh PatternDataManager::createRandomIntDir() folder).
[[nodiscard]] RenderResult renderPatternToMidiFile (const juce::MemoryBlock& payload, int numBars,
                                                    int trackNumber, int patternNumber,
                                                    const juce::File& tempFolder);

struct ReadResult
{
    // kConversionSuccess, or kConversionMidiFileError for a file that cannot be read (the
    // protocol then calls readSmfErrorOccurred()).
    int errorCode = kConversionMidiFileError;
    juce::MemoryBlock payload; // 4096 bytes on success, empty otherwise
    juce::String errorText;    // why the file was refused, for the debug output
};

// Quantises the first track that holds notes onto pageCount pages (1, 2, 4 or 8; other values
// are limited to 1..8) of 16 sixteenth-note steps.
[[nodiscard]] ReadResult convertMidiFileToPattern (const juce::MemoryBlock& midiFileBytes,
                                                   int pageCount);

// Reads the file (at most kMaxMidiFileSize bytes) and converts it.
[[nodiscard]] ReadResult convertMidiFileToPattern (const juce::File& midiFile, int pageCount);

constexpr juce::int64 kMaxMidiFileSize = 4 * 1024 * 1024;
} // namespace sequencer
