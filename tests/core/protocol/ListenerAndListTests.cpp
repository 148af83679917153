// The listener list (registration, order, removal while calls run) and the instrument-side list
// rows (refill, sort, existence checks).
#include "ProtocolTestTools.h"

#include "infra/ZnqLog.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"

#include <thread>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
// Logs its name on each connectionChanged, so the shared array shows the calling order. The array
// and mutex are held by reference and must outlive the listener; the test declares them first for
// that reason.
class OrderListener : public HidSequenceManagerListener
{
public:
    OrderListener (juce::String n, juce::StringArray& log, std::mutex& m)
        : name (std::move (n)), order (log), lock (m)
    {
    }
    ~OrderListener() override { HidSequenceManager::removeListenerFromAllEngines (this); }
    void connectionChanged() override
    {
        std::lock_guard<std::mutex> l (lock);
        order.add (name);
    }
    juce::String name;
    juce::StringArray& order;
    std::mutex& lock;
};

// Collects debug lines for as long as it lives. The sink captures this, so the destructor must
// replace it with an empty one before the members go. The lock lets lines arrive on one thread
// while another reads them.
class DebugLines
{
public:
    DebugLines()
    {
        infra::ZnqLog::setDebugOutputSink (
            [this] (const juce::String& line)
            {
                std::lock_guard<std::mutex> l (m_lock);
                m_lines.add (line);
            });
    }
    ~DebugLines() { infra::ZnqLog::setDebugOutputSink ({}); }
    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> l (m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    juce::StringArray m_lines;
};

// Builds a row from id, name and count, leaving the last field empty.
ProjectItem project (int id, const char* name, int count = 0)
{
    return {id, name, count, {}};
}
} // namespace

//==============================================================================
TEST_F (EngineTest, ListenersAreCalledNewestFirstAndOnceEach)
{
    engine->removeListener (&listener);
    juce::StringArray order;
    std::mutex m;
    OrderListener project ("ProjectView", order, m), chordset ("ChordsetView", order, m),
        data ("PatternDataComponent", order, m), pattern ("PatternView", order, m),
        main ("MainContentComponent", order, m);

    // Added from project to main, so the expected string below is this list backwards.
    for (auto* l : {&project, &chordset, &data, &pattern, &main})
        engine->addListener (l);
    // A second entry would give a sixth name, and moving chordset to the newest place would put it
    // first in the log.
    engine->addListener (&chordset); // twice: still once

    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            std::lock_guard<std::mutex> l (m);
            return order.size() == 5;
        }));
    // The wait above ends at five names; pumping on gives a surplus sixth call time to show up.
    pumpMessagesFor (50);
    EXPECT_EQ (order.joinIntoString (","),
               "MainContentComponent,PatternView,PatternDataComponent,ChordsetView,ProjectView");
}

TEST_F (EngineTest, ABrokenListenerIsRefusedWithAnAssertionLine)
{
    DebugLines lines;
    engine->addListener (nullptr);

    // The buffer is aligned to 8, so junk + 1 is an odd address that cannot hold a properly
    // aligned listener. It points into zeroed bytes where no object was ever constructed.
    alignas (8) unsigned char junk[sizeof (RecordingListener)]{};
    engine->addListener (reinterpret_cast<HidSequenceManagerListener*> (junk + 1));

    const auto all = lines.lines();
    // One line for each refused call, the null one and the misaligned one.
    EXPECT_EQ (all.size(), 2);
    EXPECT_TRUE (all.contains ("void HidSequenceManager::addListener(HidSequenceManagerListener *) "
                               "- ZNQ_EXISTS (new_listener)"))
        << all.joinIntoString ("\n");

    // The refused entries must not disturb the list: the fixture's own listener still gets its
    // call.
    transport.connect();
    EXPECT_TRUE (waitForCall ("connectionChanged()"));
}

