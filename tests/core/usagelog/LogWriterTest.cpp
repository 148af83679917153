#include "../infra/InfraTestSupport.h"
#include "common/FileLimits.h"
#include "common/TestSupport.h"
#include "infra/JsonTools.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"

#include <gtest/gtest.h>

namespace
{
const juce::String kSession = "00112233445566778899aabbccddeeff";
const juce::String kOtherSession = "ffeeddccbbaa99887766554433221100";

juce::String lineFor (const juce::String& session, int n)
{
    return "{\"session_id\": \"" + session + "\", \"n\": " + juce::String (n) + "}";
}

class LogWriter : public testing::Test
{
protected:
    void SetUp() override
    {
        SaveLogThread::clearQueue();
        LogSender::setSessionId (kSession);
        m_writer.setLogFolder (m_temp.get().getChildFile (".log"));
        m_writer.setClock ([this] { return m_now; });
    }

    void TearDown() override
    {
        m_writer.stopThreads();
        SaveLogThread::clearQueue();
        LogSender::setSessionId ({});
    }

    juce::Array<juce::File> files (const juce::String& pattern = "*") const
    {
        auto list = m_writer.getLogFolder().findChildFiles (juce::File::findFiles, false, pattern);
        list.sort();
        return list;
    }

    static juce::StringArray linesOf (const juce::File& f)
    {
        juce::StringArray lines;
        lines.addTokens (f.loadFileAsString(), "\n", "");
        lines.removeEmptyStrings (false);
        return lines;
    }

    morlaine::test::ScopedTempFolder m_temp;
    juce::Time m_now{2026, 0, 2, 3, 4, 5, 0, true};
    SaveLogThread m_writer;
};
} // namespace

TEST_F (LogWriter, BatchesHoldAtMost4000LinesInOrderEachEndingInLineFeed)
{
    for (int i = 0; i < 9000; ++i)
        SaveLogThread::addJsonData (lineFor (kSession, i));

    std::vector<int> sizes;
    while (m_writer.writeOneBatch())
    {
        sizes.push_back ((int)linesOf (files ("*.log").getLast()).size());
        m_now = m_now + juce::RelativeTime::seconds (3);
    }
    EXPECT_EQ (sizes, (std::vector<int>{4000, 4000, 1000}));
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);

    const auto logs = files ("*.log");
    ASSERT_EQ (logs.size(), 3);
    EXPECT_EQ (logs[0].getFileName(), "20260102030405_" + kSession + "_0.log");
    EXPECT_EQ (logs[1].getFileName(), "20260102030408_" + kSession + "_1.log");
    EXPECT_EQ (logs[2].getFileName(), "20260102030411_" + kSession + "_2.log");
    EXPECT_TRUE (files ("*.writing").isEmpty());

    juce::MemoryBlock raw;
    logs[0].loadFileAsData (raw);
    const juce::String expectedStart = lineFor (kSession, 0) + "\n" + lineFor (kSession, 1) + "\n";
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)raw.getData(), expectedStart.length()),
               expectedStart);
    EXPECT_EQ (raw[raw.getSize() - 1], '\n');
    EXPECT_NE ((unsigned char)raw[0], 0xEF); // no byte order mark
    EXPECT_EQ (linesOf (logs[2])[999], lineFor (kSession, 8999));
}

TEST_F (LogWriter, TheCounterWrapsFrom255ToZero)
{
    for (int i = 0; i < 257; ++i)
    {
        SaveLogThread::addJsonData (lineFor (kSession, i));
        ASSERT_TRUE (m_writer.writeOneBatch());
        m_now = m_now + juce::RelativeTime::seconds (1);
    }
    const auto at = [this] (int secondsAfterStart, int counter)
    {
        const auto t = juce::Time (2026, 0, 2, 3, 4, 5, 0, true) +
                       juce::RelativeTime::seconds (secondsAfterStart);
        return m_writer.getLogFolder().getChildFile (
            SaveLogThread::makeFileName (t, kSession, counter, "log"));
    };
    EXPECT_TRUE (at (255, 255).existsAsFile());
    EXPECT_TRUE (at (256, 0).existsAsFile());
    EXPECT_EQ (files ("*.log").size(), 257);
}

