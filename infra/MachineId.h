// The machine id: 32 lower-case hexadecimal digits of a random juce::Uuid in ".machineID.bin" of
// the application data folder, made once and kept. It identifies the installation in every
// usage line and is key material for what the application stores for the user, so it is made in
// this one place: written to a hidden sibling and renamed into place (never an empty or cut
// file), private (0600, in the 0700 application data folder), and read with a cap. A file
// that holds anything but exactly 32 hexadecimal digits counts as no file and is replaced.
//
// Any thread: readOrCreate is serialised by a lock of its own, so two callers in one run agree
// on one id. A file that cannot be written gives "" (and no file).
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
class MachineId
{
public:
    static constexpr int kLength = 32;

    // <application data folder>/.machineID.bin
    static juce::File file();

    // True for exactly 32 hexadecimal digits.
    static bool isValid (const juce::String& text);

    // The id in the file, or "" when the file is missing, unreadable or holds anything but an id.
    // Reads at most kLength + 1 bytes.
    static juce::String read (const juce::File& machineIdFile);

    // The id in the file; when there is none, a new one written into the file (its folder made
    // private first). "" when no id can be stored.
    static juce::String readOrCreate (const juce::File& machineIdFile);
    static juce::String readOrCreate() { return readOrCreate (file()); }

    // 32 lower-case hexadecimal digits of a new random juce::Uuid.
    static juce::String makeNew();
};
} // namespace infra
