// The protocol engine over a fake transport: reservation and priorities, pacing, transport
// results, connection changes, announcements, progress, the chordset time-out and the exchange
// time limit.
#include "ProtocolTestTools.h"

#include "common/NamedPipeTrap.h"
#include "infra/ThreadTools.h"
#include "infra/ZnqLog.h"
#include "protocol/HidSequenceReplyTools.h"
#include "protocol/ZarroProjectList.h"

#include <sys/syscall.h>
#include <unistd.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
// The context switches of one thread of this process so far (Linux): each is a wake-up.
long contextSwitchesOf (pid_t tid)
{
    long total = 0;
    juce::StringArray lines;
    lines.addLines (
        juce::File ("/proc/self/task/" + juce::String (tid) + "/status").loadFileAsString());
    for (auto& line : lines)
        if (line.contains ("ctxt_switches:"))
            total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return total;
}

std::vector<FakeReply> none (unsigned char, const juce::MemoryBlock&)
{
    // With no reply at all, an exchange stays in flight until the test delivers one, the
    // connection changes or a time limit ends it.
    return {};
}
} // namespace

//==============================================================================
TEST (RequestPacer, ReservationKeepsTheHigherAndTheEarlierOfEqualPriorities)
{
    struct Case
    {
        int first, second;
        unsigned char expected;
    };
    const Case cases[] = {
        {1, 1, 0x00}, // equal: the earlier stays
        {1, 2, 0x01}, // higher displaces
        {3, 2, 0x00}, // lower is dropped
        {3, 4, 0x01}, // the firmware version displaces an import
        {0, 0, 0x00},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " then " + juce::String (c.second));
        // The pacer's thread is not started here, so a reservation stays in the slot and can be
        // inspected.
        HidSequenceRequestor pacer ([] (unsigned char, juce::MemoryBlock&, juce::uint32)
                                    { return true; },
                                    [] (juce::uint32, unsigned char) {}, {});
        juce::MemoryBlock a (bytes ({1})), b (bytes ({2}));
        EXPECT_TRUE (pacer.setReservation (0x00, a, c.first));
        // The return value tells the caller whether its command took the slot. With 3 then 2 it is
        // false and command 0x00 stays; with 3 then 4 it is true and 0x01 replaces it.
        EXPECT_EQ (pacer.setReservation (0x01, b, c.second), c.expected == 0x01);
        EXPECT_EQ (pacer.getReservedCommand(), c.expected);
        // Waiting in the slot does not occupy the link; that begins with the send.
        EXPECT_TRUE (pacer.isLinkFree());

        pacer.clearReservation();
        EXPECT_EQ (pacer.getReservedCommand(), kNoSequenceCommand);
        EXPECT_EQ (pacer.getReservedPriority(), 0);
    }
}

TEST (RequestPacer, UsersRequestsGoOutAheadOfThePollsHighestPriorityFirstAndUpToALimit)
{
    std::mutex m;
    std::vector<unsigned char> order;
    HidSequenceRequestor pacer (
        [&] (unsigned char cmd, juce::MemoryBlock&, juce::uint32)
        {
            std::lock_guard<std::mutex> lock (m);
            order.push_back (cmd);
            return true;
        },
        [] (juce::uint32, unsigned char) {}, {});
    juce::MemoryBlock p;

    ASSERT_TRUE (pacer.setReservation (0x81, p, 4)); // the highest poll
    ASSERT_TRUE (pacer.queueRequest (0x02, p, 2));
    ASSERT_TRUE (pacer.queueRequest (0x04, p, 2));
    ASSERT_TRUE (pacer.queueRequest (0x03, p, 3));
    EXPECT_FALSE (pacer.setReservation (0x00, p, 1)); // polls keep their own rule
    EXPECT_EQ (pacer.getReservedCommand(), 0x03);
    EXPECT_TRUE (pacer.isPending (0x04));
    EXPECT_TRUE (pacer.isPending (0x81));

    // Clearing one poll leaves the queue alone.
    EXPECT_FALSE (pacer.clearReservationOf (0x02));
    EXPECT_EQ (pacer.getNumQueuedRequests(), 3);

    pacer.startThread();
    const std::vector<unsigned char> expected{0x03, 0x02, 0x04, 0x81};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_TRUE (pumpMessagesUntil ([&] { return !pacer.isLinkFree(); }, 2000)) << i;
        ASSERT_TRUE (pacer.endExchange (pacer.getInFlightSerial()));
    }
    {
        std::lock_guard<std::mutex> lock (m);
        EXPECT_EQ (order, expected);
    }
    pacer.stop();

    // Bounded: the request after the last place is refused, and clearing hands back what waited.
    for (int i = 0; i < HidSequenceRequestor::kMaxQueuedRequests; ++i)
        ASSERT_TRUE (pacer.queueRequest ((unsigned char)(0x01 + (i % 2)), p, 2));
    EXPECT_FALSE (pacer.queueRequest (0x05, p, 3));
    const auto dropped = pacer.clearReservation();
    EXPECT_EQ ((int)dropped.size(), HidSequenceRequestor::kMaxQueuedRequests);
    EXPECT_EQ (dropped[0], 0x01);
    EXPECT_EQ (pacer.getReservedCommand(), kNoSequenceCommand);
    EXPECT_EQ (pacer.getNumQueuedRequests(), 0);
}

TEST (RequestPacer, ClearingOnePollLeavesWhatAnotherRequesterStored)
{
    HidSequenceRequestor pacer ([] (unsigned char, juce::MemoryBlock&, juce::uint32)
                                { return true; },
                                [] (juce::uint32, unsigned char) {}, {});
    juce::MemoryBlock version, poll;
    ASSERT_TRUE (pacer.setReservation (0x81, version, 4));

    EXPECT_FALSE (pacer.clearReservationOf (0x00));
    EXPECT_EQ (pacer.getReservedCommand(), 0x81);
    EXPECT_FALSE (pacer.clearReservationOf (kNoSequenceCommand));
    EXPECT_EQ (pacer.getReservedCommand(), 0x81);

    pacer.clearReservation();
    ASSERT_TRUE (pacer.setReservation (0x00, poll, 0));
    EXPECT_TRUE (pacer.clearReservationOf (0x00));
    EXPECT_EQ (pacer.getReservedCommand(), kNoSequenceCommand);
    EXPECT_EQ (pacer.getReservedPriority(), 0);
}

TEST (RequestPacer, AnIdlePacerSleepsUntilAReservationOrTheEndOfAnExchangeWakesIt)
{
    std::atomic<pid_t> pacerThread{0};
    HidSequenceRequestor pacer (
        [&] (unsigned char, juce::MemoryBlock&, juce::uint32)
        {
            pacerThread = (pid_t)::syscall (SYS_gettid);
            return true;
        },
        [] (juce::uint32, unsigned char) {}, {});
    pacer.startThread();
    juce::MemoryBlock empty;
    pacer.setReservation (0x30, empty, 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return pacerThread.load() != 0; }, 2000));
    ASSERT_TRUE (pacer.endExchange (pacer.getInFlightSerial()));

    // Idle: nothing reserved, nothing in flight. Looking every 50 ms would be a dozen wake-ups.
    juce::Thread::sleep (100);
    const auto before = contextSwitchesOf (pacerThread.load());
    juce::Thread::sleep (600);
    EXPECT_LE (contextSwitchesOf (pacerThread.load()) - before, 3);

    // And a new reservation still goes out after the pacing pause, not after the idle sleep.
    const auto reserved = juce::Time::getMillisecondCounterHiRes();
    pacer.setReservation (0x31, empty, 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return pacer.getInFlightCommand() == 0x31; }, 2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - reserved, 500.0);
    pacer.endExchange (pacer.getInFlightSerial());
}

