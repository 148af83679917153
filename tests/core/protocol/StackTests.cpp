// The protocol through the real transport, the simulated device layer and the instrument
// simulator: payloads byte for byte, the reply tables, whole transfers with their files, cancel,
// unplug, the device log, the pattern render and the pattern send.
#include "StackTestTools.h"

#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/PatternDataManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "usagelog/SaveLogThread.h"

#include <juce_audio_basics/juce_audio_basics.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock b;
    // A file that cannot be read leaves the block empty, which then fails the comparison with the
    // expected content.
    f.loadFileAsData (b);
    return b;
}

juce::MemoryBlock joined (const std::vector<juce::MemoryBlock>& blocks)
{
    juce::MemoryBlock all;
    for (auto& b : blocks)
        all.append (b.getData(), b.getSize());
    return all;
}

// Writes one first block and the given number of following blocks, with seeds 77, 78 and so on, so
// that each block has its own content. brokenBlock counts following blocks from 1; the default of
// -1 matches none.
juce::File writeProjectFile (const juce::File& folder, const juce::String& name, int following,
                             int brokenBlock = -1)
{
    auto file = folder.getChildFile (name + ".prj");
    juce::MemoryBlock content (
        instrument::InstrumentSimulator::makeFirstBlock (name, following, 77));
    for (int k = 1; k <= following; ++k)
    {
        auto b = instrument::InstrumentSimulator::makeFollowingBlock (77 + k);
        // Spoils the first byte of the block's tag and keeps its length, so the reader has to
        // notice the content and not the size.
        if (k == brokenBlock)
            static_cast<juce::uint8*> (b.getData())[0] = 'x';
        content.append (b.getData(), b.getSize());
    }
    file.replaceWithData (content.getData(), content.getSize());
    return file;
}

juce::File writeMidiFile (const juce::File& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    auto file = folder.getChildFile ("drop.mid");
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

// Puts a regular file where a folder is expected, so that every write into that folder fails for
// real, also for a process that may ignore access rights; the folder comes back afterwards.
class FileInPlaceOfFolder
{
public:
    explicit FileInPlaceOfFolder (const juce::File& folder)
        : m_folder (folder), m_aside (folder.getSiblingFile (folder.getFileName() + ".aside"))
    {
        // The folder's parent may not exist yet in a fresh home: make it, or no file can stand in.
        m_folder.getParentDirectory().createDirectory();
        if (m_folder.isDirectory())
            m_moved = m_folder.moveFileTo (m_aside);
        else
            m_folder.deleteFile();
        m_folder.replaceWithText ("not a folder");
    }

    ~FileInPlaceOfFolder()
    {
        m_folder.deleteFile();
        if (m_moved)
            m_aside.moveFileTo (m_folder);
    }

private:
    juce::File m_folder, m_aside;
    bool m_moved = false;
};
} // namespace

//==============================================================================
TEST_F (StackTest, EveryRequestReachesTheInstrumentByteForByte)
{
    auto& sim = stack->sim;
    sim.addProject (3, "Song", 0);
    sim.addChordset (4, "Jazz");
    auto* e = stack->engine.get();
    PatternDataManager::getInstance()->m_importLength = 1;
    // The name is 40 characters long on purpose. The expected rename payload holds 32 times 4e and
    // a closing 00, which shows the cut to a field of 33 bytes.
    const auto name32 = juce::String::repeatedString ("N", 40);

    struct Case
    {
        std::function<void()> request;
        juce::String expected; // the first message the instrument received
    };
    // Expected texts are in the format of receivedHex(). Delete and rename send two bytes with the
    // id last, while an import sends the id first and then an action byte, 00 for the start. The
    // export query sends its number high byte first: 0x0123 becomes 0123.
    const Case cases[] = {
        {[&] { e->requestGetProjectInfo(); }, "00:"},
        {[&] { e->requestGetChordsetInfo(); }, "50:"},
        {[&] { e->requestGetPatternInfo(); }, "30:"},
        {[&] { e->requestGetVersionInfo(); }, "81:"},
        {[&] { e->requestImportLog(); }, "90:"},
        {[&] { e->requestDeleteProject (3); }, "01:0003"},
        {[&] { e->requestDeleteChordset (4); }, "51:0004"},
        {[&] { e->requestRenameProject (3, "Bass"); },
         "02:0003" + hexOf (HidSequenceManager::makeNameField ("Bass"))},
        {[&] { e->requestRenameChordset (4, name32); },
         "52:0004" + juce::String::repeatedString ("4e", 32) + "00"},
        {[&] { e->requestImportProjectData (3); }, "03:0300"},
        {[&] { e->requestImportChordsetData (4); }, "53:0400"},
        {[&] { e->requestQueryExportableProject (juce::File(), 0x0123); }, "04:0123"},
        {[&] { e->requestQueryExportableChordset (juce::File()); }, "54:0000"},
        {[&] { e->requestQueryExportablePattern (juce::File()); }, "32:00"},
        {[&] { e->requestImportPatternData(); }, "31:"},
    };

    // Four letters and 29 zero bytes make up the 33 bytes of the name field.
    EXPECT_EQ (hexOf (HidSequenceManager::makeNameField ("Bass")),
               "42617373" + juce::String::repeatedString ("00", 29));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // Empties the record so that index 0 is the first message of this case.
        sim.clearReceived();
        // The instrument refuses everything here: only the request itself matters.
        sim.editScript (
            [] (instrument::InstrumentSimulator::Script& s)
            {
                // Status 0 refuses the request, so that no transfer begins whose further messages
                // would run into the next case.
                for (int cmd : {0x01, 0x02, 0x51, 0x52, 0x03, 0x53, 0x04, 0x54, 0x32})
                    s.statuses[(std::uint8_t)cmd] = {0};
                s.renamePercentages.clear();
                s.deletePercentages.clear();
            });
        c.request();
        // The command to wait for comes from the first two characters of the expected text:
        // "52:0004..." gives 0x52.
        ASSERT_TRUE (sim.waitForReceived (
            juce::String ("0x" + c.expected.substring (0, 2)).getHexValue32(), 1, 3000));
        EXPECT_EQ (receivedHex (0), c.expected);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }, 3000));
        // Sixty milliseconds is longer than the 50 ms pacing, so the next request starts on a link
        // that has come to rest.
        pumpMessagesFor (60);
    }
}

