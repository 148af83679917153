// The one-byte command codes of the instrument protocol. The same byte opens every request that
// the application sends and every reply that the instrument sends back for it (byte 1 of the
// transfer frame). 0x80 is the only command the instrument sends without being asked.
//
// Threads: plain constants.
#pragma once

enum eSequenceCommand : unsigned char
{
    kGetProjectInfo = 0x00,
    kDeleteProject = 0x01,
    kRenameProject = 0x02,
    kImportProjectData = 0x03,
    kQueryExportableProject = 0x04,
    kExportProjectData = 0x05,

    kGetPatternInfo = 0x30,
    kImportPatternData = 0x31,
    kQueryExportablePattern = 0x32,
    kExportPatternData = 0x33,

    kGetChordsetInfo = 0x50,
    kDeleteChordset = 0x51,
    kRenameChordset = 0x52,
    kImportChordsetData = 0x53,
    kQueryExportableChordset = 0x54,
    kExportChordsetData = 0x55,

    kImportProjectDataForDevelop = 0x80,
    kGetVersionInfo = 0x81,
    kImportLog = 0x90,

    // Not a command: the marker of an empty reservation slot and of a free link.
    kNoSequenceCommand = 0xFF,
};

// True for the bytes of the table above (0xFF excluded).
constexpr bool isSequenceCommand (unsigned char cmd) noexcept
{
    switch (cmd)
    {
    case kGetProjectInfo:
    case kDeleteProject:
    case kRenameProject:
    case kImportProjectData:
    case kQueryExportableProject:
    case kExportProjectData:
    case kGetPatternInfo:
    case kImportPatternData:
    case kQueryExportablePattern:
    case kExportPatternData:
    case kGetChordsetInfo:
    case kDeleteChordset:
    case kRenameChordset:
    case kImportChordsetData:
    case kQueryExportableChordset:
    case kExportChordsetData:
    case kImportProjectDataForDevelop:
    case kGetVersionInfo:
    case kImportLog:
        return true;
    default:
        return false;
    }
}