TEST (RequestPacer, EndingAnExchangeEndsOnlyTheOneMeant)
{
    // Declared before the pacer, so the counter is destroyed after it and the send callback's
    // reference stays valid.
    std::atomic<int> sends{0};
    HidSequenceRequestor pacer (
        [&] (unsigned char, juce::MemoryBlock&, juce::uint32)
        {
            ++sends;
            return true;
        },
        [] (juce::uint32, unsigned char) {}, {});
    pacer.startThread();
    juce::MemoryBlock empty;
    pacer.setReservation (0x30, empty, 1);
    // The thread picks the command up in its own time, so the serial can be read once the link is
    // taken.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !pacer.isLinkFree(); }, 2000));
    const auto serial = pacer.getInFlightSerial();

    // A serial that does not match must leave the exchange alone. This is what keeps a late
    // time-out or reply from ending the exchange that came after its own.
    EXPECT_FALSE (pacer.endExchange (serial + 1));
    EXPECT_EQ (pacer.getInFlightCommand(), 0x30);
    EXPECT_TRUE (pacer.endExchange (serial));
    EXPECT_TRUE (pacer.isLinkFree());
    // Ending the same exchange twice is harmless, and the second caller learns from the false that
    // it did not end it.
    EXPECT_FALSE (pacer.endExchange (serial));
    EXPECT_EQ (sends.load(), 1);
}

//==============================================================================
TEST_F (EngineTest, TwoUsersRequestsBeforeThePacerRunsBothGoOutInTurn)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kDeleteProject || cmd == kRenameProject)
                return {reply (cmd, {3})};
            return {};
        });

    engine->requestDeleteProject (7);
    engine->requestRenameProject (8, "Late");
    ASSERT_TRUE (waitForCall ("renameProjectResponsed(174)"));

    const auto sent = transport.sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].cmd, kDeleteProject);
    EXPECT_EQ (hexOf (sent[0].payload), "0007");
    EXPECT_EQ (sent[1].cmd, kRenameProject);
    EXPECT_TRUE (listener.has ("deleteProjectResponsed(174)"));
}

TEST_F (EngineTest, TheFirmwareVersionWaitsBehindAUsersImportInsteadOfDisplacingIt)
{
    // The main window asks for the version every few seconds while it reads 0; the highest
    // priority of the polls must never take the place of what the user asked for.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kGetVersionInfo)
                return {reply (cmd, {0x00, 0x00, 0x13})};
            if (cmd == kImportProjectData)
                return {reply (cmd, {2})};
            return {};
        });

    engine->requestImportProjectData (3);
    engine->requestGetVersionInfo();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }));

    const auto sent = transport.sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].cmd, kImportProjectData);
    EXPECT_EQ (sent[1].cmd, kGetVersionInfo);
    EXPECT_TRUE (listener.has ("importProjectDataResponsed(2005)"));
}

TEST_F (EngineTest, AUsersRequestThatCannotWaitEndsAsBusyAtOnce)
{
    auto timing = testTiming();
    timing.exchangeTimeoutMs = 20000; // the rename below holds the link for the whole test
    makeEngine (timing);
    transport.setResponder (none);

    engine->requestRenameProject (1, "Hold");
    ASSERT_TRUE (waitForSent (1));

    // A second transfer of a kind, or an export query while one waits, is refused as busy.
    engine->requestImportProjectData (4);
    engine->requestImportProjectData (5);
    engine->requestQueryExportableChordset (juce::File ("/a.chs"));
    engine->requestQueryExportableChordset (juce::File ("/b.chs"));
    ASSERT_TRUE (waitForCall ("importProjectDataResponsed(2005)"));
    ASSERT_TRUE (waitForCall ("queryExportChordsetResponsed(2005)"));

    // A full queue refuses what comes next, whatever it is, and says so.
    auto* pacer = engine->getRequestor();
    for (int id = 10; pacer->getNumQueuedRequests() < HidSequenceRequestor::kMaxQueuedRequests;
         ++id)
    {
        engine->requestDeleteProject ((unsigned char)id);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return pacer->isPending (kDeleteProject); }));
        pumpMessagesFor (5);
        ASSERT_LT (id, 30);
    }
    EXPECT_EQ (listener.count ("deleteProjectResponsed"), 0);
    engine->requestDeleteChordset (2);
    engine->requestImportPatternData();
    ASSERT_TRUE (waitForCall ("deleteChordsetResponsed(2005)"));
    ASSERT_TRUE (waitForCall ("importPatternDataResponsed(2005)"));
    EXPECT_EQ (transport.sentCount(), 1u);

    // The polls still give way.
    engine->requestGetProjectInfo();
    pumpMessagesFor (50);
    EXPECT_EQ (listener.count ("getProjectInfoResponsed"), 0);
    EXPECT_EQ (pacer->getNumQueuedRequests(), HidSequenceRequestor::kMaxQueuedRequests);
}

TEST_F (EngineTest, AHigherReservationMadeDuringThePauseIsTheOneSent)
{
    auto timing = testTiming();
    // A pause of 300 ms leaves room to place the second request after 100 ms, while the first is
    // still waiting.
    timing.pacingMs = 300;
    makeEngine (timing);
    transport.setResponder (none);

    engine->requestGetProjectInfo();
    pumpMessagesFor (100); // the pacer has seen the slot and is pausing
    // The pacer has to look at the slot again after its pause. If it sent what it saw before the
    // pause, the project info request would go out first.
    engine->requestDeleteProject (2);
    ASSERT_TRUE (waitForSent (1));
    pumpMessagesFor (400);

    ASSERT_EQ (transport.sentCount(), 1u);
    EXPECT_EQ (transport.sent()[0].cmd, kDeleteProject);
}

TEST_F (EngineTest, CommandsAndContinuationsKeepTheFiftyMillisecondPacing)
{
    // Delete polls: [1,40] then [1,30] then [3]; each poll follows its reply by at least 50 ms,
    // and the next command follows the end of the exchange by at least 50 ms.
    std::atomic<int> polls{0};
    std::vector<double> replyTimes;
    std::mutex m;

    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            std::lock_guard<std::mutex> lock (m);
            // The time is taken as the responder builds its answer, so replyTimes[i - 1] belongs
            // to the message before sent[i].
            replyTimes.push_back (juce::Time::getMillisecondCounterHiRes());
            if (cmd == kDeleteProject)
            {
                const int n = polls++;
                if (n == 0)
                    return {reply (cmd, {1, 40})};
                if (n == 1)
                    return {reply (cmd, {1, 30})};
                return {reply (cmd, {3})};
            }
            if (cmd == kGetPatternInfo)
                return {reply (cmd, {2, 5})};
            return {};
        });

    engine->requestDeleteProject (4);
    ASSERT_TRUE (waitForCall ("deleteProjectResponsed(174)"));
    const double endTime = juce::Time::getMillisecondCounterHiRes();
    engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));

    const auto sent = transport.sent();
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (hexOf (sent[1].payload), "01");
    EXPECT_EQ (hexOf (sent[2].payload), "01");
    // The second poll result, 30, is below the first, 40, and progress stays at 0.40: a lower
    // figure from the instrument does not move it back.
    EXPECT_DOUBLE_EQ (engine->m_progress.load(), 0.40);
    EXPECT_TRUE (engine->m_isFinished.load());

    // The limit of 49 leaves one millisecond for rounding between the two clock readings.
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE (sent[i].timeMs - replyTimes[i - 1], 49.0) << "poll " << i;

    // endTime is read after the listener's call has been noticed, when part of the pause may
    // already be over, so the full 50 ms cannot be demanded from it. The next check measures from
    // the last poll's send instead, which came before the end of the exchange.
    EXPECT_GE (sent[3].timeMs - endTime, 0.0);
    EXPECT_GE (sent[3].timeMs - sent[2].timeMs, 50.0);
}

