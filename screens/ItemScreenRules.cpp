#include "screens/ItemScreenRules.h"

#include "library/ItemFileName.h"

namespace itemscreen
{
namespace
{
constexpr int kSuccess = 174;
constexpr int kNotEnoughSpace = 2001;
constexpr int kDeviceBusy = 2005;
constexpr const char* kBusyText = "Morlaine is busy.";

Verdict refuse (const juce::String& message, int code, juce::StringArray strings = {})
{
    Verdict v;
    v.action = Verdict::kRefuse;
    v.message = message;
    v.code = code;
    v.strings = std::move (strings);
    return v;
}

// The code shift of the checks after the in-use check: kinds without it number them one lower.
int shifted (const ItemKind& kind, int projectCode)
{
    return kind.hasItemInUse ? projectCode : projectCode - 1;
}

juce::String could (const char* verb, const ItemKind& kind, const juce::String& rest)
{
    return juce::String ("Could not ") + verb + " this " + kind.noun + ". " + rest;
}
} // namespace

//==============================================================================
Verdict checkNewName (const ItemKind& kind, const juce::String& typedName,
                      const juce::String& originalName)
{
    const juce::String noun (kind.noun);

    if (typedName.length() > kind.maxNameLength)
        return refuse ("Please name " + noun + " within " + juce::String (kind.maxNameLength) +
                           " characters.",
                       1, {typedName});
    if (typedName.isEmpty())
        return refuse ("Please name " + noun + " with at least one character.", 2, {typedName});
    if (!library::isValidItemName (typedName))
        return refuse ("A " + noun +
                           " name cannot contain double-byte characters and the following "
                           "characters (./\\?*:\"<> | ~).",
                       3, {typedName});
    if (typedName == originalName)
    {
        Verdict v;
        v.action = Verdict::kCloseOnly;
        return v;
    }
    return {};
}

Verdict checkInstrumentRename (const ItemKind& kind, const InstrumentRenameFacts& facts)
{
    auto v = checkNewName (kind, facts.typedName, facts.originalName);
    if (v.action != Verdict::kGoAhead)
        return v;

    const juce::String noun (kind.noun);
    if (!facts.connected)
        return refuse (could ("rename", kind, "Morlaine is not connected."), shifted (kind, 6));
    if (kind.hasItemInUse && facts.inUse)
        return refuse (could ("rename", kind, "The " + noun + " is being used by Morlaine."), 5);
    if (!facts.stillThere)
        return refuse (could ("rename", kind, "The " + noun + " does not exist."),
                       shifted (kind, 7), {facts.originalName});
    if (facts.typedNameExists)
        return refuse (could ("rename", kind, "A " + noun + " with the same name already exists."),
                       4, {facts.typedName});
    return {};
}

Verdict checkInstrumentDelete (const ItemKind& kind, const InstrumentDeleteFacts& facts)
{
    const juce::String noun (kind.noun);
    if (!facts.connected)
        return refuse (could ("delete", kind, "Morlaine is not connected."), shifted (kind, 2));
    if (kind.hasItemInUse && facts.inUse)
        return refuse (could ("delete", kind, "The " + noun + " is being used by Morlaine."), 1);
    if (!facts.stillThere)
    {
        // The chordset event names the missing item; the project event carries no strings.
        juce::StringArray strings;
        if (!kind.hasItemInUse)
            strings.add (facts.originalName);
        return refuse (could ("delete", kind, "The " + noun + " does not exist."),
                       shifted (kind, 3), strings);
    }
    return {};
}

Verdict fileRenameFailed (const ItemKind& kind)
{
    return refuse (could ("rename", kind, "The file is open in another program."), 4);
}

Verdict fileDeleteFailed (const ItemKind& kind)
{
    return refuse (could ("delete", kind, "The file is open in another program."), 1);
}

Verdict exportNameExists (const ItemKind& kind, const juce::String& name)
{
    const juce::String noun (kind.noun);
    return refuse ("Could not load this " + noun + ". A " + noun +
                       " with the same name already exists.",
                   1, {name});
}

juce::String counterText (const ItemKind& kind, const juce::String& text)
{
    return "(" + juce::String (text.length()) + "/" + juce::String (kind.maxNameLength) + ")";
}

juce::String deleteQuestion (const ItemKind& kind, const juce::String& name)
{
    return juce::String ("Deleting ") + kind.noun + " " + name + ". Are you sure?";
}

juce::String communicationError (int result)
{
    return "Communication Error (" + juce::String::formatted ("%04d", result) + ")";
}

//==============================================================================
eLogId eventOf (const ItemKind& kind, eOperation operation)
{
    switch (operation)
    {
    case eOperation::kDelete:
        return kind.deleteInstrumentEvent;
    case eOperation::kRename:
        return kind.renameInstrumentEvent;
    case eOperation::kImport:
        return kind.importEvent;
    case eOperation::kQueryExport:
    case eOperation::kExport:
        return kind.exportEvent;
    }
    return kind.exportEvent;
}

Reaction reactionTo (const ItemKind& kind, eOperation operation, int result)
{
    Reaction r;
    auto box = [&] (juce::String title, juce::String message, int code)
    {
        r.showBox = true;
        r.title = std::move (title);
        r.message = std::move (message);
        r.eventCode = code;
    };
    auto failure = [&] (juce::String title, int code)
    {
        box (std::move (title), communicationError (result), code);
        r.values.add ((short)result);
    };

    // Busy and other-failure codes of the instrument-side requests; the delete and the rename
    // number them after their own check codes.
    switch (operation)
    {
    case eOperation::kDelete:
    case eOperation::kRename:
    {
        const bool rename = operation == eOperation::kRename;
        const auto title = kind.title (rename ? "Rename" : "Delete");
        const int busyCode = shifted (kind, rename ? 8 : 4);
        if (result == kSuccess)
            r.eventCode = 0;
        else if (result == kDeviceBusy)
            box (title, kBusyText, busyCode);
        else
            failure (title, busyCode + 1);
        break;
    }
    case eOperation::kImport:
        if (result == kSuccess)
            r.eventCode = 0, r.refreshFileList = true;
        else if (result == kDeviceBusy)
            box ({}, kBusyText, 1);
        else
            failure ({}, 2);
        break;
    case eOperation::kQueryExport:
        if (result == kSuccess)
            break; // the export itself follows
        if (result == kDeviceBusy)
            box ({}, kBusyText, 2);
        else if (result == kNotEnoughSpace)
            box ({},
                 juce::String ("Cannot load the ") + kind.noun + ". Not enough space on Morlaine.",
                 4);
        else
            failure ({}, 3);
        break;
    case eOperation::kExport:
        if (result == kSuccess)
            r.eventCode = 0;
        else
            failure ({}, 3);
        break;
    }
    return r;
}

juce::String infoStatusText (const ItemKind& kind, int result)
{
    if (result == kSuccess)
        return {};
    const auto head = juce::String ("Get ") + kind.titleNoun + " Info | ";
    return head + (result == kDeviceBusy ? juce::String (kBusyText) : communicationError (result));
}

//==============================================================================
Enabling enablingFor (const ItemKind& kind, bool connected, bool signedIn)
{
    const bool allowed = !kind.needsSignIn || signedIn;
    Enabling e;
    e.instrumentSide = connected && allowed;
    e.computerSide = allowed;
    e.instrumentHeaderBlack = connected && allowed;
    e.capacityLines = connected && allowed;
    e.refreshFileList = kind.needsSignIn;
    return e;
}

int selectionEnables (const juce::String& message, bool connected)
{
    if (message == "InvalidRowsChange")
        return 0;
    if (message == "ValidRowsChange")
        return connected ? 1 : -1;
    return -1;
}
} // namespace itemscreen
