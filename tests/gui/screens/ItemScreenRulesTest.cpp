// The decisions of the PROJECT and CHORDSET screens, one table per rule for both kinds: the checks
// of a rename and a delete, what each result of the instrument shows and records, the status line
// of the polls, and which controls are enabled.
#include "screens/ItemScreenRules.h"

#include <gtest/gtest.h>

using namespace itemscreen;

namespace
{
const ItemKind& P = ItemKind::project();
const ItemKind& C = ItemKind::chordset();

const char* kInvalid = " name cannot contain double-byte characters and the following characters "
                       "(./\\?*:\"<> | ~).";

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

void expectVerdict (const Verdict& v, Verdict::eAction action, const juce::String& message,
                    int code, const juce::StringArray& strings)
{
    EXPECT_EQ (v.action, action);
    if (action != Verdict::kRefuse)
        return;
    EXPECT_EQ (v.message, message);
    EXPECT_EQ (v.code, code);
    EXPECT_EQ (v.strings, strings);
}
} // namespace

TEST (ItemScreenRules, RenameChecksRunInOrderWithTheirMessagesAndCodes)
{
    struct Case
    {
        const char* what;
        const ItemKind* kind;
        juce::String typed;
        bool connected, inUse, stillThere, exists;
        Verdict::eAction action;
        juce::String message;
        int code;
        juce::StringArray strings;
    };
    const auto go = Verdict::kGoAhead;
    const auto no = Verdict::kRefuse;
    const auto close = Verdict::kCloseOnly;
    const Case cases[] = {
        {"13 characters, also invalid",
         &P,
         "ABCDEFGHIJK~M",
         true,
         false,
         true,
         false,
         no,
         "Please name project within 12 characters.",
         1,
         {"ABCDEFGHIJK~M"}},
        {"12 characters", &P, "ABCDEFGHIJKL", true, false, true, false, go, {}, 0, {}},
        {"empty",
         &P,
         "",
         true,
         false,
         true,
         false,
         no,
         "Please name project with at least one character.",
         2,
         {""}},
        {"a full stop",
         &P,
         "a.b",
         true,
         false,
         true,
         false,
         no,
         juce::String ("A project") + kInvalid,
         3,
         {"a.b"}},
        {"a tilde",
         &P,
         "a~b",
         true,
         false,
         true,
         false,
         no,
         juce::String ("A project") + kInvalid,
         3,
         {"a~b"}},
        {"12 code points with a two-byte letter",
         &P,
         utf8 ("ABCDEFGHIJK\xc3\xa9"),
         true,
         false,
         true,
         false,
         no,
         juce::String ("A project") + kInvalid,
         3,
         {utf8 ("ABCDEFGHIJK\xc3\xa9")}},
        {"the same name", &P, "Song", false, true, false, true, close, {}, 0, {}},
        {"not connected",
         &P,
         "New",
         false,
         true,
         false,
         true,
         no,
         "Could not rename this project. Morlaine is not connected.",
         6,
         {}},
        {"in use",
         &P,
         "New",
         true,
         true,
         false,
         true,
         no,
         "Could not rename this project. The project is being used by Morlaine.",
         5,
         {}},
        {"no longer there",
         &P,
         "New",
         true,
         false,
         false,
         true,
         no,
         "Could not rename this project. The project does not exist.",
         7,
         {"Song"}},
        {"duplicate",
         &P,
         "New",
         true,
         false,
         true,
         true,
         no,
         "Could not rename this project. A project with the same name already exists.",
         4,
         {"New"}},
        {"all well", &P, "New", true, false, true, false, go, {}, 0, {}},

        {"16 characters",
         &C,
         "ABCDEFGHIJKLMNOP",
         true,
         false,
         true,
         false,
         no,
         "Please name chordSet within 15 characters.",
         1,
         {"ABCDEFGHIJKLMNOP"}},
        {"15 characters", &C, "ABCDEFGHIJKLMNO", true, false, true, false, go, {}, 0, {}},
        {"empty",
         &C,
         "",
         true,
         false,
         true,
         false,
         no,
         "Please name chordSet with at least one character.",
         2,
         {""}},
        {"a full stop",
         &C,
         "a.b",
         true,
         false,
         true,
         false,
         no,
         juce::String ("A chordSet") + kInvalid,
         3,
         {"a.b"}},
        {"the same name", &C, "Song", false, false, false, true, close, {}, 0, {}},
        {"not connected",
         &C,
         "New",
         false,
         false,
         false,
         true,
         no,
         "Could not rename this chordSet. Morlaine is not connected.",
         5,
         {}},
        {"in use means nothing", &C, "New", true, true, true, false, go, {}, 0, {}},
        {"no longer there",
         &C,
         "New",
         true,
         false,
         false,
         true,
         no,
         "Could not rename this chordSet. The chordSet does not exist.",
         6,
         {"Song"}},
        {"duplicate",
         &C,
         "New",
         true,
         false,
         true,
         true,
         no,
         "Could not rename this chordSet. A chordSet with the same name already exists.",
         4,
         {"New"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->titleNoun) + ": " + c.what);
        InstrumentRenameFacts facts{c.typed, "Song", c.connected, c.inUse, c.stillThere, c.exists};
        expectVerdict (checkInstrumentRename (*c.kind, facts), c.action, c.message, c.code,
                       c.strings);

        // A file's rename stops after the name checks.
        const auto fileVerdict = checkNewName (*c.kind, c.typed, "Song");
        if (c.action == Verdict::kRefuse && c.code <= 3)
            expectVerdict (fileVerdict, c.action, c.message, c.code, c.strings);
        else if (c.typed != "Song")
            EXPECT_EQ (fileVerdict.action, Verdict::kGoAhead);
    }
}