TEST_F (EngineTest, AListenerRemovedDuringACallIsNotCalledAgain)
{
    RecordingListener second;
    engine->addListener (&second); // newest: called first
    // The removal happens inside the newest listener's call, while the older listener is still
    // waiting for its turn in the same round.
    second.onCall = [&] (const juce::String&) { engine->removeListener (&listener); };

    transport.connect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return second.count ("connectionChanged") == 1; }));
    // A count of zero proves little straight away, so a wrong call gets 100 ms to arrive first.
    pumpMessagesFor (100);
    EXPECT_EQ (listener.count ("connectionChanged"), 0);

    // A destroyed listener unregisters itself.
    {
        RecordingListener shortLived;
        engine->addListener (&shortLived);
    }
    // Had shortLived stayed in the list, this round would call a destroyed object. The count of 2
    // below is the connect and the disconnect together, as both are reported through
    // connectionChanged.
    transport.disconnect();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return second.count ("connectionChanged") == 2; }));
}

TEST_F (EngineTest, ListenersComeAndGoOnOtherThreadsWhileCallsRun)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply> {
            return {reply (cmd, {1, 2})};
        });

    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    // Keeps changing the listener list from a second thread while the loop below makes the engine
    // call its listeners.
    std::thread churn (
        [&]
        {
            while (!stop)
            {
                auto l = std::make_unique<RecordingListener>();
                engine->addListener (l.get());
                juce::Thread::sleep (1);
                // Alternates the two ways out: the first listener (created is 1) leaves through
                // its destructor, the second (created is 2) through removeListener, and so on.
                if ((++created % 2) == 0)
                    engine->removeListener (l.get());
                l.reset(); // the destructor unregisters what is left
            }
        });

    // Counts add up over the rounds, so round i waits for i + 1 calls of each kind. The fixture's
    // listener must miss none while others come and go.
    for (int i = 0; i < 6; ++i)
    {
        engine->requestGetPatternInfo();
        ASSERT_TRUE (waitForCount ("getPatternInfoResponsed", i + 1));
        transport.connect();
        ASSERT_TRUE (waitForCount ("connectionChanged", i + 1));
    }

    stop = true;
    churn.join();
    // Shows that the list really was changing during the rounds; with only a few listeners created
    // the test would prove little.
    EXPECT_GT (created.load(), 10);
}

TEST_F (EngineTest, AnEmptyInformationReplyIsAWrongLength)
{
    // Answers each command with a reply that carries no bytes at all.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        { return {reply (cmd, juce::MemoryBlock())}; });
    engine->requestGetProjectInfo();
    ASSERT_TRUE (waitForCall ("getProjectInfoResponsed(175,false)"));
    engine->requestGetChordsetInfo();
    ASSERT_TRUE (waitForCall ("getChordsetInfoResponsed(175,false)"));
    // Start from a nonzero version, so that the zero seen below must come from handling the empty
    // reply.
    engine->m_deviceVersion = 0x1300;
    engine->requestGetVersionInfo();
    // The third message, after the project and chordset requests. The result is read from the
    // field by polling, not from a listener call.
    ASSERT_TRUE (waitForSent (3));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0; }));
    EXPECT_EQ (engine->m_deviceVersion.load(), 0);
}

//==============================================================================
TEST (InstrumentLists, ARefillStandsReversedUntilSortedAndAnUnchangedReplyTouchesNothing)
{
    // No store is attached; refill, sorting and row access are expected to work without one.
    ZarroProjectList list (nullptr);
    const juce::Array<ProjectItem> rows{project (1, "Song10"), project (2, "song2"),
                                        project (3, "Song2"), project (4, "Alpha")};

    // The last row passed in, Alpha, comes out as row 0, and the first, Song10, as row 3.
    ASSERT_TRUE (list.refill (bytes ({1, 2, 3}), rows));
    EXPECT_EQ (list.getNameOfRow (0), "Alpha");
    EXPECT_EQ (list.getNameOfRow (3), "Song10");

    list.getCollector().sort (ProjectItemCollector::kSortByName, true);
    juce::StringArray names;
    for (int i = 0; i < list.getNumRows(); ++i)
        names.add (list.getNameOfRow (i) + "#" + juce::String (list.getIdOfRow (i)));
    // Upper and lower case compare equal, so song2 and Song2 tie and the lower id goes first.
    // Digits compare as numbers, which puts 2 before 10.
    EXPECT_EQ (names.joinIntoString (" "), "Alpha#4 song2#2 Song2#3 Song10#1");

    // The bytes decide, not the rows: they match the previous refill, so the empty row array is
    // ignored and the four rows stay.
    EXPECT_FALSE (list.refill (bytes ({1, 2, 3}), {}));
    EXPECT_EQ (list.getNumRows(), 4);
    EXPECT_EQ (list.getNameOfRow (0), "Alpha");

    // Clearing also forgets the remembered bytes, so the same three are accepted as new and the
    // empty row array now takes effect.
    list.clear();
    EXPECT_TRUE (list.refill (bytes ({1, 2, 3}), {}));
    EXPECT_EQ (list.getNumRows(), 0);
    // Rows out of range, past the end or negative, give -1 as id and an empty name.
    EXPECT_EQ (list.getIdOfRow (0), -1);
    EXPECT_EQ (list.getNameOfRow (-1), "");
}