//==============================================================================
TEST_F (StackTest, ProjectInformationRepliesFollowTheirTable)
{
    // Builds one 36-byte record: the id, the pattern count with its low byte first, and 33 bytes
    // of name. A count of 1024 is stored as 00 04. The buffer starts zeroed, which terminates the
    // name.
    auto record = [] (int id, int patterns, const char* name)
    {
        juce::MemoryBlock r (36, true);
        auto* d = static_cast<juce::uint8*> (r.getData());
        d[0] = (juce::uint8)id;
        d[1] = (juce::uint8) (patterns & 0xFF);
        d[2] = (juce::uint8) (patterns >> 8);
        std::memcpy (d + 3, name, strlen (name));
        return r;
    };
    // Puts a reply together as a count byte, the records and a trailer of four bytes, so n records
    // give 5 + 36n bytes: 5 for none, 41 for one, 77 for two. The count is passed separately from
    // the records so that a case can make them disagree.
    auto info =
        [&] (int count, std::vector<juce::MemoryBlock> records, std::initializer_list<int> trailer)
    {
        juce::MemoryBlock b (bytes ({count}));
        for (auto& r : records)
            b.append (r.getData(), r.getSize());
        auto t = bytes (trailer);
        b.append (t.getData(), t.getSize());
        return b;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock reply;
        juce::String expected;
    };
    // 1 + 65 * 36 + 4 is 2345, the right length for 65 records. The reply is therefore refused for
    // its count, with 176, and not for its length, with 175.
    juce::MemoryBlock count65 (2345, true);
    static_cast<juce::uint8*> (count65.getData())[0] = 65;

    // A single byte is a status: 2 means busy and gives 2005, another value gives 176. A length
    // that does not fit the count gives 175, and a value out of range gives 176. The order of the
    // cases matters, because "same again" reports false only when it follows the identical "count
    // 0" reply.
    const Case cases[] = {
        {"busy", bytes ({2}), "getProjectInfoResponsed(2005,false)"},
        {"other status", bytes ({7}), "getProjectInfoResponsed(176,false)"},
        {"41 bytes, count 2", info (2, {record (1, 1, "A")}, {0, 0, 0, 0}),
         "getProjectInfoResponsed(175,false)"},
        {"1025 patterns", info (2, {record (1, 1, "A"), record (2, 1025, "B")}, {0, 0, 0, 0}),
         "getProjectInfoResponsed(176,false)"},
        {"id 65", info (1, {record (65, 1, "A")}, {0, 0, 0, 0}),
         "getProjectInfoResponsed(176,false)"},
        {"count 65", count65, "getProjectInfoResponsed(176,false)"},
        {"count 0", info (0, {}, {5, 0x01, 0x02, 9}), "getProjectInfoResponsed(174,true)"},
        {"same again", info (0, {}, {5, 0x01, 0x02, 9}), "getProjectInfoResponsed(174,false)"},
        {"two projects",
         info (2, {record (1, 3, "Song2"), record (2, 1024, "song10")}, {4, 0x00, 0x10, 2}),
         "getProjectInfoResponsed(174,true)"},
    };

    auto* store = ProjectDataManager::getInstance();
    auto* list = ZarroProjectList::getInstance();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing for each case makes calls()[0] the answer to this request.
        listener.clear();
        stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                               { s.replies[0x00] = {c.reply}; });
        stack->engine->requestGetProjectInfo();
        ASSERT_TRUE (waitForCount ("getProjectInfoResponsed", 1));
        EXPECT_EQ (listener.calls()[0], c.expected);

        if (juce::String (c.what) == "count 0")
        {
            // The trailer 5, 01, 02, 9 is read as the remaining projects, the remaining patterns
            // with the high byte first (0x0102), and the current project. The record's own pattern
            // count has the opposite byte order.
            EXPECT_EQ (store->m_remainingProjects.load(), 5);
            EXPECT_EQ (store->m_remainingPatterns.load(), 0x0102);
            EXPECT_EQ (store->m_currentProjectId.load(), 9);
            EXPECT_EQ (list->getNumRows(), 0);
        }
    }

    // The last refill: rows in reverse reply order until sorted, the trailer applied.
    EXPECT_EQ (list->getNumRows(), 2);
    EXPECT_EQ (list->getNameOfRow (0), "song10");
    // The pattern count is checked on the same row as the name, so a record whose fields went to
    // different rows would fail. It also shows that 1024 is accepted where 1025 was refused.
    EXPECT_EQ (list->getCollector().getItem (0)->count, 1024);
    EXPECT_EQ (store->m_remainingPatterns.load(), 0x10);
    EXPECT_TRUE (store->isExistProjectName ("Song2"));
    // The name lookup is case-sensitive.
    EXPECT_FALSE (store->isExistProjectName ("song2"));

    // A bad reply leaves the list, oldData and the store as they were.
    const auto old = list->oldData;
    listener.clear();
    stack->sim.editScript (
        [&] (instrument::InstrumentSimulator::Script& s) {
            // Three bytes fit neither a status, which has one, nor a reply with its trailer, which
            // has at least five.
            s.replies[0x00] = {bytes ({1, 2, 3})};
        });
    stack->engine->requestGetProjectInfo();
    ASSERT_TRUE (waitForCall ("getProjectInfoResponsed(175,false)"));
    EXPECT_TRUE (list->oldData == old);
    EXPECT_EQ (list->getNumRows(), 2);

    // After the screen forgets the list, the same reply fills it again.
    list->clear();
    listener.clear();
    stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                           { s.replies[0x00] = {old}; });
    // The bytes are the same as in the last accepted reply, yet the flag is true: clearing the
    // list also dropped the data that new replies are compared with.
    stack->engine->requestGetProjectInfo();
    EXPECT_TRUE (waitForCall ("getProjectInfoResponsed(174,true)"));
}