TEST (ItemScreenRules, DeleteChecksRunInOrderWithTheirMessagesAndCodes)
{
    struct Case
    {
        const ItemKind* kind;
        bool connected, inUse, stillThere;
        Verdict::eAction action;
        juce::String message;
        int code;
        juce::StringArray strings;
    };
    const auto no = Verdict::kRefuse;
    const Case cases[] = {
        {&P,
         false,
         true,
         false,
         no,
         "Could not delete this project. Morlaine is not connected.",
         2,
         {}},
        {&P,
         true,
         true,
         false,
         no,
         "Could not delete this project. The project is being used by Morlaine.",
         1,
         {}},
        {&P,
         true,
         false,
         false,
         no,
         "Could not delete this project. The project does not exist.",
         3,
         {}},
        {&P, true, false, true, Verdict::kGoAhead, {}, 0, {}},
        {&C,
         false,
         false,
         false,
         no,
         "Could not delete this chordSet. Morlaine is not connected.",
         1,
         {}},
        {&C, true, true, true, Verdict::kGoAhead, {}, 0, {}},
        {&C,
         true,
         false,
         false,
         no,
         "Could not delete this chordSet. The chordSet does not exist.",
         2,
         {"Song"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->titleNoun) + " " + juce::String ((int)c.connected) +
                      juce::String ((int)c.inUse) + juce::String ((int)c.stillThere));
        expectVerdict (
            checkInstrumentDelete (*c.kind, {"Song", c.connected, c.inUse, c.stillThere}), c.action,
            c.message, c.code, c.strings);
    }
}

