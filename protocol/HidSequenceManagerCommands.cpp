// The protocol engine's command table: one descriptor per command of the instrument, with its
// name (debug lines), the priority of its reservation, whether a user's action makes it (then it
// is queued ahead of the polls and never displaced), the transfer it carries, whether a progress
// window follows it, whether old firmware leaves it unanswered (chordset commands), its reply
// handler, its request-started announcement and the listener operation of its result.
//
// Everything that differs from one command to the next is read from here; the engine's parts
// never switch over command bytes.
#include "protocol/HidSequenceManager.h"

using L = HidSequenceManagerListener;
using M = HidSequenceManager;

// clang-format off
const HidSequenceManager::CommandDescriptor HidSequenceManager::s_commands[] = {
//   command                        name                           prio user   transfer         follow chords reply handler                                announcement                           result
    {kGetProjectInfo,              "GetProjectInfo",              1, false, kNoTransfer,      false, false, &M::onGetProjectInfoResponsed,              nullptr,                               nullptr},
    {kDeleteProject,               "DeleteProject",               2, true,  kNoTransfer,      true,  false, &M::onDeleteOrRenameResponsed,              &L::deleteProjectRequestStarted,       &L::deleteProjectResponsed},
    {kRenameProject,               "RenameProject",               2, true,  kNoTransfer,      true,  false, &M::onDeleteOrRenameResponsed,              &L::renameProjectRequestStarted,       &L::renameProjectResponsed},
    {kImportProjectData,           "ImportProjectData",           3, true,  kProjectImport,   true,  false, &M::onImportProjectDataResponsed,           &L::importProjectDataRequestStarted,   &L::importProjectDataResponsed},
    {kQueryExportableProject,      "QueryExportableProject",      2, true,  kNoTransfer,      false, false, &M::onQueryExportableProjectResponsed,      nullptr,                               &L::queryExportProjectResponsed},
    {kExportProjectData,           "ExportProjectData",           3, true,  kProjectExport,   true,  false, &M::onExportProjectDataResponsed,           &L::exportProjectDataRequestStarted,   &L::exportProjectDataResponsed},
    {kGetPatternInfo,              "GetPatternInfo",              1, false, kNoTransfer,      false, false, &M::onGetPatternInfoResponsed,              nullptr,                               &L::getPatternInfoResponsed},
    {kImportPatternData,           "ImportPatternData",           2, true,  kNoTransfer,      false, false, &M::onImportPatternDataResponsed,           nullptr,                               nullptr},
    {kQueryExportablePattern,      "QueryExportablePattern",      2, true,  kNoTransfer,      false, false, &M::onQueryExportablePatternResponsed,      nullptr,                               &L::queryExportPatternResponsed},
    {kExportPatternData,           "ExportPatternData",           2, true,  kNoTransfer,      false, false, &M::onExportPatternDataResponsed,           nullptr,                               &L::exportPatternDataResponsed},
    {kGetChordsetInfo,             "GetChordsetInfo",             1, false, kNoTransfer,      false, true,  &M::onGetChordsetInfoResponsed,             nullptr,                               nullptr},
    {kDeleteChordset,              "DeleteChordset",              2, true,  kNoTransfer,      true,  false, &M::onDeleteOrRenameResponsed,              &L::deleteChordsetRequestStarted,      &L::deleteChordsetResponsed},
    {kRenameChordset,              "RenameChordset",              2, true,  kNoTransfer,      true,  false, &M::onDeleteOrRenameResponsed,              &L::renameChordsetRequestStarted,      &L::renameChordsetResponsed},
    {kImportChordsetData,          "ImportChordsetData",          3, true,  kChordsetImport,  true,  false, &M::onImportChordsetDataResponsed,          &L::importChordsetDataRequestStarted,  &L::importChordsetDataResponsed},
    {kQueryExportableChordset,     "QueryExportableChordset",     2, true,  kNoTransfer,      false, true,  &M::onQueryExportableChordsetResponsed,     nullptr,                               &L::queryExportChordsetResponsed},
    {kExportChordsetData,          "ExportChordsetData",          3, true,  kChordsetExport,  true,  false, &M::onExportChordsetDataResponsed,          &L::exportChordsetDataRequestStarted,  &L::exportChordsetDataResponsed},
    {kImportProjectDataForDevelop, "ImportProjectDataForDevelop", -1, false, kNoTransfer,     false, false, &M::onImportProjectDataForDevelopResponsed, nullptr,                               &L::importProjectDataForDevelopResponsed},
    {kGetVersionInfo,              "GetVersionInfo",              4, false, kNoTransfer,      false, false, &M::onGetVersionInfoResponsed,              nullptr,                               nullptr},
    {kImportLog,                   "ImportLog",                   0, false, kNoTransfer,      false, false, &M::onImportLogResponsed,                   nullptr,                               nullptr},
};
// clang-format on

const HidSequenceManager::CommandDescriptor*
HidSequenceManager::findCommand (unsigned char cmd) noexcept
{
    for (const auto& descriptor : s_commands)
        if (descriptor.cmd == cmd)
            return &descriptor;

    return nullptr;
}

const char* HidSequenceManager::commandName (unsigned char cmd) noexcept
{
    const auto* descriptor = findCommand (cmd);
    return descriptor != nullptr ? descriptor->name : "Unknown";
}

HidSequenceManager::TransferState* HidSequenceManager::transferState (TransferKind kind) noexcept
{
    switch (kind)
    {
    case kProjectImport:
        return &m_importProject;
    case kProjectExport:
        return &m_exportProject;
    case kChordsetImport:
        return &m_importChordset;
    case kChordsetExport:
        return &m_exportChordset;
    case kNoTransfer:
    case kNumTransferKinds:
        break;
    }

    return nullptr;
}