TEST_F (LogWriter, LinesWithoutSessionIdAreDroppedAndTheFileNameIdIsChecked)
{
    struct Case
    {
        const char* what;
        juce::StringArray lines;
        juce::String fileSession; // "" : no file
        int writtenLines;
    };
    const Case cases[] = {
        {"valid lines", {lineFor (kOtherSession, 1), lineFor (kSession, 2)}, kOtherSession, 2},
        {"path in the session id",
         {"{\"session_id\": \"../../evil\"}", lineFor (kSession, 1)},
         kSession,
         2},
        {"first line not JSON", {"not json", lineFor (kOtherSession, 1)}, kSession, 1},
        {"array, number, no member",
         {"[1,2]", "42", "{\"x\": 1}", lineFor (kSession, 3)},
         kSession,
         1},
        {"nesting deeper than any line: dropped, not parsed",
         {juce::String::repeatedString ("[", 100000), lineFor (kSession, 1)},
         kSession,
         1},
        {"member without a name",
         {"{\"\": 1, \"session_id\": \"" + juce::String (kOtherSession) + "\"}"},
         kOtherSession,
         1},
        {"nothing valid: no file", {"garbage", "{}"}, "", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        m_writer.getLogFolder().deleteRecursively();
        for (auto& l : c.lines)
            SaveLogThread::addJsonData (l);
        EXPECT_TRUE (m_writer.writeOneBatch());
        EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);

        const auto logs = files ("*.log");
        if (c.fileSession.isEmpty())
        {
            EXPECT_TRUE (logs.isEmpty());
            continue;
        }
        ASSERT_EQ (logs.size(), 1);
        EXPECT_EQ (logs[0]
                       .getFileName()
                       .fromFirstOccurrenceOf ("_", false, false)
                       .upToFirstOccurrenceOf ("_", false, false),
                   c.fileSession);
        EXPECT_EQ (logs[0].getParentDirectory(), m_writer.getLogFolder());
        EXPECT_EQ (linesOf (logs[0]).size(), c.writtenLines);
    }
}

TEST_F (LogWriter, AnEventWhoseTextHoldsNoCharacterIsWrittenAndReadsBack)
{
    // A file name from the folder can carry bytes such as ED A0 80, which the framework's strings
    // keep as the surrogate U+D800; its event is still written, the code point as U+FFFD.
    LogSender::getInstance();
    LogEntry event;
    event.log_id = kLogRenamePcProject;
    event.log_version = 10;
    event.strs.add (juce::String (juce::CharPointer_UTF8 ("a\xed\xa0\x80"
                                                          "b")));
    event.strs.add (juce::String (juce::CharPointer_UTF8 ("\xed\xa0\xbd\xed\xb8\x80")));
    SaveLogThread::addJsonData (LogSender::getInstance()->createJsonData (event));

    EXPECT_TRUE (m_writer.writeOneBatch());
    const auto logs = files ("*.log");
    ASSERT_EQ (logs.size(), 1);
    const auto lines = linesOf (logs[0]);
    ASSERT_EQ (lines.size(), 1);

    juce::var parsed;
    ASSERT_TRUE (infra::JsonTools::parse (lines[0], parsed).wasOk());
    EXPECT_EQ (parsed["str1"].toString(), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd"
                                                                                "b")));
    EXPECT_EQ (parsed["str2"].toString(),
               juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd\xef\xbf\xbd")));
    EXPECT_EQ (parsed["log_id"], juce::var ((int)kLogRenamePcProject));
}

TEST_F (LogWriter, DroppedLinesAreCountedInTheDebugLogWithoutTheirText)
{
    infra::test::LogCapture log;
    SaveLogThread::addJsonData ("secret-account-id");
    SaveLogThread::addJsonData ("{\"x\": 1}");
    SaveLogThread::addJsonData (lineFor (kSession, 1));
    EXPECT_TRUE (m_writer.writeOneBatch());

    EXPECT_EQ (log.count ("SaveLogThread: 2 queued line(s) without a session id dropped"), 1);
    for (const auto& line : log.lines())
        EXPECT_FALSE (line.contains ("secret")) << line;
}

TEST_F (LogWriter, AFolderThatDisappearsIsMadeAgain)
{
    SaveLogThread::addJsonData (lineFor (kSession, 1));
    ASSERT_TRUE (m_writer.writeOneBatch());
    m_writer.getLogFolder().deleteRecursively();
    SaveLogThread::addJsonData (lineFor (kSession, 2));
    ASSERT_TRUE (m_writer.writeOneBatch());
    EXPECT_EQ (files ("*.log").size(), 1);
}