//==============================================================================
TEST_F (EngineTest, EverySendFailureEndsTheExchangeWithASendError)
{
    for (int r = 1; r <= 11; ++r)
    {
        SCOPED_TRACE (r);
        listener.clear();
        // Cleared by hand so that the wait below sees this round's end and not the flag left by
        // the round before.
        engine->m_isFinished = false;
        transport.failNextSend (static_cast<IHidTransport::eResult> (r));
        engine->requestDeleteProject (1);
        ASSERT_TRUE (waitForLinkFree());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isFinished.load(); }));
        pumpMessagesFor (60);

        // The announcement may come first: the message went out before it failed.
        EXPECT_EQ (listener.count ("deleteProjectResponsed"), 0);
        // Result 1 ends the exchange without an error call. For the others the text is cut from
        // the first "sendError" on, which drops an announcement in front of it; if no error came,
        // the cut text is empty and the comparison fails.
        if (r == 1)
            EXPECT_EQ (listener.count ("sendErrorOccurred"), 0)
                << listener.calls().joinIntoString (" ");
        else
            EXPECT_EQ (listener.calls().joinIntoString (" ").fromFirstOccurrenceOf ("sendError",
                                                                                    true, false),
                       "sendErrorOccurred(1," + juce::String (r) + ")");
    }
}

TEST_F (EngineTest, EveryReceiveFailureDuringAnImportCleansUpAndReports)
{
    for (int r = 1; r <= 11; ++r)
    {
        SCOPED_TRACE (r);
        listener.clear();
        engine->m_isFinished = false;
        transport.setResponder (
            [r] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
            {
                // The reply comes with a delay of 100, which leaves time for the announcement
                // awaited below before the failure ends the exchange.
                FakeReply f = reply (cmd, {}, 100);
                f.result = static_cast<IHidTransport::eResult> (r);
                return {f};
            });
        engine->requestImportProjectData (9);
        ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
        ASSERT_TRUE (waitForLinkFree());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isFinished.load(); }));
        pumpMessagesFor (60);

        // Result 1 again stays silent, so the announcement is the single call. The other results
        // reach the listener with the import's 3 and the result itself.
        if (r == 1)
            EXPECT_EQ (listener.calls().size(), 1);
        else
            EXPECT_TRUE (listener.has ("receiveErrorOccurred(3," + juce::String (r) + ")"));
        EXPECT_FALSE (listener.has ("importProjectDataResponsed(174)"));
    }
}

TEST_F (EngineTest, AMessageTheTransportRefusesEndsAsASendError)
{
    const IHidTransport::eSendDataResult refusals[] = {IHidTransport::kSendRefusedNoDevice,
                                                       IHidTransport::kSendRefusedSendBusy,
                                                       IHidTransport::kSendRefusedRecvBusy};
    for (auto refusal : refusals)
    {
        SCOPED_TRACE ((int)refusal);
        listener.clear();
        transport.refuseNext (refusal);
        engine->requestGetPatternInfo();
        // The three refusals are reported alike, with 2 as the second argument, so a listener
        // cannot tell them apart.
        ASSERT_TRUE (waitForCall ("sendErrorOccurred(30,2)"));
        EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    }

    // A refused continuation (the poll of a delete) ends the exchange the same way.
    listener.clear();
    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            // Set while the first message is being answered, so the refusal hits the next send,
            // which is the poll.
            transport.refuseNext (IHidTransport::kSendRefusedRecvBusy);
            return {reply (cmd, {1, 10})};
        });
    engine->requestDeleteChordset (5);
    ASSERT_TRUE (waitForCall ("sendErrorOccurred(51,2)"));
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    EXPECT_TRUE (engine->m_isFinished.load());
}

TEST_F (EngineTest, AnInstrumentThatNeverAnswersEndsTheExchangeAfterTheTimeLimit)
{
    transport.setResponder (none);
    engine->requestRenameProject (3, "Quiet");
    // The 9 marks an exchange cut off by the time limit, as in the import tests further down. It
    // arrives as a receive error because the send itself went through.
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(2,9)", 3000));
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    EXPECT_TRUE (engine->m_isFinished.load());
    // One time-out must give one report, even though the instrument still says nothing afterwards.
    EXPECT_EQ (listener.count ("receiveErrorOccurred"), 1);

    // The link works again afterwards.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply> {
            return {reply (cmd, {0, 1})};
        });
    engine->requestGetPatternInfo();
    EXPECT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
}

//==============================================================================
TEST_F (EngineTest, RepliesOutsideTheExchangeInFlightAreDropped)
{
    transport.setResponder (none);
    engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForSent (1));

    // None of these three commands is the one in flight. The project info reply would otherwise
    // feed the project list, and the delete status would end an exchange that is not there.
    transport.deliver (reply (0x40, {1}));
    transport.deliver (reply (kGetProjectInfo, bytes ({0, 0, 0, 0, 0})));
    transport.deliver (reply (kDeleteProject, {3}));
    pumpMessagesFor (150);

    EXPECT_TRUE (listener.calls().isEmpty()) << listener.calls().joinIntoString (" ");
    EXPECT_EQ (engine->getRequestor()->getInFlightCommand(), kGetPatternInfo);
    // The project list is shared by the process, so a dropped reply that had been parsed would
    // leave bytes behind here.
    EXPECT_EQ (ZarroProjectList::getInstance()->oldData.getSize(), 0u);

    // The reply that does match still completes the exchange, so the strays have not damaged its
    // state.
    transport.deliver (reply (kGetPatternInfo, {1, 2}));
    EXPECT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
}

TEST_F (EngineTest, ALateReplyOfAnEndedImportTouchesNothing)
{
    // The import is cut off by the time limit; its late blocks and status then arrive while a
    // pattern poll is in flight and must neither write files nor end that exchange.
    transport.setResponder (none);
    engine->requestImportProjectData (4);
    // The import must be over before the next request, otherwise the late blocks would still
    // belong to a running exchange.
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(3,9)"));

    engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForSent (2));
    transport.deliver (reply (kImportProjectData, firstBlock (0)));
    transport.deliver (reply (kImportProjectData, {1}));
    pumpMessagesFor (150);

    EXPECT_EQ (listener.count ("importProjectDataResponsed"), 0);
    EXPECT_EQ (engine->getRequestor()->getInFlightCommand(), kGetPatternInfo);
    // Still two messages: the late block was not acknowledged either. An acknowledgement would
    // have made it three.
    EXPECT_EQ (transport.sentCount(), 2u);
}

