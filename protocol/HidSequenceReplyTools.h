// Small pieces the protocol engine's reply handlers share: byte access to a payload, the frame
// checks of the information and export-step replies, reading blocks of a file to export, writing
// an imported block, and applying a checked reply to an instrument-side list.
//
// Pure functions on values and files (any thread); refillUnderLock takes the framework's
// message-manager lock and touches nothing when it cannot get it (shutting down). File helpers
// report failure as false or 0, never by exception.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace protocol_detail
{
inline const juce::uint8* bytesOf (const juce::MemoryBlock& block) noexcept
{
    return static_cast<const juce::uint8*> (block.getData());
}

inline int lengthOf (const juce::MemoryBlock& block) noexcept
{
    return static_cast<int> (block.getSize());
}

// A name of an info record: the bytes up to the first zero, never beyond the field. The
// instrument promises ASCII; anything else is shown as '?'.
juce::String readRecordName (const juce::uint8* field, int fieldSize);

bool isFirstBlock (const juce::MemoryBlock& block) noexcept;
bool isFollowingBlock (const juce::MemoryBlock& block) noexcept;

// Reads the 4096-byte block at the offset into a zero-filled block; returns the bytes read
// (0 when the file cannot be read or the offset is past its end).
int readBlockAt (const juce::File& file, juce::int64 offset, juce::MemoryBlock& block);

// Reads the first block of a file to export; true when it was read and begins as a first block.
bool readFirstBlock (const juce::File& file, juce::MemoryBlock& block);

// Writes one block into a file made new and empty (missing folders made first) through the
// application's checked write; true only when every byte reached the file (a debug line says why
// not).
bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& block);

// The frame of an information reply (0x00, 0x50): a count byte, that many records of recordSize
// bytes and a 4-byte trailer, with at most maxCount records. kSequenceSuccess when the records
// can be read; otherwise the result the reply is reported with (a single byte is the instrument's
// status, 2: busy).
int checkInfoReply (const juce::MemoryBlock& payload, int recordSize, int maxCount);

// The one status byte that answers a step of an export: kSequenceSuccess for 1 (go on),
// otherwise the result the export ends with.
int checkExportStepReply (const juce::MemoryBlock& payload);

// Applies a checked information reply to the instrument-side list under the message-manager
// lock; false when the lock was not gained (shutting down: nothing is touched).
template <typename List, typename Item>
bool refillUnderLock (const juce::MemoryBlock& payload, const juce::Array<Item>& rows,
                      bool& changed)
{
    juce::MessageManagerLock mmLock (juce::Thread::getCurrentThread());

    if (!mmLock.lockWasGained())
        return false;

    changed = List::getInstance()->refill (payload, rows);
    return true;
}
} // namespace protocol_detail