TEST_F (LogWriter, ABatchThatCannotBeWrittenStaysQueued)
{
    // A plain file where the folder should be: nothing can be created inside it.
    m_writer.getLogFolder().replaceWithText ("in the way");
    for (int i = 0; i < 3; ++i)
        SaveLogThread::addJsonData (lineFor (kSession, i));

    EXPECT_FALSE (m_writer.writeOneBatch());
    ASSERT_EQ (SaveLogThread::getQueueSize(), 3u);
    EXPECT_EQ (SaveLogThread::m_logList.front(), lineFor (kSession, 0));

    m_writer.getLogFolder().deleteFile();
    EXPECT_TRUE (m_writer.writeOneBatch());
    EXPECT_EQ (linesOf (files ("*.log")[0]).size(), 3);
}

TEST_F (LogWriter, ABatchCutByAFullDiskIsNotHandedOnAndItsLinesStayQueued)
{
    // 20 lines of about 50 bytes under a 600-byte limit: the file would hold 11 lines and a cut
    // twelfth.
    infra::test::LogCapture log;
    for (int i = 0; i < 20; ++i)
        SaveLogThread::addJsonData (lineFor (kSession, i));

    bool written = true;
    {
        morlaine::test::ScopedFileSizeLimit limit (600);
        ASSERT_TRUE (limit.isActive());
        written = m_writer.writeOneBatch();
        SaveLogThread::addJsonData (lineFor (kSession, 20));
        written = m_writer.writeOneBatch() || written; // a second failure is not reported again
    }
    EXPECT_FALSE (written);
    EXPECT_TRUE (files().isEmpty()); // neither a cut ".log" nor a ".writing"
    ASSERT_EQ (SaveLogThread::getQueueSize(), 21u);
    EXPECT_EQ (SaveLogThread::m_logList.front(), lineFor (kSession, 0));
    EXPECT_EQ (m_writer.getFileCounter(), 0);
    int reports = 0;
    for (const auto& line : log.lines())
        reports += line.startsWith ("SaveLogThread:") ? 1 : 0;
    EXPECT_EQ (reports, 1);

    ASSERT_TRUE (m_writer.writeOneBatch());
    const auto logs = files ("*.log");
    ASSERT_EQ (logs.size(), 1);
    EXPECT_EQ (linesOf (logs[0]).size(), 21);
    EXPECT_EQ (linesOf (logs[0])[0], lineFor (kSession, 0));
}

TEST_F (LogWriter, AFailedRenameToLogKeepsTheLinesAndTheCounter)
{
    // A folder holding the ".log" name: the finished batch cannot be renamed onto it.
    const auto complete = m_writer.getLogFolder().getChildFile (
        SaveLogThread::makeFileName (m_now, kSession, 0, "log"));
    ASSERT_TRUE (complete.getChildFile ("x").create().wasOk());
    for (int i = 0; i < 3; ++i)
        SaveLogThread::addJsonData (lineFor (kSession, i));

    EXPECT_FALSE (m_writer.writeOneBatch());
    EXPECT_EQ (SaveLogThread::getQueueSize(), 3u);
    EXPECT_EQ (m_writer.getFileCounter(), 0);
    EXPECT_TRUE (files ("*.writing").isEmpty()); // the next start would only delete it

    ASSERT_TRUE (complete.deleteRecursively());
    ASSERT_TRUE (m_writer.writeOneBatch());
    EXPECT_EQ (m_writer.getFileCounter(), 1);
    ASSERT_TRUE (complete.existsAsFile());
    EXPECT_EQ (linesOf (complete).size(), 3);
}

TEST_F (LogWriter, TheLogFolderAndItsFilesArePrivate)
{
    morlaine::test::ScopedUmask mask (022);
    SaveLogThread::addJsonData (lineFor (kSession, 1));
    ASSERT_TRUE (m_writer.writeOneBatch());
    const auto folder = m_writer.getLogFolder();
    EXPECT_EQ (morlaine::test::permissionsOf (folder.getFullPathName().toRawUTF8()), 0700);
    EXPECT_EQ (morlaine::test::permissionsOf (files ("*.log")[0].getFullPathName().toRawUTF8()),
               0600);
}