//==============================================================================
TEST_F (EngineTest, ConnectClearsTheSlotAndTheLinkAndTellsTheListeners)
{
    transport.setResponder (none);
    engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForSent (1));
    engine->getRequestor()->clearReservation();

    // The pattern request is still unanswered at this point, so the link is free afterwards
    // because connecting ended that exchange.
    transport.connect();
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    EXPECT_TRUE (engine->m_isConnected.load());
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    EXPECT_EQ (engine->getRequestor()->getReservedCommand(), kNoSequenceCommand);
}

TEST_F (EngineTest, DisconnectDuringAnExportCleansUpWithoutAReply)
{
    morlaine::test::ScopedTempFolder folder;
    auto file = folder.get().getChildFile ("Two.prj");
    juce::MemoryBlock content (firstBlock (2));
    content.append (followingBlock (1).getData(), 4096);
    content.append (followingBlock (2).getData(), 4096);
    file.replaceWithData (content.getData(), content.getSize());

    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kQueryExportableProject)
                return {reply (cmd, {1})};
            return {}; // the first block is never acknowledged
        });
    // Set by hand so that the reset to 0 after the disconnect can be seen.
    engine->m_deviceVersion = 0x1300;
    // The positive answer to the query starts the export without a further request. The first
    // block then gets no answer, which keeps the export in flight for the disconnect.
    engine->requestQueryExportableProject (file, 2);
    ASSERT_TRUE (waitForCall ("exportProjectDataRequestStarted()"));
    EXPECT_FALSE (engine->m_isFinished.load());

    transport.disconnect();
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    EXPECT_TRUE (engine->m_isFinished.load());
    EXPECT_FALSE (engine->m_isConnected.load());
    EXPECT_EQ (engine->m_deviceVersion.load(), 0);
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    pumpMessagesFor (100);
    // Listeners learn of the broken export from connectionChanged, not from an export result, so a
    // screen that waits for that result has to handle the connection call too.
    EXPECT_EQ (listener.count ("exportProjectDataResponsed"), 0);
    EXPECT_EQ (hexOf (transport.sent()[0].payload), "0002");
}

//==============================================================================
TEST_F (EngineTest, EachDeleteAndRenameIsAnnouncedOnTheMessageThreadWithAReset)
{
    struct Case
    {
        std::function<void (HidSequenceManager&)> request;
        juce::String started, finished;
    };
    const Case cases[] = {
        {[] (HidSequenceManager& e) { e.requestDeleteProject (1); },
         "deleteProjectRequestStarted()", "deleteProjectResponsed(174)"},
        {[] (HidSequenceManager& e) { e.requestRenameProject (1, "A"); },
         "renameProjectRequestStarted()", "renameProjectResponsed(174)"},
        {[] (HidSequenceManager& e) { e.requestDeleteChordset (1); },
         "deleteChordsetRequestStarted()", "deleteChordsetResponsed(174)"},
        {[] (HidSequenceManager& e) { e.requestRenameChordset (1, "B"); },
         "renameChordsetRequestStarted()", "renameChordsetResponsed(174)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.started);
        listener.clear();
        std::atomic<bool> release{false};
        transport.setResponder (
            [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
            { return {reply (cmd, {3}, 150)}; });
        // Both values are set to the opposite of what the announcement writes, so the checks below
        // prove a real reset to false and 0.0.
        engine->m_isFinished = true;
        engine->m_progress = 0.7;
        c.request (*engine);
        ASSERT_TRUE (waitForCall (c.started));
        EXPECT_TRUE (listener.messageThreadCalls().contains (c.started));
        EXPECT_FALSE (engine->m_isFinished.load());
        EXPECT_DOUBLE_EQ (engine->m_progress.load(), 0.0);
        ASSERT_TRUE (waitForCall (c.finished));
        EXPECT_TRUE (engine->m_isFinished.load());
        // The result arrives on another thread than the announcement, so a listener that touches
        // the user interface has to switch threads itself.
        EXPECT_FALSE (listener.messageThreadCalls().contains (c.finished));
    }
}

TEST_F (EngineTest, AnExchangeThatEndedBeforeItsAnnouncementIsNeverAnnouncedNorMadeUnfinished)
{
    // The message thread is busy while the whole delete runs; the announcement comes too late.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        { return {reply (cmd, {3})}; });
    engine->requestDeleteProject (1);
    // Sleeping instead of pumping keeps the message thread from handling the queued announcement.
    // The loop gives up after 300 rounds of 10 ms, about three seconds.
    for (int i = 0;
         i < 300 && !(engine->m_isFinished.load() && engine->getRequestor()->isLinkFree()); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (engine->m_isFinished.load());

    ASSERT_TRUE (waitForCall ("deleteProjectResponsed(174)"));
    pumpMessagesFor (100);
    // An announcement resets this flag to false. One handled after the end would leave the engine
    // looking busy with nothing left to finish it.
    EXPECT_TRUE (engine->m_isFinished.load());
    EXPECT_EQ (listener.count ("deleteProjectRequestStarted"), 0);
}

TEST_F (EngineTest, TwoExchangesSentBeforeTheMessageThreadRunsAnnounceTheOneInFlightOnce)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kDeleteProject)
                return {reply (cmd, {3})};
            return {reply (cmd, {3}, 300)};
        });

    // Without listeners the delete ends without needing the message thread, so both action
    // messages are queued before the message thread handles either.
    engine->removeListener (&listener);
    engine->requestDeleteProject (1);
    for (int i = 0;
         i < 300 && !(transport.sentCount() >= 1 && engine->getRequestor()->isLinkFree()); ++i)
        juce::Thread::sleep (10);
    engine->requestRenameProject (2, "Next");
    // The rename is now in flight and its answer is delayed by 300, so it is still running when
    // the queued messages are handled.
    ASSERT_TRUE (transport.waitForSent (2));
    engine->addListener (&listener);
    ASSERT_TRUE (waitForCall ("renameProjectResponsed(174)"));

    // Two messages are queued but one exchange is running. The first message handled must not
    // announce the finished delete, and the second must not announce the rename again.
    EXPECT_EQ (listener.count ("renameProjectRequestStarted"), 1);
    EXPECT_EQ (listener.count ("deleteProjectRequestStarted"), 0);
    EXPECT_TRUE (engine->m_isFinished.load());
}

TEST_F (EngineTest, AnImportCancelledBeforeItsAnnouncementIsNotAnnounced)
{
    transport.setResponder (none);
    engine->requestImportProjectData (6);
    ASSERT_TRUE (transport.waitForSent (1));
    // The import has gone out but its announcement still waits for the message thread, so the
    // cancel reaches it in between.
    engine->requestCancel();
    juce::Thread::sleep (50);
    // The instrument gives no answer, so it is the time limit that ends the cancelled import, with
    // the same report as without a cancel.
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(3,9)"));
    EXPECT_EQ (listener.count ("importProjectDataRequestStarted"), 0);

    // The cancel flag went with the exchange: the next import goes out and is announced.
    engine->requestImportProjectData (6);
    EXPECT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
}