TEST (InstrumentLists, SortsAreStableAndBackwardsReversesTheIdTieBreak)
{
    struct Case
    {
        ProjectItemCollector::SortMethod method;
        bool forwards;
        juce::String expected;
    };
    // Ids 5 and 7 tie both by name (B and b) and by count (20). Forwards the tie gives 5 before 7,
    // backwards 7 before 5. By count forwards the counts run 3, 20, 20, 100, hence 9 5 7 3.
    // kNoSort gives the reverse of the adding order.
    const Case cases[] = {
        {ProjectItemCollector::kSortById, false, "9 7 5 3"},
        {ProjectItemCollector::kSortByName, true, "3 5 7 9"},
        {ProjectItemCollector::kSortByName, false, "9 7 5 3"},
        {ProjectItemCollector::kSortByCount, true, "9 5 7 3"},
        {ProjectItemCollector::kSortByCount, false, "3 7 5 9"},
        {ProjectItemCollector::kNoSort, true, "9 7 5 3"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.method) + (c.forwards ? " forwards" : " backwards"));
        // Each case starts from a fresh collector, so no order left by an earlier sort can
        // influence it.
        ProjectItemCollector rows;
        rows.addItem (project (3, "a", 100));
        rows.addItem (project (5, "B", 20));
        rows.addItem (project (7, "b", 20));
        rows.addItem (project (9, "c", 3));

        rows.sort (c.method, c.forwards);
        juce::StringArray ids;
        for (auto* item : rows.getItems())
            ids.add (juce::String (item->id));
        EXPECT_EQ (ids.joinIntoString (" "), c.expected);
    }

    ChordsetItemCollector sets;
    sets.addItem ({2, "x", "2024"});
    sets.addItem ({1, "y", "2023"});
    sets.addItem ({3, "z", "2023"});
    // Ids 1 and 3 share 2023 and are ordered by id; id 2, from 2024, comes last.
    sets.sort (ChordsetItemCollector::kSortByDate, true);
    EXPECT_EQ (sets.getItem (0)->id, 1);
    EXPECT_EQ (sets.getItem (1)->id, 3);
    // The order before this call is 1, 3, 2. Merely reversing it would put 2 in front, so 3 there
    // shows a real sort.
    sets.sort (static_cast<ChordsetItemCollector::SortMethod> (4), false);
    EXPECT_EQ (sets.getItem (0)->id, 3);
}

TEST (InstrumentLists, TheStoresExistenceChecksReadTheRegisteredList)
{
    // Declared outside the block so that it outlives the list, which holds a pointer to it and
    // unregisters on destruction.
    ProjectDataManager store;
    {
        ZarroProjectList list (&store);
        list.refill (bytes ({9}), {project (4, "Demo")});
        EXPECT_TRUE (store.isExistProjectId (4));
        EXPECT_FALSE (store.isExistProjectId (5));
        EXPECT_TRUE (store.isExistProjectName ("Demo"));
        // The name check respects case, unlike the sort by name, so demo does not match Demo.
        EXPECT_FALSE (store.isExistProjectName ("demo"));
    }
    EXPECT_FALSE (store.isExistProjectId (4)); // the list unregistered when it went
}
