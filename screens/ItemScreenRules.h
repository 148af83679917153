// The decisions of the PROJECT and CHORDSET screens as pure functions of what the screen knows at
// the moment: which user action may go ahead and what a refused one shows and records, what each
// result of the instrument shows and records, and which controls are enabled. The screens
// (ItemView) gather the facts, call these and carry out the answer; one table of cases covers
// both kinds.
//
// The rules, for both kinds (the kind supplies nouns, limits and event codes):
// - A rename is checked in this order: at most the kind's number of characters, not empty, the
//   instrument's name rule, not the name it has (then the dialog only closes), connected, not the
//   item in use (projects only), the item still on the instrument with the id and the name it had
//   when the dialog opened, no other item of that name. A rename of a file stops after the
//   fourth check. The first failing check gives the box's message, the event code and its
//   strings.
// - A delete is checked: connected, not the item in use (projects only), the item still there.
// - Each result: 174 done, 2005 busy, 2001 (only for the export query) no room, anything else a
//   communication error "Communication Error (%04d)" with the result as the event's one value.
//
// Threads: free of state, any thread.
#pragma once

#include "screens/ItemKind.h"

#include <juce_core/juce_core.h>

namespace itemscreen
{
//==============================================================================
// What a checked action does.
struct Verdict
{
    enum eAction
    {
        kGoAhead,  // send the request / write the file
        kRefuse,   // show the box and record the event
        kCloseOnly // close the dialog; nothing shown, nothing recorded
    };

    eAction action = kGoAhead;
    juce::String message;      // the box's message (kRefuse)
    int code = 0;              // the event's error code (kRefuse)
    juce::StringArray strings; // the event's strings (kRefuse)
};

// What the screen knows when OK is pressed in an instrument-side rename dialog.
struct InstrumentRenameFacts
{
    juce::String typedName;
    juce::String originalName; // the item's name when the dialog opened
    bool connected = false;
    bool inUse = false;           // the item is the one in use on the instrument
    bool stillThere = false;      // the list holds the item's id with its original name
    bool typedNameExists = false; // an item of the typed name is on the instrument
};

struct InstrumentDeleteFacts
{
    juce::String originalName;
    bool connected = false;
    bool inUse = false;
    bool stillThere = false;
};

// The first four rename checks (the name itself), shared by both sides.
Verdict checkNewName (const ItemKind& kind, const juce::String& typedName,
                      const juce::String& originalName);
Verdict checkInstrumentRename (const ItemKind& kind, const InstrumentRenameFacts& facts);
Verdict checkInstrumentDelete (const ItemKind& kind, const InstrumentDeleteFacts& facts);
// A rename of a file that could not be written.
Verdict fileRenameFailed (const ItemKind& kind);
// A delete of a file that could not be removed.
Verdict fileDeleteFailed (const ItemKind& kind);
// An export whose item name is already on the instrument.
Verdict exportNameExists (const ItemKind& kind, const juce::String& name);

// The counter under the rename dialog's text field: "(5/12)".
juce::String counterText (const ItemKind& kind, const juce::String& text);
// "Deleting project Song. Are you sure?"
juce::String deleteQuestion (const ItemKind& kind, const juce::String& name);
// "Communication Error (0176)"
juce::String communicationError (int result);

//==============================================================================
enum class eOperation
{
    kDelete,
    kRename,
    kImport,
    kQueryExport,
    kExport
};

// What a result of a request shows and records.
struct Reaction
{
    bool showBox = false;
    juce::String title;
    juce::String message;
    int eventCode = -1; // -1: no event
    juce::Array<short> values;
    bool refreshFileList = false; // a finished import: the new file is in the data folder
};

Reaction reactionTo (const ItemKind& kind, eOperation operation, int result);
eLogId eventOf (const ItemKind& kind, eOperation operation);

// The status line after an information reply (empty for success).
juce::String infoStatusText (const ItemKind& kind, int result);

//==============================================================================
// Which controls a screen enables in a state.
struct Enabling
{
    bool instrumentSide = false; // the instrument list, its RENAME and DELETE, both arrows
    bool computerSide = false;   // the computer list, its RENAME and DELETE
    bool instrumentHeaderBlack = false;
    bool capacityLines = false;
    bool refreshFileList = false; // the computer list is rebuilt (it depends on the sign-in)
};

Enabling enablingFor (const ItemKind& kind, bool connected, bool signedIn);

// The instrument RENAME, DELETE and import arrow after a selection message: true to enable,
// false to disable, -1 for a message that changes nothing.
int selectionEnables (const juce::String& message, bool connected);
} // namespace itemscreen