TEST_F (EngineTest, QueriesAndPollsAreNeverAnnounced)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kQueryExportableProject)
                return {reply (cmd, {0})};
            if (cmd == kGetProjectInfo)
                return {reply (cmd, bytes ({0, 1, 0, 0, 0}))};
            return {};
        });

    engine->requestGetProjectInfo();
    ASSERT_TRUE (waitForCount ("getProjectInfoResponsed", 1));
    // The answer 0 ends the matter with the query: listeners get 2001 and no export begins.
    engine->requestQueryExportableProject (juce::File(), 1);
    ASSERT_TRUE (waitForCall ("queryExportProjectResponsed(2001)"));
    // Counting the calls catches an announcement of whatever name, since the two results account
    // for both.
    EXPECT_EQ (listener.calls().size(), 2);
}

//==============================================================================
TEST_F (EngineTest, ImportProgressFollowsBlocksAndTransferAndNeverFallsOrPassesOne)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            // A request of two bytes with 0 in the second gets the first block, which promises
            // four following blocks. The acknowledgement after it stays unanswered, so the number
            // of received blocks remains 0.
            if (p.getSize() == 2 && static_cast<const juce::uint8*> (p.getData())[1] == 0)
                return {reply (cmd, firstBlock (4))};
            return {};
        });
    engine->requestImportProjectData (1);
    ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
    ASSERT_TRUE (waitForSent (2)); // first block acknowledged: total 4, received 0

    transport.recvProgress = 0.5;
    // No block received plus half of one, over four, is (0 + 0.5) / 4 = 0.125. The value is exact
    // in binary, so comparing with == works.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_progress.load() == 0.125; }));

    // 0.25 / 4 would be 0.0625, below the figure already shown, so it is ignored.
    transport.recvProgress = 0.25; // would fall
    pumpMessagesFor (250);
    EXPECT_DOUBLE_EQ (engine->m_progress.load(), 0.125);

    // 5.0 / 4 would be 1.25. The figure is discarded and not cut to 1.0, so progress stays where
    // it was.
    transport.recvProgress = 5.0; // would pass 1.0
    pumpMessagesFor (250);
    EXPECT_DOUBLE_EQ (engine->m_progress.load(), 0.125);
}

TEST_F (EngineTest, ExportProgressFollowsTheSendProgress)
{
    morlaine::test::ScopedTempFolder folder;
    auto file = folder.get().getChildFile ("P.prj");
    juce::MemoryBlock content (firstBlock (2));
    content.append (followingBlock (1).getData(), 4096);
    content.append (followingBlock (2).getData(), 4096);
    file.replaceWithData (content.getData(), content.getSize());

    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            if (cmd == kQueryExportableProject)
                return {reply (cmd, {1})};
            if (p.getSize() == 4096 && static_cast<const juce::uint8*> (p.getData())[0] == 0x83)
                return {reply (cmd, {1})};
            return {}; // block 1 stays unanswered
        });

    engine->requestQueryExportableProject (file, 2);
    // The three messages are the query, the first block and following block 1, which stays
    // unanswered.
    ASSERT_TRUE (waitForSent (3));
    transport.sendProgress = 0.5;
    // With block 1 of 2 under way and half sent, progress is (1 + 0.5) / 2 = 0.75.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return engine->m_progress.load() == 0.75; }));
}

//==============================================================================
TEST_F (EngineTest, AnUnansweredChordsetCommandTimesOutOncePerConnection)
{
    transport.setResponder (none);
    engine->requestGetChordsetInfo();
    // The time-out is reported through the version call with 2004 and not as a receive error,
    // which the count further down confirms.
    ASSERT_TRUE (waitForCall ("getVersionInfoResponsed(2004)", 3000));
    EXPECT_TRUE (listener.messageThreadCalls().contains ("getVersionInfoResponsed(2004)"));
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
    EXPECT_TRUE (engine->m_isChordsetUnsupported.load());

    // Once the flag is set, chordset requests are dropped before they reach the transport: the
    // count stays at 1, and the listener is not told a second time.
    engine->requestGetChordsetInfo();
    engine->requestQueryExportableChordset (juce::File ("/nowhere.chs"));
    pumpMessagesFor (500);
    EXPECT_EQ (transport.sentCount(), 1u);
    EXPECT_EQ (listener.count ("getVersionInfoResponsed"), 1);
    EXPECT_EQ (listener.count ("receiveErrorOccurred"), 0);

    // The flag belongs to the connection. A newly connected instrument may know the commands, so
    // the next request has to go out again.
    transport.disconnect();
    transport.connect();
    ASSERT_TRUE (waitForCount ("connectionChanged", 2));
    EXPECT_FALSE (engine->m_isChordsetUnsupported.load());
    engine->requestQueryExportableChordset (juce::File ("/nowhere.chs"));
    ASSERT_TRUE (waitForSent (2));
    EXPECT_EQ (transport.sent()[1].cmd, kQueryExportableChordset);
    // The file does not exist, yet the query is sent, with two zero bytes as its payload.
    EXPECT_EQ (hexOf (transport.sent()[1].payload), "0000");
    ASSERT_TRUE (waitForCount ("getVersionInfoResponsed", 2, 3000));
}

TEST_F (EngineTest, TheChordsetTimeOutNeverEndsAnotherExchange)
{
    // 0x50 is answered at once; the delete that follows is slow, longer than the chordset
    // time-out; it must stay in flight until its own answer.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kGetChordsetInfo)
                return {reply (cmd, bytes ({0, 9, 0, 0, 0}))};
            return {reply (cmd, {3}, 500)};
        });

    engine->requestGetChordsetInfo();
    ASSERT_TRUE (waitForCall ("getChordsetInfoResponsed(174,true)"));
    engine->requestDeleteProject (1);
    ASSERT_TRUE (waitForSent (2));
    // These 400 ms outlast the chordset time-out but not the delete's delay of 500, so a timer
    // left over from the first exchange would strike while the delete is in flight.
    pumpMessagesFor (400);
    EXPECT_EQ (engine->getRequestor()->getInFlightCommand(), kDeleteProject);
    ASSERT_TRUE (waitForCall ("deleteProjectResponsed(174)"));
    EXPECT_EQ (listener.count ("getVersionInfoResponsed"), 0);
    EXPECT_FALSE (engine->m_isChordsetUnsupported.load());
}

TEST_F (EngineTest, CancelHasNoEffectOnAQueryOrAWaitingRequest)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        { return {reply (cmd, {0}, 200)}; });
    engine->requestQueryExportableProject (juce::File(), 3);
    ASSERT_TRUE (waitForSent (1));
    // The query is in flight here, yet the cancel must neither end it nor change its result.
    engine->requestCancel();
    ASSERT_TRUE (waitForCall ("queryExportProjectResponsed(2001)"));

    // A second import while one is reserved is refused: the id of the first survives.
    transport.setResponder (none);
    engine->requestImportProjectData (11);
    engine->requestImportProjectData (12);
    engine->requestCancel(); // the import only waits in the slot
    ASSERT_TRUE (waitForSent (2));
    // 11 is 0x0b, so the payload proves that the second request did not overwrite the stored id
    // with 12.
    EXPECT_EQ (hexOf (transport.sent()[1].payload), "0b00");
    // The cancel came while the import was still waiting, so it must not cling to the import once
    // it is sent. A cancelled import would not be announced.
    ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));
}

