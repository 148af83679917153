#include "protocol/HidSequenceReplyTools.h"

#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"
#include "library/ItemBlock.h"
#include "protocol/HidSequenceManager.h"

namespace protocol_detail
{
// A name of an info record: the bytes up to the first zero, never beyond the field. The
// instrument promises ASCII; anything else is shown as '?'.
juce::String readRecordName (const juce::uint8* field, int fieldSize)
{
    juce::String name;

    for (int i = 0; i < fieldSize && field[i] != 0; ++i)
    {
        const auto c = field[i];
        name += (c >= 0x20 && c < 0x7F) ? static_cast<juce::juce_wchar> (c)
                                        : static_cast<juce::juce_wchar> ('?');
    }

    return name;
}

bool isFirstBlock (const juce::MemoryBlock& block) noexcept
{
    return library::beginsAsFirstBlock (block.getData(), block.getSize());
}

bool isFollowingBlock (const juce::MemoryBlock& block) noexcept
{
    return library::beginsAsFollowingBlock (block.getData(), block.getSize());
}

// Reads the 4096-byte block at the offset into a zero-filled block; returns the bytes read
// (0 when the file cannot be read or the offset is past its end).
int readBlockAt (const juce::File& file, juce::int64 offset, juce::MemoryBlock& block)
{
    juce::MemoryBlock read;
    const bool ok =
        infra::FileTools::readRegularFileStart (file, read, library::kBlockSize, offset).wasOk();

    block.setSize (library::kBlockSize);
    block.fillWith (0);
    if (!ok)
        return 0;
    block.copyFrom (read.getData(), 0, read.getSize());
    return (int)read.getSize();
}

// Reads the first block of a file to export; true when it was read and begins as a first block.
bool readFirstBlock (const juce::File& file, juce::MemoryBlock& block)
{
    return readBlockAt (file, 0, block) > 0 && isFirstBlock (block);
}

// Writes one block into a file made new and empty; true only when every byte reached the file.
bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& block)
{
    // (makes the missing folders; the checked write then fills the file and syncs it)
    if (!infra::FileTools::createAnyhow (file))
        return false;

    const auto written =
        infra::CheckedFileWrite::writeWhole (file, block, infra::CheckedFileWrite::Access::kShared);

    if (written.failed())
    {
        infra::ZnqLog::print ("HidSequenceManager: " + written.getErrorMessage());
        return false;
    }

    return true;
}

// The frame of an information reply (0x00, 0x50): a count byte, that many records of recordSize
// bytes and a 4-byte trailer, with at most maxCount records. kSequenceSuccess when the records
// can be read; otherwise the result the reply is reported with (a single byte is the instrument's
// status, 2: busy).
int checkInfoReply (const juce::MemoryBlock& payload, int recordSize, int maxCount)
{
    const auto length = lengthOf (payload);
    const auto* bytes = bytesOf (payload);

    if (length == 0)
        return HidSequenceManager::kSequenceInvalidLength;

    if (length == 1)
        return bytes[0] == 2 ? HidSequenceManager::kSequenceDeviceBusy
                             : HidSequenceManager::kSequenceInvalidData;

    if ((length - 5) < 0 || (length - 5) % recordSize != 0)
        return HidSequenceManager::kSequenceInvalidLength;

    const int count = bytes[0];

    if (count > maxCount)
        return HidSequenceManager::kSequenceInvalidData;

    if (length != 5 + recordSize * count)
        return HidSequenceManager::kSequenceInvalidLength;

    return HidSequenceManager::kSequenceSuccess;
}

// The one status byte that answers a step of an export: kSequenceSuccess for 1 (go on),
// otherwise the result the export ends with.
int checkExportStepReply (const juce::MemoryBlock& payload)
{
    if (lengthOf (payload) != 1)
        return HidSequenceManager::kSequenceInvalidLength;

    const auto status = bytesOf (payload)[0];

    if (status == 0)
        return HidSequenceManager::kSequenceRejected;

    if (status != 1)
        return HidSequenceManager::kSequenceInvalidData;

    return HidSequenceManager::kSequenceSuccess;
}

} // namespace protocol_detail
