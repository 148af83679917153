#include "screens/ItemKind.h"

#include "protocol/SequenceCommand.h"

const ItemKind& ItemKind::project()
{
    static const ItemKind kind{"project",
                               "Project",
                               12,
                               63,
                               true,
                               true,
                               true,
                               1,
                               kGetProjectInfo,
                               {"Remaining project capacity: ", "Remaining pattern capacity: "},
                               ".prj",
                               "Project Name",
                               "PcProjectListComponent",
                               kLogDeleteZarroProject,
                               kLogRenameZarroProject,
                               kLogSelectProjectFolder,
                               kLogDeletePcProject,
                               kLogRenamePcProject,
                               kLogImportProject,
                               kLogExportProject};
    return kind;
}

const ItemKind& ItemKind::chordset()
{
    static const ItemKind kind{"chordSet",
                               "Chordset",
                               15,
                               99,
                               false,
                               false,
                               false,
                               101,
                               kGetChordsetInfo,
                               {"Remaining Chordset capacity: "},
                               ".chs",
                               "Chordset Name",
                               "PcChordsetListComponent",
                               kLogDeleteZarroChordset,
                               kLogRenameZarroChordset,
                               kLogSelectChordsetFolder,
                               kLogDeletePcChordset,
                               kLogRenamePcChordset,
                               kLogImportChordset,
                               kLogExportChordset};
    return kind;
}

juce::String ItemKind::title (const char* verb) const
{
    return juce::String (verb) + " " + titleNoun;
}

juce::String ItemKind::fileFilterPattern() const
{
    return juce::String ("*") + fileExtension;
}

juce::String ItemKind::fileFilterDescription() const
{
    return juce::String (fileExtension).substring (1) + " files";
}