TEST_F (EngineTest, ASecondTransferOfAKindIsRefusedWhileOneIsPending)
{
    morlaine::test::ScopedTempFolder folder;
    auto file = folder.get().getChildFile ("One.prj");
    juce::MemoryBlock content (firstBlock (1));
    content.append (followingBlock (1).getData(), 4096);
    file.replaceWithData (content.getData(), content.getSize());

    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kQueryExportableProject)
                return {reply (cmd, {1})};
            return {}; // the export's first block stays unanswered
        });

    engine->requestQueryExportableProject (file, 1);
    ASSERT_TRUE (waitForCall ("exportProjectDataRequestStarted()"));
    // An export is already pending, so this query is refused and must not replace the file and id
    // the running export works with.
    engine->requestQueryExportableProject (juce::File ("/other.prj"), 9);
    // A transfer of another kind may be reserved during the export; it waits in the slot until the
    // link is free.
    engine->requestImportChordsetData (3);
    engine->requestImportChordsetData (4); // refused: the first one is reserved
    pumpMessagesFor (200);

    const auto sent = transport.sent();
    ASSERT_EQ (sent.size(), 2u); // the query and the first block; the link is busy
    EXPECT_EQ (sent[1].cmd, kExportProjectData);
    EXPECT_EQ (engine->getRequestor()->getReservedCommand(), kImportChordsetData);

    // The export ends; the chordset import that waited goes out with its own id.
    transport.deliver (reply (kExportProjectData, {0}));
    ASSERT_TRUE (waitForCall ("exportProjectDataResponsed(177)"));
    ASSERT_TRUE (waitForSent (3));
    // The id is 3 and not 4, so the refused request left the reserved one untouched.
    EXPECT_EQ (hexOf (transport.sent()[2].payload), "0300");
}

//==============================================================================
// Failures and timers belong to their own exchange.
TEST_F (EngineTest, TheTimeLimitAlsoEndsTheTransportsOwnWaits)
{
    transport.setResponder (none);
    engine->requestGetPatternInfo();
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(30,9)", 3000));
    EXPECT_EQ (transport.cancelled.load(), 1);
}

TEST_F (EngineTest, AFailedTransferOfAnotherCommandLeavesTheExchangeInFlight)
{
    struct Case
    {
        const char* name;
        unsigned char cmd;
        IHidTransport::eResult result;
    };

    const Case cases[] = {
        {"CRC error of a project poll", kGetProjectInfo, IHidTransport::kCrcMismatch},
        {"time-out of a chordset import", kImportChordsetData, IHidTransport::kDataRecvTimeout},
        {"cancelled transfer of a delete", kDeleteProject, IHidTransport::kCancelled},
        {"no header, so no command byte", kNoSequenceCommand, IHidTransport::kInvalidHeader},
    };

    transport.setResponder (none);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listener.clear();
        engine->requestGetPatternInfo();
        ASSERT_TRUE (pumpMessagesUntil (
            [&] { return engine->getRequestor()->getInFlightCommand() == kGetPatternInfo; }));

        FakeReply failed = reply (c.cmd, {});
        failed.result = c.result;
        transport.deliver (failed);
        pumpMessagesFor (150);

        EXPECT_TRUE (listener.calls().isEmpty()) << listener.calls().joinIntoString (" ");
        EXPECT_EQ (engine->getRequestor()->getInFlightCommand(), kGetPatternInfo);

        transport.deliver (reply (kGetPatternInfo, {1, 2}));
        ASSERT_TRUE (waitForCall ("getPatternInfoResponsed(174)"));
        ASSERT_TRUE (waitForLinkFree());
    }
}

TEST_F (EngineTest, AFailedTransferDuringAnImportKeepsTheImportGoing)
{
    transport.setResponder (none);
    engine->requestImportProjectData (6);
    ASSERT_TRUE (waitForCall ("importProjectDataRequestStarted()"));

    FakeReply failed = reply (kGetProjectInfo, {});
    failed.result = IHidTransport::kCrcMismatch;
    transport.deliver (failed);
    transport.deliver (reply (kImportProjectData, firstBlock (0)));

    // The block is acknowledged (id, 1): the import was not ended by the other failure.
    ASSERT_TRUE (waitForSent (2));
    EXPECT_EQ (hexOf (transport.sent()[1].payload), "0601");
    EXPECT_FALSE (engine->m_isFinished.load());
    EXPECT_EQ (listener.count ("receiveErrorOccurred"), 0);
}

TEST_F (EngineTest, ALateSendFailureOfAnExchangeEndedByAnUnplugIsDropped)
{
    // The send thread still waits for 0xA8 of a delete when the instrument is unplugged; its
    // failure arrives after the disconnect has ended the exchange.
    transport.setResponder (none);
    transport.holdNextSend();
    engine->requestDeleteProject (1);
    ASSERT_TRUE (waitForSent (1));
    transport.disconnect();
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    transport.releaseHeldSend (IHidTransport::kHeaderAckTimeout);
    pumpMessagesFor (150);

    EXPECT_EQ (listener.count ("sendErrorOccurred"), 0) << listener.calls().joinIntoString (" ");
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
}

TEST_F (EngineTest, AnotherCommandsFailureLeavesTheChordsetTimeOutRunning)
{
    transport.setResponder (none);
    engine->requestGetChordsetInfo();
    ASSERT_TRUE (waitForSent (1));
    pumpMessagesFor (50); // the poll's completion has started its time-out

    FakeReply failed = reply (kGetProjectInfo, {});
    failed.result = IHidTransport::kCrcMismatch;
    transport.deliver (failed);

    ASSERT_TRUE (waitForCall ("getVersionInfoResponsed(2004)", 3000));
    EXPECT_EQ (listener.count ("receiveErrorOccurred"), 0) << listener.calls().joinIntoString (" ");
}

TEST_F (EngineTest, ADeleteOrRenameThatStaysInProgressEndsAfterTheTimeLimit)
{
    struct Case
    {
        const char* name;
        std::function<void()> request;
        unsigned char cmd;
        std::initializer_list<int> answer;
    };

    const Case cases[] = {
        {"delete stuck at 40 %",
         [this] { engine->requestDeleteProject (2); },
         kDeleteProject,
         {1, 40}},
        {"rename answering [1] only",
         [this] { engine->requestRenameChordset (2, "X"); },
         kRenameChordset,
         {1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listener.clear();
        engine->m_isFinished = false;
        const auto answer = bytes (c.answer);
        transport.setResponder ([answer] (unsigned char cmd, const juce::MemoryBlock&)
                                { return std::vector<FakeReply>{reply (cmd, answer)}; });
        const auto before = transport.sentCount();
        c.request();

        const auto expected =
            "receiveErrorOccurred(" + juce::String::toHexString ((int)c.cmd) + ",9)";
        ASSERT_TRUE (waitForCall (expected, 5000)) << listener.calls().joinIntoString (" ");
        EXPECT_TRUE (engine->m_isFinished.load());
        EXPECT_TRUE (engine->getRequestor()->isLinkFree());

        // No poll goes out any more.
        pumpMessagesFor (100);
        const auto polls = transport.sentCount();
        pumpMessagesFor (200);
        EXPECT_EQ (transport.sentCount(), polls);
        EXPECT_GT (polls - before, 2u);
    }
}

TEST_F (EngineTest, ADeleteWhosePercentageKeepsRisingPollsPastTheTimeLimit)
{
    // 5 % a poll: about twenty polls, longer than the 600 ms limit of the test's timing.
    std::atomic<int> percent{0};
    transport.setResponder (
        [&percent] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            const int p = percent += 5;
            return {p >= 100 ? reply (cmd, {3}) : reply (cmd, {1, p})};
        });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    engine->requestDeleteProject (4);
    ASSERT_TRUE (waitForCall ("deleteProjectResponsed(174)", 8000));
    EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - start, 600.0);
    EXPECT_EQ (listener.count ("receiveErrorOccurred"), 0);
}

