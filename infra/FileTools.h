// File helpers: create folders and files together with any missing parent folders, and move a
// file onto a path whose folders may not exist yet.
//
// Static operations; any thread (they touch only the paths given). The trailing bool of each
// operation has no effect. Failures are reported by the bool result; an empty path also writes an
// assertion line.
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
};
} // namespace infra