TEST_F (StackTest, ChordsetInformationRepliesFollowTheirTable)
{
    stack->sim.addChordset (1, "Pop");
    stack->sim.addChordset (100, "Max");

    struct Case
    {
        // Without a value nothing is scripted and the simulator answers from the chordsets it
        // holds.
        std::optional<juce::MemoryBlock> reply;
        juce::String expected;
    };
    // The id 101 lies just above the highest accepted one, 100. The 20 zero bytes bring the reply
    // to a full length, so the refusal is 176 for the value and not 175 for the length.
    juce::MemoryBlock id101 (bytes ({1, 101}));
    id101.append (juce::MemoryBlock (20, true).getData(), 20);

    const Case cases[] = {
        {bytes ({1, 2, 3, 4}), "getChordsetInfoResponsed(175,false)"},
        {bytes ({2}), "getChordsetInfoResponsed(2005,false)"},
        {bytes ({0}), "getChordsetInfoResponsed(176,false)"},
        {id101, "getChordsetInfoResponsed(176,false)"},
        {std::nullopt, "getChordsetInfoResponsed(174,true)"}, // what the instrument holds
        {std::nullopt, "getChordsetInfoResponsed(174,false)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        listener.clear();
        // A scripted reply serves one request. The last two cases rely on this, since they need
        // the simulator's own answer: the first reports a change, and the second, with the same
        // content, does not.
        if (c.reply.has_value())
            stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                                   { s.replies[0x50] = {c.reply}; });
        stack->engine->requestGetChordsetInfo();
        ASSERT_TRUE (waitForCount ("getChordsetInfoResponsed", 1));
        EXPECT_EQ (listener.calls()[0], c.expected);
    }

    EXPECT_EQ (ChordsetDataManager::getInstance()->m_remainingChordsets.load(), 20);
    // Shows that id 100, the upper end of the range, was stored from the simulator's own reply.
    EXPECT_TRUE (ChordsetDataManager::getInstance()->isExistChordsetId (100));
}

TEST_F (StackTest, DeleteAndRenameStatusesFollowTheirTable)
{
    stack->sim.addProject (5, "Old", 0);
    stack->sim.addChordset (6, "Old");

    struct Case
    {
        unsigned char cmd;
        std::optional<juce::MemoryBlock> reply;
        juce::String expected;
    };
    // The scripted refusals come first and change nothing in the simulator. The cases without a
    // reply are then really carried out, with the renames before the deletes, because a deleted
    // entry could no longer be renamed. Status 0 gives 177, 2 gives 2005, other values 176, and a
    // reply of three bytes 175.
    const Case cases[] = {
        {0x01, bytes ({0}), "deleteProjectResponsed(177)"},
        {0x01, bytes ({2}), "deleteProjectResponsed(2005)"},
        {0x01, bytes ({9}), "deleteProjectResponsed(176)"},
        {0x01, bytes ({3, 0, 0}), "deleteProjectResponsed(175)"},
        {0x02, bytes ({2}), "renameProjectResponsed(2005)"},
        {0x52, bytes ({0}), "renameChordsetResponsed(177)"},
        {0x51, bytes ({4}), "deleteChordsetResponsed(176)"},
        {0x02, std::nullopt, "renameProjectResponsed(174)"},
        {0x52, std::nullopt, "renameChordsetResponsed(174)"},
        {0x01, std::nullopt, "deleteProjectResponsed(174)"},
        {0x51, std::nullopt, "deleteChordsetResponsed(174)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        listener.clear();
        if (c.reply.has_value())
            stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                                   { s.replies[c.cmd] = {c.reply}; });

        switch (c.cmd)
        {
        case 0x01:
            stack->engine->requestDeleteProject (5);
            break;
        case 0x02:
            stack->engine->requestRenameProject (5, "New");
            break;
        case 0x51:
            stack->engine->requestDeleteChordset (6);
            break;
        case 0x52:
            stack->engine->requestRenameChordset (6, "Fresh");
            break;
        }

        ASSERT_TRUE (waitForCall (c.expected));
        EXPECT_TRUE (stack->engine->m_isFinished.load());
        // The link may become free only after the report, so the next request waits for it.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
    }

    // The final deletes took effect in the instrument, not just in the report.
    EXPECT_FALSE (stack->sim.getProject (5).has_value());
    EXPECT_FALSE (stack->sim.getChordset (6).has_value());
}

//==============================================================================
TEST_F (StackTest, AWholeProjectImportIsStoredAsTheInstrumentSentIt)
{
    // Three following blocks make a transfer of four blocks in total.
    stack->sim.addProject (7, "Demo", 3);
    stack->engine->requestImportProjectData (7);
    ASSERT_TRUE (waitForCall ("importProjectDataResponsed(174)"));

    const auto files = dataFiles ("Demo_*.prj");
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (fileBytes (files[0]) == joined (stack->sim.getProject (7)->blocks));
    // The name contains the date and time of the import, so only its length is compared with a
    // sample.
    EXPECT_EQ (files[0].getFileName().length(), juce::String ("Demo_20250303_140509.prj").length());
    EXPECT_TRUE (stack->engine->m_isFinished.load());
    // The start report is checked in the message thread's own list, because merely having been
    // recorded would not show which thread it came on.
    EXPECT_TRUE (listener.messageThreadCalls().contains ("importProjectDataRequestStarted()"));

    juce::StringArray acks;
    for (int i = 0; i < 5; ++i)
        acks.add (receivedHex (i));
    // The first message starts the import of project 7 with action 00. Then each of the four
    // blocks is acknowledged with action 01, which makes five messages.
    EXPECT_EQ (acks.joinIntoString (" "), "03:0700 03:0701 03:0701 03:0701 03:0701");
    EXPECT_EQ (listener.count ("importProjectDataResponsed"), 1);
}

TEST_F (StackTest, BadBlocksAbortTheImportWithOneFailureAndNoFile)
{
    // One byte short but with the correct tag, so the length is all that is wrong with it.
    juce::MemoryBlock shortBlock (4095, true);
    static_cast<juce::uint8*> (shortBlock.getData())[0] = 's';
    static_cast<juce::uint8*> (shortBlock.getData())[1] = 'e';
    auto wrongTag = instrument::InstrumentSimulator::makeFirstBlock ("X", 0, 1);
    static_cast<juce::uint8*> (wrongTag.getData())[1] = 0x48;

    struct Case
    {
        const char* what;
        int index;
        juce::MemoryBlock block;
        int abortAnswer;
    };
    // The index is the position of the replaced block, where 0 is the first block. abortAnswer is
    // the simulator's reply to the abort; the reported result must be 176 whether it is accepted
    // or refused.
    const Case cases[] = {
        {"short following block", 2, shortBlock, 1},
        {"short following block, abort refused", 2, shortBlock, 0},
        {"first block that is no project", 0, wrongTag, 1},
        {"a following block first", 0, instrument::InstrumentSimulator::makeFollowingBlock (2), 1},
        {"a longer block", 1, juce::MemoryBlock (4097, true), 1},
    };

    stack->sim.addProject (2, "Demo", 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.clear();
        stack->sim.clearReceived();
        stack->sim.editScript (
            [&] (instrument::InstrumentSimulator::Script& s)
            {
                // The script keeps its replaced blocks from one case to the next, so the previous
                // one has to be removed.
                s.importBlocks.clear();
                s.importBlocks[c.index] = c.block;
                s.abortAnswer = c.abortAnswer;
            });
        stack->engine->requestImportProjectData (2);
        ASSERT_TRUE (waitForCall ("importProjectDataResponsed(176)"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
        // The extra time would let a second report arrive, which the count below would then catch.
        pumpMessagesFor (150);

        EXPECT_EQ (listener.count ("importProjectDataResponsed"), 1);
        // Message 0 is the start, and each good block before the bad one adds one acknowledgement.
        // With the bad block at index 2 the messages are 0200, 0201, 0201 and then the abort 0202
        // at index 3.
        EXPECT_EQ (receivedHex (c.index + 1), "03:0202");
        EXPECT_TRUE (dataFiles ("*.prj").isEmpty());
        EXPECT_TRUE (stack->engine->m_isFinished.load());
    }
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.importBlocks.clear(); });
}