TEST_F (EngineTest, AnUnknownVersionIsAskedForAgainAtMostEveryRetryInterval)
{
    auto timing = testTiming();
    timing.versionRetryMs = 400;
    makeEngine (timing);

    std::atomic<int> asked{0};
    transport.setResponder (
        [&asked] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd != kGetVersionInfo)
                return {};
            FakeReply r = reply (cmd, {0, 0, 0x13});
            if (++asked == 1)
                r.result = IHidTransport::kCrcMismatch; // the first answer is broken
            return {r};
        });

    // Not connected: nothing is asked.
    engine->m_isConnected = false;
    engine->requestVersionIfUnknown();
    pumpMessagesFor (100);
    EXPECT_EQ (transport.sentCount(), 0u);

    transport.connect();
    ASSERT_TRUE (waitForCall ("connectionChanged()"));
    engine->requestGetVersionInfo(); // as the main content does on connect
    ASSERT_TRUE (waitForCall ("receiveErrorOccurred(81,11)"));
    EXPECT_EQ (engine->m_deviceVersion.load(), 0);

    // The 500 ms timer of the main content, run faster here.
    const auto tickUntil = [&] (std::function<bool()> done, int timeoutMs)
    {
        return pumpMessagesUntil (
            [&]
            {
                engine->requestVersionIfUnknown();
                return done();
            },
            timeoutMs);
    };

    const auto firstAsked = transport.sent()[0].timeMs;
    ASSERT_TRUE (tickUntil ([&] { return engine->m_deviceVersion.load() == 0x1300; }, 3000));
    ASSERT_EQ (transport.sentCount(), 2u);
    // The interval runs from request to request; each send follows its request after the
    // pacer's pause, which may be a little shorter the second time.
    EXPECT_GE (transport.sent()[1].timeMs - firstAsked, 400.0 - timing.pacingMs);

    tickUntil ([] { return false; }, 600);
    EXPECT_EQ (transport.sentCount(), 2u); // known now: never asked again
}

TEST_F (EngineTest, ALateChordsetTimeOutEndsOnlyTheExchangeItWasStartedFor)
{
    // The time-out of an answered 0x50 ticks once more (a tick already on its way) while the next
    // chordset command is in flight and has not yet started its own time-out.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock&) -> std::vector<FakeReply>
        {
            if (cmd == kGetChordsetInfo)
                return {reply (cmd, bytes ({0, 9, 0, 0, 0}), 30)};
            return {};
        });
    engine->requestGetChordsetInfo();
    ASSERT_TRUE (waitForCall ("getChordsetInfoResponsed(174,true)"));
    ASSERT_TRUE (waitForLinkFree());

    transport.holdNextSend();
    engine->requestQueryExportableChordset (juce::File ("/nowhere.chs"));
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return engine->getRequestor()->getInFlightCommand() == kQueryExportableChordset; }));

    engine->timerCallback (HidSequenceManager::kChordsetTimeoutTimer);
    pumpMessagesFor (50);
    EXPECT_EQ (engine->getRequestor()->getInFlightCommand(), kQueryExportableChordset);
    EXPECT_EQ (listener.count ("getVersionInfoResponsed"), 0);
    EXPECT_FALSE (engine->m_isChordsetUnsupported.load());

    // Its own time-out, started by its own completion, does end it.
    transport.releaseHeldSend (IHidTransport::kSuccess);
    ASSERT_TRUE (waitForCall ("getVersionInfoResponsed(2004)", 3000));
    EXPECT_TRUE (engine->getRequestor()->isLinkFree());
}

TEST (RequestPacer, APacerInsideItsSendIsWaitedForNeverStoppedByForce)
{
    std::atomic<bool> inside{false}, returned{false};
    HidSequenceRequestor::Timing timing;
    timing.stopWaitMs = 50;
    auto pacer = std::make_unique<HidSequenceRequestor> (
        [&] (unsigned char, juce::MemoryBlock&, juce::uint32)
        {
            inside = true;
            juce::Thread::sleep (1500); // a transport that takes its time
            returned = true;
            return true;
        },
        [] (juce::uint32, unsigned char) {}, timing);
    pacer->startThread();
    juce::MemoryBlock empty;
    pacer->setReservation (0x30, empty, 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inside.load(); }, 2000));

    juce::StringArray lines;
    std::mutex linesLock;
    infra::ZnqLog::setDebugOutputSink (
        [&] (const juce::String& line)
        {
            const std::lock_guard<std::mutex> l (linesLock);
            lines.add (line);
        });
    // The process's overdue-stop handler (which ends a process that is shutting down) hears of it,
    // and the thread is listed among the stops in progress while it is waited for.
    juce::StringArray overdue, listed;
    infra::ThreadTools::setOverdueStopHandler (
        [&] (const juce::String& name, const juce::String& owner)
        {
            overdue.add (name + " / " + owner);
            listed = infra::ThreadTools::stopsInProgress();
        });
    pacer.reset();
    infra::ThreadTools::setOverdueStopHandler ({});
    infra::ZnqLog::setDebugOutputSink ({});

    EXPECT_TRUE (returned.load());
    EXPECT_TRUE (lines.contains ("void HidSequenceRequestor::stop() - 1"))
        << lines.joinIntoString ("\n");
    EXPECT_EQ (overdue.joinIntoString (", "), "HidSequenceRequestor / HidSequenceRequestor::stop");
    EXPECT_EQ (listed.size(), 1);
}

TEST (ExportFileReading, ANamedPipeInPlaceOfTheFileReadsNothingWithoutWaiting)
{
    // Read on the protocol thread: a plain open would stop every later request for good.
    morlaine::test::ScopedTempFolder folder;
    morlaine::test::NamedPipeTrap pipe (folder.get().getChildFile ("Song.prj"), 2000);
    ASSERT_TRUE (pipe.made());
    juce::MemoryBlock block;
    using protocol_detail::readBlockAt;
    using protocol_detail::readFirstBlock;
    EXPECT_FALSE (readFirstBlock (pipe.file(), block));
    EXPECT_EQ (readBlockAt (pipe.file(), 4096, block), 0);
    EXPECT_EQ (block.getSize(), 4096u); // zero-filled, as for any file that cannot be read
    EXPECT_FALSE (pipe.hadToRelease());

    // A real file: the block at an offset, and a short last block zero-filled.
    const auto file = folder.get().getChildFile ("real.prj");
    juce::MemoryBlock bytes (4096 + 100, true);
    static_cast<juce::uint8*> (bytes.getData())[4096] = 0x73;
    static_cast<juce::uint8*> (bytes.getData())[4096 + 99] = 0x65;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (readBlockAt (file, 4096, block), 100);
    ASSERT_EQ (block.getSize(), 4096u);
    EXPECT_EQ ((juce::uint8)block[0], 0x73);
    EXPECT_EQ ((juce::uint8)block[99], 0x65);
    EXPECT_EQ ((juce::uint8)block[100], 0);
    EXPECT_EQ (readBlockAt (file, 8192, block), 0);
}

