// Blocks and files for the library's tests.
#pragma once

#include "library/ItemBlock.h"

#include <juce_core/juce_core.h>

namespace librarytest
{
// A first block with a recognisable filler, the given name and following-block count.
inline juce::MemoryBlock firstBlock (const juce::String& name, int followingCount,
                                     juce::uint8 seed = 1)
{
    juce::MemoryBlock block ((size_t)library::kBlockSize);
    auto* b = static_cast<juce::uint8*> (block.getData());
    // The filler goes in first because the opening bytes, the name and the count below overwrite
    // parts of it.
    for (int i = 0; i < library::kBlockSize; ++i)
        b[i] = (juce::uint8) (seed + i * 7);
    b[0] = 0x83;
    b[1] = 0x49;
    library::writeNameIntoBlock (block, name);
    // The count takes one byte, so a value above 255 would wrap.
    b[library::kFollowingCountOffset] = (juce::uint8)followingCount;
    return block;
}

inline juce::MemoryBlock followingBlock (juce::uint8 seed)
{
    juce::MemoryBlock block ((size_t)library::kBlockSize);
    auto* b = static_cast<juce::uint8*> (block.getData());
    // Different seeds shift the pattern: byte 2 is 33 for seed 1 and 64 for seed 2.
    for (int i = 0; i < library::kBlockSize; ++i)
        b[i] = (juce::uint8) (seed * 31 + i);
    b[0] = 0x73;
    b[1] = 0x65;
    return block;
}

inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    // The result is dropped, so a missing file comes back as an empty block.
    file.loadFileAsData (data);
    return data;
}

inline bool writeBytes (const juce::File& file, const juce::MemoryBlock& data)
{
    // The parent folder is made first, since replaceWithData does not create it.
    return file.getParentDirectory().createDirectory().wasOk() &&
           file.replaceWithData (data.getData(), data.getSize());
}
} // namespace librarytest