TEST_F (StackTest, ACancelledImportStoresNothingAndReportsAFailureWhateverTheAbortAnswer)
{
    stack->sim.addProject (9, "Long", 6);

    for (int abortAnswer : {1, 0})
    {
        SCOPED_TRACE (abortAnswer);
        listener.clear();
        stack->sim.clearReceived();
        stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                               { s.abortAnswer = abortAnswer; });
        // Slow the instrument down so that the cancel lands in the middle.
        auto knobs = stack->frame.getKnobs();
        // getKnobs() gave a copy, so the change takes effect with setKnobs().
        knobs.replyDelayMs = 20;
        stack->frame.setKnobs (knobs);

        stack->engine->requestImportProjectData (9);
        ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
        // The third message is the start plus two acknowledgements, so two of the seven blocks
        // have arrived when the cancel is requested.
        ASSERT_TRUE (stack->sim.waitForReceived (0x03, 3, 3000));
        stack->engine->requestCancel();
        ASSERT_TRUE (waitForCall ("importProjectDataResponsed(177)"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));

        // The record is copied, because the simulator keeps its own on another path. The abort has
        // to be the last message and has to occur exactly once.
        const auto received = stack->sim.getReceived();
        EXPECT_EQ (hexOf (received.back().payload), "0902");
        int aborts = 0;
        for (auto& m : received)
            aborts += hexOf (m.payload) == "0902" ? 1 : 0;
        EXPECT_EQ (aborts, 1);
        EXPECT_TRUE (dataFiles ("*.prj").isEmpty());
        EXPECT_EQ (listener.count ("importProjectDataResponsed"), 1);

        // Takes the delay back, so that the next round and the final import start from normal
        // speed.
        knobs.replyDelayMs = 0;
        stack->frame.setKnobs (knobs);
    }

    // The cancel flag went with the transfer: a new import works.
    listener.clear();
    // A cancel flag left over from the rounds above would end this import as well.
    stack->engine->requestImportProjectData (9);
    EXPECT_TRUE (waitForCall ("importProjectDataResponsed(174)"));
}

TEST_F (StackTest, AChordsetImportIsStoredOnlyWhenWholeAndFinished)
{
    stack->sim.addChordset (12, "Chords");
    stack->engine->requestImportChordsetData (12);
    ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(174)"));
    EXPECT_TRUE (listener.messageThreadCalls().contains ("importChordsetDataRequestStarted()"));
    auto files = dataFiles ("Chords_*.chs");
    ASSERT_EQ (files.size(), 1);
    // A chordset consists of a single block, so the file equals that block.
    EXPECT_TRUE (fileBytes (files[0]) == stack->sim.getChordset (12)->block);
    // Deleted so that the later checks for an empty folder speak about the failed imports alone.
    files[0].deleteFile();

    // A following block instead of the chordset block: abort, one 176, nothing stored.
    listener.clear();
    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& s)
        { s.chordsetImportBlocks[0] = instrument::InstrumentSimulator::makeFollowingBlock (3); });
    stack->engine->requestImportChordsetData (12);
    ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(176)"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
    pumpMessagesFor (100);
    EXPECT_EQ (listener.count ("importChordsetDataResponsed"), 1);
    EXPECT_TRUE (dataFiles ("*.chs").isEmpty());

    // The instrument refuses at the end: nothing moved.
    listener.clear();
    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& s)
        {
            // The wrong block from the step before has to go, or the import would fail with 176
            // before reaching the status at the end.
            s.chordsetImportBlocks.clear();
            s.statuses[0x53] = {0};
        });
    stack->engine->requestImportChordsetData (12);
    ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(177)"));
    EXPECT_TRUE (dataFiles ("*.chs").isEmpty());
}

//==============================================================================
TEST_F (StackTest, AWholeProjectExportReachesTheInstrumentUnchanged)
{
    const auto file = writeProjectFile (dataFolder->get(), "Out", 2);
    // A query that is accepted leads straight into the transfer, so this one request covers the
    // whole export.
    stack->engine->requestQueryExportableProject (file, 2);
    ASSERT_TRUE (waitForCall ("exportProjectDataResponsed(174)"));

    EXPECT_TRUE (listener.messageThreadCalls().contains ("exportProjectDataRequestStarted()"));
    // An accepted query is not reported by itself; the listener hears about the query when it
    // fails.
    EXPECT_EQ (listener.count ("queryExportProjectResponsed"), 0);
    const auto stored = stack->sim.getProjects();
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].name, "Out");
    // Compares the stored blocks with the file itself, which covers their order as well as their
    // content.
    EXPECT_TRUE (joined (stored[0].blocks) == fileBytes (file));

    juce::StringArray kinds;
    for (auto& m : stack->sim.getReceived())
        kinds.add (juce::String::toHexString ((int)m.command) + "/" +
                   juce::String ((int)m.payload.getSize()));
    // Each entry is the command in hex and the payload size: the two-byte query, three blocks of
    // 4096 bytes and a closing message of one byte. That closing byte is 00 for a normal end,
    // where an abort sends 01.
    EXPECT_EQ (kinds.joinIntoString (" "), "4/2 5/4096 5/4096 5/4096 5/1");
    EXPECT_EQ (hexOf (stack->sim.getReceived().back().payload), "00");
}

