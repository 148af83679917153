// Turning an item's name, as the instrument reports it, into a file name inside the data folder.
//
// The instrument may report any bytes as a name, so a name is never used as a path as it is. The
// name keeps the characters that the instrument's own name rule allows (printable ASCII without
// \ . / : * ? " < > | ~); every other character becomes "_"; blanks at both ends are dropped and
// the result is cut to 32 bytes. When nothing usable is left, a fixed fallback (the kind and,
// when known, the id: "project_7", "chordset") is used instead. The final path is then checked
// to lie directly inside the data folder.
//
// Threads: pure functions, any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace library
{
// The name rule of the stores: false when any byte of the UTF-8 form is 0x80 or above, or when
// the name contains any of \ . / : * ? " < > | ~ . No length is checked; an empty name passes.
bool isValidItemName (const juce::String& name);

// The file-name form of an item name (see above); never empty, never "." or "..", never holding
// a path separator.
juce::String sanitiseItemFileName (const juce::String& itemName, const juce::String& fallback);

// The fallback for an item of the given kind ("project", "chordset") and id (-1 when unknown).
juce::String fallbackItemFileName (const juce::String& kind, int id);

// The time stamp of imported file names: local time as "%Y%m%d_%H%M%S".
juce::String importTimeStamp (juce::Time when);

// The final file of an import: <dataFolder>/<sanitised name>_<time stamp><extension>, where
// extension includes its dot (".prj", ".chs"). Returns juce::File() when the data folder is not an
// absolute path or the result would not be a direct child of the data folder.
juce::File importFileInFolder (const juce::File& dataFolder, const juce::String& itemName,
                               const juce::String& fallback, const juce::String& extension,
                               juce::Time when);
} // namespace library
