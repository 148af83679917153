// File helpers: create folders and files together with any missing parent folders, move a file
// onto a path whose folders may not exist yet, and read a file whose name comes from outside.
//
// Reading: every file the application opens by a name it did not make itself (the data folder's
// items, a dropped MIDI file, config.json, the settings, the ids, the credential, the usage logs)
// is read through readRegularFile or readRegularFileStart. They open without blocking and refuse
// anything but a regular file, so a named pipe, a device or a socket under such a name never
// stalls the caller (a plain open of a pipe waits for a writer for good), and they never read
// more than the caller's limit.
//
// Static operations; any thread (they touch only the paths given). The trailing bool of each
// create or move operation has no effect. Failures are reported by the bool result (the readers:
// a failed juce::Result naming the file and the cause); an empty path also writes an assertion
// line.
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
class FileTools
{
public:
    // Creates the folder dir and every missing folder above it. True when dir exists afterwards.
    static bool createParents (const juce::File& dir, bool unused = false);

    // Destination first. Creates the destination's missing parent folders, then moves the source
    // onto the destination, replacing a file already there. Returns whether the move worked.
    [[nodiscard]] static bool moveAnyhow (const juce::File& destination, const juce::File& source,
                                          bool unused = false);

    // Creates the target's missing parent folders, then the target: a path with a file extension
    // becomes a new empty file (an existing file of that name is deleted first), a path without one
    // becomes a folder. Returns whether the creation worked.
    static bool createAnyhow (const juce::File& target, bool unused = false);

    // Creates the folder dir (missing folders above it are made with the user's umask) so that
    // only its owner may enter it (0700), and narrows an existing folder to 0700. For the
    // application's own folders, which hold the account and machine ids. True when dir is a
    // folder afterwards.
    static bool createPrivateFolder (const juce::File& dir);

    //==============================================================================
    // Reads the whole of a regular file into data (replacing its content). Fails, with data
    // empty, when the file is missing, is not a regular file, cannot be read, or holds more than
    // maxBytes bytes.
    [[nodiscard]] static juce::Result readRegularFile (const juce::File& file,
                                                       juce::MemoryBlock& data, size_t maxBytes);

    // Reads at most maxBytes bytes of a regular file from offset on (fewer where the file ends
    // first; none at or past its end) into data; a larger file is no failure. Fails, with data
    // empty, like readRegularFile.
    [[nodiscard]] static juce::Result readRegularFileStart (const juce::File& file,
                                                            juce::MemoryBlock& data,
                                                            size_t maxBytes,
                                                            juce::int64 offset = 0);
};
} // namespace infra