TEST_F (StackTest, ExportQueryAnswersFollowTheirTable)
{
    const auto file = writeProjectFile (dataFolder->get(), "Out", 0);
    const std::pair<int, juce::String> cases[] = {
        {0, "queryExportProjectResponsed(2001)"},
        {2, "queryExportProjectResponsed(2005)"},
        {5, "queryExportProjectResponsed(176)"},
    };
    for (const auto& [status, expected] : cases)
    {
        SCOPED_TRACE (expected);
        listener.clear();
        stack->sim.editScript ([s = status] (instrument::InstrumentSimulator::Script& sc)
                               { sc.statuses[0x04] = {s}; });
        stack->engine->requestQueryExportableProject (file, 0);
        ASSERT_TRUE (waitForCall (expected));
    }

    listener.clear();
    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& sc) {
            sc.replies[0x04] = {bytes ({1, 1})};
        });
    stack->engine->requestQueryExportableProject (file, 0);
    ASSERT_TRUE (waitForCall ("queryExportProjectResponsed(175)"));

}

TEST_F (StackTest, AnExportWhoseFileIsNoLongerAnItemSendsNothingAndEndsInOneFailure)
{
    // The query is answered, then the file no longer reads as an item (changed on disk since it
    // was listed): nothing of it is sent, the file error is reported, and the export's own
    // result tells the user, once.
    struct Case
    {
        const char* fileError;
        const char* result;
        int blockCommand;
        std::function<void (juce::File)> request;
    };
    const Case cases[] = {
        {"readProjectFileErrorOccurred()", "exportProjectDataResponsed", 0x05,
         [this] (juce::File f) { stack->engine->requestQueryExportableProject (f, 0); }},
        {"readChordsetFileErrorOccurred()", "exportChordsetDataResponsed", 0x55,
         [this] (juce::File f) { stack->engine->requestQueryExportableChordset (f); }},
    };
    auto bogus = dataFolder->get().getChildFile ("bogus.bin");
    bogus.replaceWithText ("not an item");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        listener.clear();
        stack->sim.clearReceived();
        c.request (bogus);
        ASSERT_TRUE (waitForCall (c.fileError));
        ASSERT_TRUE (waitForCount (c.result, 1));
        pumpMessagesFor (150);
        EXPECT_TRUE (listener.has (juce::String (c.result) + "(176)"));
        EXPECT_EQ (listener.count (c.result), 1);
        EXPECT_EQ (stack->sim.countReceived (c.blockCommand), 0);
    }
}

TEST_F (StackTest, AnExportWithABrokenBlockIsAbortedAndEndsAsAFailure)
{
    for (int abortAnswer : {1, 0})
    {
        SCOPED_TRACE (abortAnswer);
        listener.clear();
        stack->sim.clearReceived();
        stack->sim.editScript ([&] (instrument::InstrumentSimulator::Script& s)
                               { s.abortAnswer = abortAnswer; });
        // The second of three following blocks is broken. The file has the same name in both
        // rounds and is written anew each time.
        const auto file = writeProjectFile (dataFolder->get(), "Broken", 3, 2);
        stack->engine->requestQueryExportableProject (file, 3);
        ASSERT_TRUE (waitForCount ("exportProjectDataResponsed", 1));
        EXPECT_TRUE (listener.has ("readProjectFileErrorOccurred()"));
        // Takes the record from the first export report to its end. Equality with a single call
        // shows the right code and also that nothing was reported after it.
        EXPECT_EQ (listener.calls().joinIntoString (" ").fromFirstOccurrenceOf (
                       "exportProjectDataResponsed", true, false),
                   abortAnswer == 1 ? "exportProjectDataResponsed(176)"
                                    : "exportProjectDataResponsed(177)");
        // The last message carries 01, the abort, and not the 00 of a normal end.
        EXPECT_EQ (hexOf (stack->sim.getReceived().back().payload), "01");
        EXPECT_EQ (stack->sim.countReceived (0x05), 3); // first block, block 1, abort
    }
    EXPECT_TRUE (stack->sim.getProjects().empty());
}

TEST_F (StackTest, ACancelledExportIsAbortedAndNeverReportedAsSuccess)
{
    const auto file = writeProjectFile (dataFolder->get(), "Many", 8);
    auto knobs = stack->frame.getKnobs();
    // With 20 ms for each reply, the nine blocks take long enough for the cancel to arrive during
    // the transfer.
    knobs.replyDelayMs = 20;
    stack->frame.setKnobs (knobs);

    stack->engine->requestQueryExportableProject (file, 8);
    ASSERT_TRUE (waitForCall ("exportProjectDataRequestStarted()"));
    ASSERT_TRUE (stack->sim.waitForReceived (0x05, 2, 3000));
    stack->engine->requestCancel();
    ASSERT_TRUE (waitForCount ("exportProjectDataResponsed", 1));
    EXPECT_TRUE (listener.has ("exportProjectDataResponsed(177)"));
    EXPECT_EQ (hexOf (stack->sim.getReceived().back().payload), "01");
    EXPECT_TRUE (stack->sim.getProjects().empty());
    // A complete export would need nine blocks and the end message, ten in all; fewer means that
    // the transfer stopped early.
    EXPECT_LT (stack->sim.countReceived (0x05), 10);
}

TEST_F (StackTest, AChordsetExportSendsItsBlockAndTheEnd)
{
    auto file = dataFolder->get().getChildFile ("Set.chs");
    const auto block = instrument::InstrumentSimulator::makeFirstBlock ("Set", 0, 9);
    file.replaceWithData (block.getData(), block.getSize());

    stack->engine->requestQueryExportableChordset (file);
    ASSERT_TRUE (waitForCall ("exportChordsetDataResponsed(174)"));
    EXPECT_TRUE (listener.messageThreadCalls().contains ("exportChordsetDataRequestStarted()"));
    ASSERT_EQ (stack->sim.getChordsets().size(), 1u);
    // The chordset arrives as the one block that was in the file, byte for byte.
    EXPECT_TRUE (stack->sim.getChordsets()[0].block == block);

    listener.clear();
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.statuses[0x55] = {0}; });
    // The query is accepted as before, but the data command 0x55 now answers 0, which turns the
    // whole export into 177.
    stack->engine->requestQueryExportableChordset (file);
    EXPECT_TRUE (waitForCall ("exportChordsetDataResponsed(177)"));
}