TEST (ItemScreenRules, FileAndExportRefusalsAndDialogTexts)
{
    expectVerdict (fileRenameFailed (P), Verdict::kRefuse,
                   "Could not rename this project. The file is open in another program.", 4, {});
    expectVerdict (fileDeleteFailed (C), Verdict::kRefuse,
                   "Could not delete this chordSet. The file is open in another program.", 1, {});
    expectVerdict (exportNameExists (P, "Song"), Verdict::kRefuse,
                   "Could not load this project. A project with the same name already exists.", 1,
                   {"Song"});
    expectVerdict (exportNameExists (C, "Pop"), Verdict::kRefuse,
                   "Could not load this chordSet. A chordSet with the same name already exists.", 1,
                   {"Pop"});

    EXPECT_EQ (counterText (P, "Hello"), "(5/12)");
    EXPECT_EQ (counterText (C, utf8 ("Caf\xc3\xa9")), "(4/15)"); // a code point, not a byte
    EXPECT_EQ (counterText (C, "ABCDEFGHIJKLMNOP"), "(16/15)");
    EXPECT_EQ (deleteQuestion (P, "Song"), "Deleting project Song. Are you sure?");
    EXPECT_EQ (deleteQuestion (C, "Pop"), "Deleting chordSet Pop. Are you sure?");
    EXPECT_EQ (P.title ("Rename"), "Rename Project");
    EXPECT_EQ (C.title ("Delete"), "Delete Chordset");
}

TEST (ItemScreenRules, EveryResultOfEveryRequestHasItsBoxEventAndValue)
{
    using Op = eOperation;
    struct Case
    {
        const ItemKind* kind;
        Op op;
        int result;
        const char* title; // nullptr: no box
        juce::String message;
        int event;
        int code; // -1: no event
        bool withValue;
        bool refresh;
    };
    const auto comm = [] (int r) { return communicationError (r); };
    const juce::String busy = "Morlaine is busy.";
    const juce::String roomP = "Cannot load the project. Not enough space on Morlaine.";
    const juce::String roomC = "Cannot load the chordSet. Not enough space on Morlaine.";
    const Case cases[] = {
        {&P, Op::kDelete, 174, nullptr, {}, 203, 0, false, false},
        {&P, Op::kDelete, 2005, "Delete Project", busy, 203, 4, false, false},
        {&P, Op::kDelete, 2001, "Delete Project", comm (2001), 203, 5, true, false},
        {&P, Op::kDelete, 176, "Delete Project", comm (176), 203, 5, true, false},
        {&P, Op::kRename, 174, nullptr, {}, 204, 0, false, false},
        {&P, Op::kRename, 2005, "Rename Project", busy, 204, 8, false, false},
        {&P, Op::kRename, 2001, "Rename Project", comm (2001), 204, 9, true, false},
        {&P, Op::kRename, 177, "Rename Project", comm (177), 204, 9, true, false},
        {&P, Op::kImport, 174, nullptr, {}, 208, 0, false, true},
        {&P, Op::kImport, 2005, "", busy, 208, 1, false, false},
        {&P, Op::kImport, 2001, "", comm (2001), 208, 2, true, false},
        {&P, Op::kImport, 176, "", comm (176), 208, 2, true, false},
        {&P, Op::kQueryExport, 174, nullptr, {}, 209, -1, false, false},
        {&P, Op::kQueryExport, 2005, "", busy, 209, 2, false, false},
        {&P, Op::kQueryExport, 2001, "", roomP, 209, 4, false, false},
        {&P, Op::kQueryExport, 176, "", comm (176), 209, 3, true, false},
        {&P, Op::kExport, 174, nullptr, {}, 209, 0, false, false},
        {&P, Op::kExport, 2005, "", comm (2005), 209, 3, true, false},
        {&P, Op::kExport, 2001, "", comm (2001), 209, 3, true, false},
        {&P, Op::kExport, 176, "", comm (176), 209, 3, true, false},

        {&C, Op::kDelete, 174, nullptr, {}, 210, 0, false, false},
        {&C, Op::kDelete, 2005, "Delete Chordset", busy, 210, 3, false, false},
        {&C, Op::kDelete, 2001, "Delete Chordset", comm (2001), 210, 4, true, false},
        {&C, Op::kDelete, 176, "Delete Chordset", comm (176), 210, 4, true, false},
        {&C, Op::kRename, 174, nullptr, {}, 211, 0, false, false},
        {&C, Op::kRename, 2005, "Rename Chordset", busy, 211, 7, false, false},
        {&C, Op::kRename, 2001, "Rename Chordset", comm (2001), 211, 8, true, false},
        {&C, Op::kRename, 176, "Rename Chordset", comm (176), 211, 8, true, false},
        {&C, Op::kImport, 174, nullptr, {}, 215, 0, false, true},
        {&C, Op::kImport, 2005, "", busy, 215, 1, false, false},
        {&C, Op::kImport, 2001, "", comm (2001), 215, 2, true, false},
        {&C, Op::kImport, 2004, "", comm (2004), 215, 2, true, false},
        {&C, Op::kQueryExport, 174, nullptr, {}, 216, -1, false, false},
        {&C, Op::kQueryExport, 2005, "", busy, 216, 2, false, false},
        {&C, Op::kQueryExport, 2001, "", roomC, 216, 4, false, false},
        {&C, Op::kQueryExport, 176, "", comm (176), 216, 3, true, false},
        {&C, Op::kExport, 174, nullptr, {}, 216, 0, false, false},
        {&C, Op::kExport, 2005, "", comm (2005), 216, 3, true, false},
        {&C, Op::kExport, 2001, "", comm (2001), 216, 3, true, false},
        {&C, Op::kExport, 176, "", comm (176), 216, 3, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->titleNoun) + " operation " + juce::String ((int)c.op) +
                      " result " + juce::String (c.result));
        const auto r = reactionTo (*c.kind, c.op, c.result);
        EXPECT_EQ (r.showBox, c.title != nullptr);
        if (c.title != nullptr)
        {
            EXPECT_EQ (r.title, c.title);
            EXPECT_EQ (r.message, c.message);
        }
        EXPECT_EQ ((int)eventOf (*c.kind, c.op), c.event);
        EXPECT_EQ (r.eventCode, c.code);
        EXPECT_EQ (r.values,
                   c.withValue ? juce::Array<short> ((short)c.result) : juce::Array<short>());
        EXPECT_EQ (r.refreshFileList, c.refresh);
    }
}