TEST_F (LogWriter, StoppingWritesEveryQueuedLineAtOnce)
{
    // Long waits: without the drain on stop nothing would be written before the test ends.
    m_writer.setTiming ({60000, 60000});
    m_writer.startThreads();
    for (int i = 0; i < 5000; ++i)
        SaveLogThread::addJsonData (lineFor (kSession, i));

    const auto started = juce::Time::getMillisecondCounter();
    m_writer.stopThreads();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);

    EXPECT_FALSE (m_writer.isThreadRunning());
    EXPECT_EQ (SaveLogThread::getQueueSize(), 0u);
    const auto logs = files ("*.log");
    ASSERT_EQ (logs.size(), 2);
    EXPECT_EQ (linesOf (logs[0]).size() + linesOf (logs[1]).size(), 5000);
    EXPECT_TRUE (files ("*.writing").isEmpty());
}

TEST_F (LogWriter, TheThreadWritesABatchAfterItsDelay)
{
    m_writer.setTiming ({20, 10});
    m_writer.startThreads();
    EXPECT_EQ (m_writer.getThreadName(), "saveLogThrd");
    SaveLogThread::addJsonData (lineFor (kSession, 1));
    EXPECT_TRUE (
        morlaine::test::pumpMessagesUntil ([this] { return files ("*.log").size() == 1; }, 5000));
    m_writer.stopThreads();
}

TEST (LogTidy, StartUpDeletesWritingFilesAndRestoresOldReadingFiles)
{
    morlaine::test::ScopedTempFolder temp;
    const auto folder = temp.get();
    const juce::Time now (2026, 5, 15, 12, 30, 0, 0, true);
    auto stamp = [&] (int seconds)
    { return (now + juce::RelativeTime::seconds (seconds)).formatted ("%Y%m%d%H%M%S"); };

    struct Case
    {
        juce::String name;
        juce::String after; // "" : deleted
    };
    const juce::String sid = "_" + juce::String::repeatedString ("a", 32) + "_0";
    const Case cases[] = {
        {stamp (-120) + sid + ".reading", stamp (-120) + sid + ".log"},
        {stamp (120) + sid + ".reading", stamp (120) + sid + ".log"},
        {stamp (-60) + sid + ".reading", stamp (-60) + sid + ".log"},
        {stamp (-20) + sid + ".reading", stamp (-20) + sid + ".reading"},
        {stamp (59) + sid + ".reading", stamp (59) + sid + ".reading"},
        {"nodigits" + sid + ".reading", ""},
        {"2026061512" + sid + ".reading", ""},
        {stamp (-120) + sid + ".writing", ""},
        {stamp (-120) + sid + "1.log", stamp (-120) + sid + "1.log"},
    };
    for (const auto& c : cases)
        folder.getChildFile (c.name).replaceWithText ("{}\n");

    SaveLogThread::deleteWritingFiles (folder);
    SaveLogThread::restoreReadingFiles (folder, now);

    int expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.after.isNotEmpty())
        {
            ++expected;
            EXPECT_TRUE (folder.getChildFile (c.after).existsAsFile());
        }
        if (c.after != c.name)
        {
            EXPECT_FALSE (folder.getChildFile (c.name).existsAsFile());
        }
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), expected);

    // A missing folder is left alone.
    SaveLogThread::deleteWritingFiles (folder.getChildFile ("missing"));
    SaveLogThread::restoreReadingFiles (folder.getChildFile ("missing"), now);
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
}

TEST (LogWriterQueue, ManyThreadsQueueWithoutLoss)
{
    SaveLogThread::clearQueue();
    std::vector<std::unique_ptr<juce::Thread>> threads;
    struct Adder : juce::Thread
    {
        Adder() : juce::Thread ("adder") {}
        void run() override
        {
            for (int i = 0; i < 1000; ++i)
                SaveLogThread::addJsonData (lineFor (kSession, i));
        }
    };
    for (int t = 0; t < 4; ++t)
    {
        threads.push_back (std::make_unique<Adder>());
        threads.back()->startThread();
    }
    for (auto& t : threads)
        t->waitForThreadToExit (10000);
    EXPECT_EQ (SaveLogThread::getQueueSize(), 4000u);
    SaveLogThread::clearQueue();
}