//==============================================================================
TEST_F (StackTest, UnpluggingInTheMiddleOfAnImportEndsItWithoutAReply)
{
    // Five following blocks make six in total, so unplugging after three leaves the transfer
    // clearly unfinished.
    stack->sim.addProject (4, "Demo", 5);
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.unplugAfterImportBlocks = 3; });
    stack->engine->requestImportProjectData (4);
    ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
    ASSERT_TRUE (waitForCall ("connectionChanged()", 5000));

    EXPECT_FALSE (stack->engine->m_isConnected.load());
    // The loss of the connection must also finish the operation and free the link, or no request
    // could follow after the instrument is plugged in again.
    EXPECT_TRUE (stack->engine->m_isFinished.load());
    EXPECT_TRUE (stack->isLinkFree());
    // Gives a late success report the time to appear before the checks below.
    pumpMessagesFor (300);
    EXPECT_EQ (listener.count ("importProjectDataResponsed(174)"), 0);
    EXPECT_TRUE (dataFiles ("*.prj").isEmpty());
}

TEST_F (StackTest, UnpluggingInTheMiddleOfAnExportEndsIt)
{
    const auto file = writeProjectFile (dataFolder->get(), "Out", 4);
    // Two of the five blocks get through before the device disappears.
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.unplugAfterExportBlocks = 2; });
    stack->engine->requestQueryExportableProject (file, 4);
    ASSERT_TRUE (waitForCall ("connectionChanged()", 5000));
    EXPECT_TRUE (stack->engine->m_isFinished.load());
    EXPECT_TRUE (stack->isLinkFree());
    pumpMessagesFor (200);
    // The check excludes a report of success; it leaves open whether a failure is reported.
    EXPECT_EQ (listener.count ("exportProjectDataResponsed(174)"), 0);
}

//==============================================================================
TEST_F (StackTest, TheDeviceLogBecomesUsageLinesAndTheVersionIsRead)
{
    // The queue is shared by the whole process, so it is emptied before the sizes are compared and
    // again once the log checks are done.
    SaveLogThread::clearQueue();
    // Three records, and true makes the simulator empty its log after it has been read.
    stack->sim.setDeviceLog (instrument::InstrumentSimulator::makeDeviceLog (3), true);
    stack->engine->requestImportLog();
    ASSERT_TRUE (pumpMessagesUntil ([] { return SaveLogThread::getQueueSize() == 3; }, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));

    // The firmware emptied its log: the next read adds nothing.
    stack->engine->requestImportLog();
    // The received messages are not cleared in this test, so the wait counts from its start: this
    // is the second log request, and the one with the wrong length is the fourth.
    ASSERT_TRUE (stack->sim.waitForReceived (0x90, 2, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
    pumpMessagesFor (100);
    EXPECT_EQ (SaveLogThread::getQueueSize(), 3u);

    // A firmware that keeps its log sends the same records again: they are queued again.
    stack->sim.setDeviceLog (instrument::InstrumentSimulator::makeDeviceLog (2), false);
    stack->engine->requestImportLog();
    // Three lines from before and two new ones give five. No duplicate check removes records that
    // were read earlier.
    ASSERT_TRUE (pumpMessagesUntil ([] { return SaveLogThread::getQueueSize() == 5; }, 3000));

    // A log of the wrong length is dropped, the link freed.
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.replies[0x90] = {juce::MemoryBlock (4095, true)}; });
    stack->engine->requestImportLog();
    ASSERT_TRUE (stack->sim.waitForReceived (0x90, 4, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
    pumpMessagesFor (100);
    // The reply of 4095 bytes added nothing, so the queue still holds five lines.
    EXPECT_EQ (SaveLogThread::getQueueSize(), 5u);
    // Reading the log makes no callback at all, neither for a success nor for the dropped reply.
    EXPECT_TRUE (listener.calls().isEmpty());
    SaveLogThread::clearQueue();

    stack->sim.setFirmwareVersion (0x1302);
    stack->engine->requestGetVersionInfo();
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return stack->engine->m_deviceVersion.load() == 0x1302; }));
    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& s) {
            s.replies[0x81] = {bytes ({0, 0x13})};
        });
    stack->engine->requestGetVersionInfo();
    // The version was 0x1302 just before, so reaching 0 shows that the two-byte reply reset it and
    // was not merely ignored.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return stack->engine->m_deviceVersion.load() == 0; }));
}

TEST_F (StackTest, TheCurrentPatternIsReadAndRenderedIntoAMidiFile)
{
    auto* patterns = PatternDataManager::getInstance();
    stack->sim.setPattern (3, 11, instrument::InstrumentSimulator::makePatternPayload (4));
    stack->engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
    EXPECT_EQ (patterns->m_currentTrack.load(), 3);
    EXPECT_EQ (patterns->m_currentPattern.load(), 11);

    patterns->m_importLength = 1;
    stack->engine->requestImportPatternData();
    // The reply still has to be rendered into a file, so this wait is given ten seconds instead of
    // the usual five.
    ASSERT_TRUE (waitForCount ("importPatternDataResponsed", 1, 10000));
    // Cutting the record at the first import report leaves out the earlier pattern information and
    // shows that exactly one report follows.
    EXPECT_EQ (
        listener.calls().joinIntoString (" ").fromFirstOccurrenceOf ("importPattern", true, false),
        "importPatternDataResponsed(174)");
    const auto midi = fileBytes (listener.lastPatternFile);
    // The name carries the track and pattern numbers 3 and 11 with two digits each.
    EXPECT_TRUE (listener.lastPatternFile.getFileName().startsWith ("TRK03_PTN11_"));
    ASSERT_GE (midi.getSize(), 14u);
    // The 14 bytes are a standard MIDI file header: "MThd", length 6, format 1, one track, and
    // 01e0, which is 480 ticks per quarter note.
    EXPECT_EQ (hexOf (juce::MemoryBlock (midi.getData(), 14)), "4d546864000000060001000101e0");

    // A payload of the wrong length gives 175 and no file; a reply of 3 bytes to 0x30 gives 175.
    listener.clear();
    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& s)
        {
            s.replies[0x31] = {juce::MemoryBlock (3099, true)};
            s.replies[0x30] = {bytes ({1, 2, 3})};
        });
    stack->engine->requestImportPatternData();
    ASSERT_TRUE (waitForCall ("importPatternDataResponsed(175)"));
    // clear() does not reset this field, so an empty file here shows that the failure report
    // itself carried one.
    EXPECT_EQ (listener.lastPatternFile, juce::File());
    stack->engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForCall ("getPatternInfoResponsed(175)"));
    // The refused reply began with 1, 2, yet the current track is still 3: a reply of the wrong
    // length changes nothing in the store.
    EXPECT_EQ (patterns->m_currentTrack.load(), 3);
}