TEST (ItemScreenRules, PollResultsGoToTheStatusLine)
{
    EXPECT_EQ (infoStatusText (P, 174), "");
    EXPECT_EQ (infoStatusText (P, 2005), "Get Project Info | Morlaine is busy.");
    EXPECT_EQ (infoStatusText (P, 176), "Get Project Info | Communication Error (0176)");
    EXPECT_EQ (infoStatusText (C, 2005), "Get Chordset Info | Morlaine is busy.");
    EXPECT_EQ (infoStatusText (C, 2001), "Get Chordset Info | Communication Error (2001)");
}

TEST (ItemScreenRules, EnablingFollowsConnectionAndSignInPerKind)
{
    struct Case
    {
        const ItemKind* kind;
        bool connected, signedIn;
        bool instrument, computer, refresh;
    };
    const Case cases[] = {
        {&P, false, false, false, false, true}, {&P, true, false, false, false, true},
        {&P, false, true, false, true, true},   {&P, true, true, true, true, true},
        {&C, false, false, false, true, false}, {&C, true, false, true, true, false},
        {&C, false, true, false, true, false},  {&C, true, true, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->titleNoun) + " connected " +
                      juce::String ((int)c.connected) + " signed in " +
                      juce::String ((int)c.signedIn));
        const auto e = enablingFor (*c.kind, c.connected, c.signedIn);
        EXPECT_EQ (e.instrumentSide, c.instrument);
        EXPECT_EQ (e.instrumentHeaderBlack, c.instrument);
        EXPECT_EQ (e.capacityLines, c.instrument);
        EXPECT_EQ (e.computerSide, c.computer);
        EXPECT_EQ (e.refreshFileList, c.refresh);
    }

    EXPECT_EQ (selectionEnables ("InvalidRowsChange", true), 0);
    EXPECT_EQ (selectionEnables ("InvalidRowsChange", false), 0);
    EXPECT_EQ (selectionEnables ("ValidRowsChange", true), 1);
    EXPECT_EQ (selectionEnables ("ValidRowsChange", false), -1);
    EXPECT_EQ (selectionEnables ("FlashingMessage", true), -1);
}
