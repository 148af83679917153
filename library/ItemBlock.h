// The instrument's project and chordset block: the one description of the format of .prj and
// .chs files.
//
// Every block is 4096 bytes. The first block of a file begins 0x83 'I', holds the item's name in a
// 33-byte field at offset 4020 (ASCII, a NUL, zeros) and, at offset 4092, the number of blocks
// that follow it (a project's patterns). A following block begins "se". A .prj file is the first
// block and its following blocks in the order received; a .chs file is one first block. The rest
// of every block is the instrument's own data and is kept byte for byte.
//
// Threads: every function here is free of shared state and may be called from any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace library
{
constexpr int kBlockSize = 4096;
constexpr int kNameOffset = 4020;
constexpr int kNameFieldSize = 33; // 32 name bytes at most, then the NUL
constexpr int kMaxNameBytes = kNameFieldSize - 1;
constexpr int kFollowingCountOffset = 4092;
constexpr juce::uint8 kFirstBlockTag[2] = {0x83, 0x49};     // 0x83 'I'
constexpr juce::uint8 kFollowingBlockTag[2] = {0x73, 0x65}; // "se"

constexpr int kMaxProjectNameLength = 12;
constexpr int kMaxChordsetNameLength = 15;

//==============================================================================
// True when the data begins 0x83 'I' (at least 2 bytes).
bool beginsAsFirstBlock (const void* data, size_t size) noexcept;
// True when the data begins "se" (at least 2 bytes).
bool beginsAsFollowingBlock (const void* data, size_t size) noexcept;

// The count of following blocks at offset 4092 of a whole first block; -1 when the block is not
// a whole 4096-byte first block.
int followingBlockCount (const juce::MemoryBlock& firstBlock) noexcept;

// The name held at offset 4020: the bytes up to the first NUL (or the end of the field), at most
// maxCharacters of them. Bytes outside printable ASCII come out as '?'. Empty when the block is
// shorter than 4096 bytes.
juce::String nameInBlock (const void* data, size_t size, int maxCharacters);

// Writes the name into the name field of a whole block: at most 32 bytes of its UTF-8 form, a
// NUL, then zeros up to 33 bytes. False when the block is shorter than 4096 bytes.
bool writeNameIntoBlock (juce::MemoryBlock& block, const juce::String& name);

//==============================================================================
// What a reader learns from the first 4096 bytes of a .prj or .chs file.
struct BlockFileHeader
{
    bool isBlockFile = false; // at least 4096 bytes and beginning 0x83 'I'
    juce::String name;        // from offset 4020, cut to the given number of characters
    int followingCount = 0;   // byte 4092
};

// Reads the header of a block file; isBlockFile is false for a file that cannot be read, is
// shorter than 4096 bytes or does not begin 0x83 'I'.
BlockFileHeader readBlockFileHeader (const juce::File& file, int maxNameCharacters);

//==============================================================================
// The outcome of renameItemInFile.
enum class eRenameResult
{
    kRenamed,
    kNotABlockFile, // missing, shorter than 4096 bytes, or not beginning 0x83 'I'
    kWriteFailed,   // the file could not be opened for writing or the write did not reach it
};

// Renames the item stored in a .prj or .chs file: rewrites the 33-byte name field of the first
// block in place (the name's first 32 bytes, a NUL, zeros). Nothing else in the file changes,
// its size and its name on disk included. A file that is not a block file is refused and never
// created.
[[nodiscard]] eRenameResult renameItemInFile (const juce::File& file, const juce::String& name);
} // namespace library