TEST_F (StackTest, ADroppedMidiFileIsSentAsAPatternWhenTheInstrumentAgrees)
{
    auto* patterns = PatternDataManager::getInstance();
    patterns->m_exportLength = 1;
    const auto midi = writeMidiFile (dataFolder->get());

    stack->engine->requestQueryExportablePattern (midi);
    ASSERT_TRUE (waitForCall ("exportPatternDataResponsed(174)"));
    // The pattern goes out as one block of 4096 bytes, however short the MIDI file is.
    EXPECT_EQ (stack->sim.getLastReceivedPattern().getSize(), 4096u);
    EXPECT_EQ (listener.count ("queryExportPatternResponsed"), 0);

    // These codes differ from the project query: here 2 gives 2006 and 0 gives 176, where a
    // project gives 2005 and 2001.
    const std::pair<int, juce::String> queryCases[] = {
        {3, "queryExportPatternResponsed(2007)"},
        {2, "queryExportPatternResponsed(2006)"},
        {0, "queryExportPatternResponsed(176)"},
    };
    for (const auto& [status, expected] : queryCases)
    {
        SCOPED_TRACE (expected);
        listener.clear();
        stack->sim.editScript ([s = status] (instrument::InstrumentSimulator::Script& sc)
                               { sc.statuses[0x32] = {s}; });
        stack->engine->requestQueryExportablePattern (midi);
        ASSERT_TRUE (waitForCall (expected));
    }

    listener.clear();
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& sc)
                           { sc.statuses[0x33] = {2}; });
    // The query is accepted again and the data command 0x33 answers 2. That status has no code of
    // its own here, so the result is the general 176.
    stack->engine->requestQueryExportablePattern (midi);
    ASSERT_TRUE (waitForCall ("exportPatternDataResponsed(176)"));

    // A file that is no MIDI file is refused before anything is sent.
    listener.clear();
    auto bogus = dataFolder->get().getChildFile ("bogus.mid");
    // The text has the four letters that begin a MIDI file and nothing after them, so looking at
    // the beginning alone would not be enough to refuse it.
    bogus.replaceWithText ("MThd");
    stack->engine->requestQueryExportablePattern (bogus);
    ASSERT_TRUE (waitForCall ("readSmfErrorOccurred()"));
}

//==============================================================================
TEST_F (StackTest, AnUnaskedBlockIsStoredApartAndLeavesAnImportInFlightAlone)
{
    stack->sim.addProject (8, "Demo", 2);
    stack->sim.editScript ([] (instrument::InstrumentSimulator::Script& s)
                           { s.holdImportAtBlock = 2; });

    stack->engine->requestImportProjectData (8);
    // The import has to be stopped between blocks before the unasked one is sent, so that the two
    // really overlap.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->sim.isImportHeld(); }, 3000));
    stack->sim.sendUnaskedBlock (
        instrument::InstrumentSimulator::makeFirstBlock ("../Dev/ice", 0, 5));
    ASSERT_TRUE (waitForCall ("importProjectDataForDevelopResponsed(174)", 5000));
    // The requestor still waits for the import, so the unasked block was not taken as its answer.
    EXPECT_EQ (stack->engine->getRequestor()->getInFlightCommand(), kImportProjectData);
    EXPECT_FALSE (listener.has ("importProjectDataResponsed(174)"));
    stack->sim.releaseHeldImport();
    ASSERT_TRUE (waitForCall ("importProjectDataResponsed(174)", 5000));

    const auto imported = dataFiles ("Demo_*.prj");
    ASSERT_EQ (imported.size(), 1);
    // The unasked block must not have slipped into the imported file.
    EXPECT_TRUE (fileBytes (imported[0]) == joined (stack->sim.getProject (8)->blocks));

    const auto all = dataFiles ("*.prj");
    // The block's name contains "../" and a slash. Since dataFiles() looks only directly in the
    // folder, a count of two shows that the file was stored there and not in another place.
    ASSERT_EQ (all.size(), 2);
    for (auto& f : all)
        EXPECT_EQ (f.getParentDirectory(), dataFolder->get());

    // Blocks that are not a project's first block are refused.
    listener.clear();
    stack->sim.sendUnaskedBlock (juce::MemoryBlock (100, true));
    ASSERT_TRUE (waitForCall ("importProjectDataForDevelopResponsed(175)"));
    // A hundred bytes failed on the length with 175; this block has a different fault, the wrong
    // tag, and gives 176.
    stack->sim.sendUnaskedBlock (instrument::InstrumentSimulator::makeFollowingBlock (1));
    ASSERT_TRUE (waitForCall ("importProjectDataForDevelopResponsed(176)"));
}

TEST_F (StackTest, AReplyWithACrcErrorIsAReceiveError)
{
    auto knobs = stack->frame.getKnobs();
    knobs.wrongCrc = true;
    stack->frame.setKnobs (knobs);
    stack->engine->requestGetPatternInfo();
    // The command is in hex and the transport result in decimal: 0x30 is the pattern request and
    // 11 the result for the bad checksum.
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(30,11)"));
    EXPECT_TRUE (stack->isLinkFree());

    // With correct checksums the same request must succeed, so the error left nothing behind in
    // the engine or the link.
    knobs.wrongCrc = false;
    stack->frame.setKnobs (knobs);
    listener.clear();
    stack->engine->requestGetPatternInfo();
    EXPECT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
}

TEST_F (StackTest, OldFirmwareWithoutChordsetsTimesOutOnce)
{
    stack->sim.setChordsetCommands (false);
    stack->engine->requestGetChordsetInfo();
    // The time-out of 300 ms is reported through the version callback with 2004, not through the
    // chordset one.
    ASSERT_TRUE (waitForCall ("getVersionInfoResponsed(2004)"));
    stack->engine->requestGetChordsetInfo();
    // Longer than the 300 ms time-out, so a second request that had gone out would have timed out
    // and been reported by now.
    pumpMessagesFor (400);
    // The simulator saw one 0x50 although two were requested: after the time-out the engine no
    // longer sends it.
    EXPECT_EQ (stack->sim.countReceived (0x50), 1);
    EXPECT_EQ (listener.count ("getVersionInfoResponsed"), 1);
}