//==============================================================================
// Cancel and the progress windows' own records.
TEST_F (EngineTest, ATransferWhoseCancelTookEffectSaysSoRightBeforeItsResult)
{
    morlaine::test::ScopedTempFolder folder;
    const auto projectFile = folder.get().getChildFile ("Two.prj");
    juce::MemoryBlock content (firstBlock (2));
    content.append (followingBlock (1).getData(), 4096);
    content.append (followingBlock (2).getData(), 4096);
    ASSERT_TRUE (projectFile.replaceWithData (content.getData(), content.getSize()));
    const auto chordsetFile = folder.get().getChildFile ("One.chs");
    const auto chordset = firstBlock (0, "Chords");
    ASSERT_TRUE (chordsetFile.replaceWithData (chordset.getData(), chordset.getSize()));

    // A slow instrument: each message is answered 100 ms later, so the cancel lands in the
    // middle. Block messages are answered with the next block, every other message with 1.
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            const auto* d = static_cast<const juce::uint8*> (p.getData());
            const bool importStep = (cmd == kImportProjectData || cmd == kImportChordsetData) &&
                                    p.getSize() == 2 &&
                                    d[1] != HidSequenceManager::kImportDataAbort;
            if (importStep && cmd == kImportProjectData)
                return {reply (cmd, d[1] == 0 ? firstBlock (2) : followingBlock (1), 100)};
            if (importStep)
                return {reply (cmd, firstBlock (0, "Chords"), 100)};
            return {reply (cmd, {1}, 100)};
        });

    struct Case
    {
        const char* name;
        std::function<void()> start;
        const char* started;
        const char* canceled;
        const char* result;
    };
    const Case cases[] = {
        {"project import", [&] { engine->requestImportProjectData (2); },
         "importProjectDataRequestStarted()", "transferCanceled(3)",
         "importProjectDataResponsed(177)"},
        {"chordset import", [&] { engine->requestImportChordsetData (2); },
         "importChordsetDataRequestStarted()", "transferCanceled(53)",
         "importChordsetDataResponsed(177)"},
        {"project export", [&] { engine->requestQueryExportableProject (projectFile, 2); },
         "exportProjectDataRequestStarted()", "transferCanceled(5)",
         "exportProjectDataResponsed(177)"},
        // Once its one block is out a chordset export goes on to its end.
        {"chordset export", [&] { engine->requestQueryExportableChordset (chordsetFile); },
         "exportChordsetDataRequestStarted()", "transferCanceled(55)",
         "exportChordsetDataResponsed(174)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listener.clear();
        c.start();
        ASSERT_TRUE (waitForCall (c.started));
        engine->requestCancel();
        ASSERT_TRUE (waitForCall (c.result));
        ASSERT_TRUE (waitForLinkFree());

        const auto calls = listener.calls();
        const int at = calls.indexOf (c.result);
        ASSERT_GT (at, 0);
        EXPECT_EQ (calls[at - 1], c.canceled);
        EXPECT_EQ (listener.count ("transferCanceled"), 1);
    }

    // Without a cancel, nothing says so.
    listener.clear();
    engine->requestImportChordsetData (2);
    ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(176)")); // 1 without a final status
    EXPECT_EQ (listener.count ("transferCanceled"), 0);
}

TEST_F (EngineTest, EachFollowedRequestHasARecordOfItsOwnThatOnlyItsOwnEndFinishes)
{
    // Two deletes in a row: the first ends at once, the second reports progress and then waits.
    std::atomic<int> secondPolls{0};
    std::atomic<bool> answerSecond{false};
    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            if (cmd != kDeleteProject)
                return {};
            const auto* d = static_cast<const juce::uint8*> (p.getData());
            if (p.getSize() == 2 && d[1] == 1)
                return {reply (cmd, {3}, 150)}; // late enough to be announced first
            if (answerSecond)
                return {reply (cmd, {3})};
            return ++secondPolls == 1 ? std::vector<FakeReply>{reply (cmd, {1, 50})}
                                      : std::vector<FakeReply>{};
        });

    std::vector<HidSequenceManager::FollowedRequest*> records;
    listener.onCall = [&] (const juce::String& call)
    {
        if (call == "deleteProjectRequestStarted()")
            records.push_back (engine->getAnnouncedRequest());
    };

    engine->requestDeleteProject (1);
    engine->requestDeleteProject (2);
    ASSERT_TRUE (waitForCall ("deleteProjectResponsed(174)"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return records.size() == 2 && secondPolls >= 1; }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return records[1]->progress.load() == 0.5; }));

    // The second request reset the shared flag as it went out; the first one's window still sees
    // its own request finished, the second one's sees its own still running.
    ASSERT_NE (records[0], nullptr);
    ASSERT_NE (records[0], records[1]);
    EXPECT_FALSE (engine->m_isFinished.load());
    EXPECT_TRUE (records[0]->finished.load());
    EXPECT_DOUBLE_EQ (records[0]->progress.load(), 0.0);
    EXPECT_FALSE (records[1]->finished.load());

    // A Cancel meant for an exchange that has ended touches nothing else.
    engine->requestCancel (records[0]->serial.load());

    answerSecond = true;
    transport.deliver (reply (kDeleteProject, {3}));
    ASSERT_TRUE (waitForCount ("deleteProjectResponsed(174)", 2));
    EXPECT_TRUE (records[1]->finished.load());
    listener.onCall = nullptr;
}

TEST_F (EngineTest, ACancelMeantForAnEndedTransferNeverCancelsTheNextOne)
{
    transport.setResponder (
        [] (unsigned char cmd, const juce::MemoryBlock& p) -> std::vector<FakeReply>
        {
            const auto* d = static_cast<const juce::uint8*> (p.getData());
            if (cmd == kImportChordsetData && p.getSize() == 2 && d[1] == 0)
                return {reply (cmd, firstBlock (0, "Chords"), 100)};
            return {reply (cmd, {1}, 100)};
        });

    juce::uint32 first = 0, second = 0;
    listener.onCall = [&] (const juce::String& call)
    {
        if (call == "importChordsetDataRequestStarted()")
            (first == 0 ? first : second) = engine->getAnnouncedRequest()->serial.load();
    };

    engine->requestImportChordsetData (1);
    ASSERT_TRUE (waitForCall ("importChordsetDataResponsed(174)"));
    engine->requestImportChordsetData (2);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return second != 0; }));
    EXPECT_NE (first, second);
    engine->requestCancel (first);
    ASSERT_TRUE (waitForCount ("importChordsetDataResponsed(174)", 2));
    EXPECT_EQ (listener.count ("transferCanceled"), 0);
    listener.onCall = nullptr;
}
