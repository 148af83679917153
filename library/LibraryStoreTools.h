// Helpers shared by the stores of the local library (not part of their public interface).
//
// Threads: stateless; any thread.
#pragma once

#include "library/IInstrumentItemList.h"

#include <juce_core/juce_core.h>

namespace library
{
// "Temp" in the application data folder, worked out once.
juce::File storeTempFolder();

// Appends the whole block to the file (creating it), flushes it to the disk and reports whether
// every byte reached the file.
[[nodiscard]] bool appendBlockToFile (const juce::File& file, const juce::MemoryBlock& block);

// Moves the source onto the destination, creating the destination's folder first; false when the
// destination is juce::File(), the source is missing, or the move failed.
[[nodiscard]] bool moveIntoDataFolder (const juce::File& source, const juce::File& destination);

// The existence checks over an instrument-side list (false for a null list).
bool listHasId (const IInstrumentItemList* list, int id);
bool listHasName (const IInstrumentItemList* list, const juce::String& name);
} // namespace library