TEST_F (StackTest, AnExchangeEndedByTheTimeLimitFreesTheTransportForTheNextRequest)
{
    // The transport's own waits are far longer than the engine's limit: only ending them when
    // the limit fires lets the next request out.
    stack.reset();
    stack = std::make_unique<InstrumentStack> (testTiming(), 60000);
    stack->engine->addListener (&listener);
    ASSERT_TRUE (stack->connect());
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    listener.clear();

    auto knobs = stack->frame.getKnobs();
    knobs.neverAckHeader = true;
    stack->frame.setKnobs (knobs);
    stack->engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(30,9)"));

    knobs.neverAckHeader = false;
    stack->frame.setKnobs (knobs);
    stack->frame.reset();
    stack->engine->requestGetPatternInfo();
    EXPECT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
    EXPECT_EQ (listener.count ("sendErrorOccurred"), 0) << listener.calls().joinIntoString (" ");
}

//==============================================================================
// An import reports 174 only once its file really is in the data folder.
TEST_F (StackTest, AProjectImportSucceedsOnlyWhenItsFileIsReallyStored)
{
    auto announcesTwoSendsOne = instrument::InstrumentSimulator::Project();
    announcesTwoSendsOne.id = 5;
    announcesTwoSendsOne.name = "Short";
    announcesTwoSendsOne.blocks = {instrument::InstrumentSimulator::makeFirstBlock ("Short", 2, 9),
                                   instrument::InstrumentSimulator::makeFollowingBlock (10)};
    stack->sim.addProject (announcesTwoSendsOne);
    stack->sim.addProject (6, "Demo", 1);
    const auto blocked = dataFolder->get().getChildFile ("file");

    struct Case
    {
        const char* what;
        int id;
        std::function<std::unique_ptr<FileInPlaceOfFolder>()> breakStore;
        juce::String dataFolder; // empty: the fixture's
        bool aborted;            // the engine answered a block with the abort
    };
    const Case cases[] = {
        {"fewer following blocks than announced", 5, {}, {}, false},
        {"the Temp folder cannot be written",
         6,
         []
         {
             return std::make_unique<FileInPlaceOfFolder> (
                 ProjectDataManager::dirTempFile().getParentDirectory());
         },
         {},
         true},
        {"the data folder cannot be made",
         6,
         {},
         blocked.getChildFile ("data").getFullPathName(),
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.clear();
        stack->sim.clearReceived();
        blocked.replaceWithText ("a file");
        DirectorySettingManager::getInstance()->setDataDirectory (
            c.dataFolder.isNotEmpty() ? c.dataFolder : dataFolder->get().getFullPathName());
        auto broken = c.breakStore ? c.breakStore() : nullptr;

        stack->engine->requestImportProjectData ((unsigned char)c.id);
        ASSERT_TRUE (waitForCall ("importProjectDataResponsed(176)", 5000))
            << listener.calls().joinIntoString (" ");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
        pumpMessagesFor (100);
        broken.reset();

        EXPECT_EQ (listener.count ("importProjectDataResponsed"), 1);
        EXPECT_TRUE (dataFiles ("*.prj").isEmpty());
        EXPECT_EQ (receivedHex (1), c.aborted ? "03:0" + juce::String (c.id) + "02"
                                              : "03:0" + juce::String (c.id) + "01");
    }

    DirectorySettingManager::getInstance()->setDataDirectory (dataFolder->get().getFullPathName());
}

TEST_F (StackTest, AChordsetImportSucceedsOnlyWhenItsBlockIsWholeAndReallyStored)
{
    stack->sim.addChordset (3, "Chords");
    const auto blocked = dataFolder->get().getChildFile ("file");
    auto longBlock = instrument::InstrumentSimulator::makeFirstBlock ("Chords", 0, 4);
    longBlock.append ("x", 1);
    auto shortBlock = instrument::InstrumentSimulator::makeFirstBlock ("Chords", 0, 4);
    shortBlock.setSize (4000);

    struct Case
    {
        const char* what;
        std::function<void (instrument::InstrumentSimulator::Script&)> script;
        std::function<std::unique_ptr<FileInPlaceOfFolder>()> breakStore;
        juce::String dataFolder;
        bool aborted;
    };
    const Case cases[] = {
        {"a block of 4097 bytes",
         [&] (auto& s) { s.chordsetImportBlocks[0] = longBlock; },
         {},
         {},
         true},
        {"a block of 4000 bytes",
         [&] (auto& s) { s.chordsetImportBlocks[0] = shortBlock; },
         {},
         {},
         true},
        {"done before any block, a failed import's file left in Temp",
         [] (auto& s)
         {
             const auto leftover = instrument::InstrumentSimulator::makeFirstBlock ("Old", 0, 2);
             ChordsetDataManager::dirTempFile().getParentDirectory().createDirectory();
             ChordsetDataManager::dirTempFile().replaceWithData (leftover.getData(),
                                                                 leftover.getSize());
             s.replies[0x53] = {juce::MemoryBlock ("\x01", 1)};
         },
         {},
         {},
         false},
        {"the Temp folder cannot be written",
         {},
         []
         {
             return std::make_unique<FileInPlaceOfFolder> (
                 ChordsetDataManager::dirTempFile().getParentDirectory());
         },
         {},
         true},
        {"the data folder cannot be made",
         {},
         {},
         blocked.getChildFile ("data").getFullPathName(),
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.clear();
        stack->sim.clearReceived();
        blocked.replaceWithText ("a file");
        stack->sim.editScript (
            [&] (instrument::InstrumentSimulator::Script& s)
            {
                s.chordsetImportBlocks.clear();
                s.replies.clear();
                if (c.script)
                    c.script (s);
            });
        DirectorySettingManager::getInstance()->setDataDirectory (
            c.dataFolder.isNotEmpty() ? c.dataFolder : dataFolder->get().getFullPathName());
        auto broken = c.breakStore ? c.breakStore() : nullptr;

        stack->engine->requestImportChordsetData (3);
        ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(176)", 5000))
            << listener.calls().joinIntoString (" ");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stack->isLinkFree(); }));
        pumpMessagesFor (100);
        broken.reset();

        EXPECT_EQ (listener.count ("importChordsetDataResponsed"), 1);
        EXPECT_TRUE (dataFiles ("*.chs").isEmpty());
        if (c.aborted)
            EXPECT_EQ (receivedHex (1), "53:0302");
    }

    stack->sim.editScript (
        [] (instrument::InstrumentSimulator::Script& s)
        {
            s.chordsetImportBlocks.clear();
            s.replies.clear();
        });
    DirectorySettingManager::getInstance()->setDataDirectory (dataFolder->get().getFullPathName());
}
