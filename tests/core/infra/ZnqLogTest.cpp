// The diagnostic log: debug output, the time-stamped lines of log.txt, the 1 MiB rule, the
// debugger rule, line endings and the bounded formatting buffer.
#include "InfraTestSupport.h"
#include "common/FileLimits.h"

#include "infra/CheckedFileWrite.h"

#include <gtest/gtest.h>

using infra::ZnqLog;
using infra::test::LogCapture;

namespace
{
// A fixed local time lets the tests spell out whole log lines. The 250 ms do not appear in the
// stamp, which ends at the seconds: 03/27 14:05:09.
juce::Time march27()
{
    return juce::Time (2026, 2, 27, 14, 5, 9, 250, true); // months count from 0
}

// Reads raw bytes so that line endings can be compared exactly. A file that cannot be read gives
// an empty string.
juce::String fileText (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int)data.getSize());
}
} // namespace

TEST (ZnqLog, FprintfAppendsTimeStampedLinesWithTwoEmptyLinesBeforeTheFirstOfTheRun)
{
    LogCapture log;
    log.setNow (march27());

    ZnqLog::fprintf ("%s - %s", "void Foo::bar(int)", "ZNQ_EXISTS (pListener)");
    ZnqLog::fprintf ("second %d", 2);

    // The two empty lines separate this run from older content and come once; the second message
    // follows directly.
    EXPECT_EQ (fileText (log.logFile()),
               "\r\n\r\n03/27 14:05:09: void Foo::bar(int) - ZNQ_EXISTS (pListener)\r\n"
               "03/27 14:05:09: second 2\r\n");
    // The debug output gets the message without the time stamp.
    EXPECT_EQ (log.lines(), (std::vector<juce::String>{
                                "void Foo::bar(int) - ZNQ_EXISTS (pListener)", "second 2"}));
}

TEST (ZnqLog, PrintAndPrintfWriteToTheDebugOutputOnly)
{
    LogCapture log;
    ZnqLog::print ("plain");
    ZnqLog::printf ("value %04d", 7);
    EXPECT_EQ (log.lines(), (std::vector<juce::String>{"plain", "value 0007"}));
    EXPECT_FALSE (log.logFile().existsAsFile());
}

TEST (ZnqLog, LogLargerThanOneMebibyteIsDeletedBeforeWriting)
{
    struct Case
    {
        juce::int64 size;
        bool deleted;
    };
    // The limit is exclusive: a file of exactly 1048576 bytes is kept and appended to, and one
    // byte more gets it deleted.
    for (const auto& c :
         {Case{1048575, false}, Case{1048576, false}, Case{1048577, true}, Case{2000000, true}})
    {
        SCOPED_TRACE (c.size);
        // A fresh capture for each case starts a new run, so the two empty lines are expected each
        // time, also when old content is kept.
        LogCapture log;
        log.setNow (march27());
        {
            juce::MemoryBlock filler ((size_t)c.size, false);
            filler.fillWith ('x');
            ASSERT_TRUE (log.logFile().replaceWithData (filler.getData(), filler.getSize()));
        }

        ZnqLog::fprintf ("%s", "new line");
        const juce::String line ("\r\n\r\n03/27 14:05:09: new line\r\n");
        // The written line takes 4 + 16 + 8 + 2 = 30 bytes. A kept file of 1048576 bytes grows to
        // 1048606, while a deleted one starts again and ends at 30.
        EXPECT_EQ (log.logFile().getSize(), (c.deleted ? 0 : c.size) + line.getNumBytesAsUTF8());
        EXPECT_TRUE (fileText (log.logFile()).endsWith (line));
    }
}

TEST (ZnqLog, UnderADebuggerNothingReachesTheFileButTheDebugOutputStillGetsIt)
{
    LogCapture log;
    log.setUnderDebugger (true);
    ZnqLog::fprintf ("%s", "hidden from file");
    EXPECT_FALSE (log.logFile().existsAsFile());
    EXPECT_EQ (log.count ("hidden from file"), 1);
}

TEST (ZnqLog, BareLineFeedsBecomeCarriageReturnLineFeedInTheFile)
{
    struct Case
    {
        const char* message;
        const char* inFile;
    };
    // An existing CR LF pair must not turn into CR CR LF, and a CR without a line feed stays as it
    // is.
    for (const auto& c : {Case{"one\ntwo", "one\r\ntwo"}, Case{"one\r\ntwo", "one\r\ntwo"},
                          Case{"a\n\nb", "a\r\n\r\nb"}, Case{"lone\rreturn", "lone\rreturn"}})
    {
        SCOPED_TRACE (c.message);
        LogCapture log;
        log.setNow (march27());
        ZnqLog::fprintf ("%s", c.message);
        EXPECT_EQ (fileText (log.logFile()),
                   juce::String ("\r\n\r\n03/27 14:05:09: ") + c.inFile + "\r\n");
    }
}

TEST (ZnqLog, FileThatCannotBeOpenedGetsNothingAndTheMessageStillGoesOut)
{
    LogCapture log;
    // A regular file used as the parent folder makes opening log.txt below it fail, whatever
    // rights the test runs with.
    const auto blocker = log.folder().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));
    ZnqLog::setLogFile (blocker.getChildFile ("log.txt"));

    ZnqLog::fprintf ("%s", "still printed");
    EXPECT_EQ (log.count ("still printed"), 1);
    EXPECT_FALSE (blocker.getChildFile ("log.txt").exists());
}

TEST (ZnqLog, LongMessagesAreCutInsideTheBufferAtACharacterBoundary)
{
    LogCapture log;
    struct Case
    {
        const char* name;
        std::string text;
        // The longest message is 1023 bytes. Text of exactly that length passes whole, and 341
        // three-byte characters also make 1023, so that cut falls right behind a complete
        // character.
        int expectedBytes;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    std::string euros;
    for (int i = 0; i < 400; ++i)
        euros += euro; // 1200 bytes; 341 whole characters fit in 1023
    const std::vector<Case> cases{
        {"fits", std::string (1023, 'a'), 1023},
        {"ascii too long", std::string (5000, 'b'), 1023},
        {"multi-byte too long", euros, 1023 - (1023 % 3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One capture serves all cases, so the previous case's line has to go before the count of
        // one below can hold.
        log.clear();
        ZnqLog::printf ("%s", c.text.c_str());
        ASSERT_EQ (log.lines().size(), 1u);
        EXPECT_EQ ((int)log.lines()[0].getNumBytesAsUTF8(), c.expectedBytes);
        // A cut inside a character would leave an incomplete sequence at the end, which fails this
        // check.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (log.lines()[0].toRawUTF8(), 5000));
    }
}

TEST (ZnqLog, OutsideTextIsAnArgumentNeverAFormat)
{
    LogCapture log;
    // Used as a format, this would read arguments that were not passed, and %n would even write
    // through one. As an argument it must come out unchanged.
    const char* hostile = "%s%n%x%p";
    ZnqLog::fprintf ("%s", hostile);
    EXPECT_EQ (log.count (hostile), 1);

    // Bytes that are not UTF-8 are marked, not passed on.
    ZnqLog::printf ("%s", "bad \xFF\xFE bytes");
    // Each invalid byte becomes one question mark, so the two bytes give two and the text around
    // them survives.
    EXPECT_EQ (log.count ("bad ?? bytes"), 1);
}

TEST (ZnqLog, AssertionLinesHaveBothForms)
{
    LogCapture log;
    // The second argument may be a number or the text of the failed condition; both are joined to
    // the function name with the same separator.
    ZnqLog::assertion ("virtual Foo::~Foo()", 1);
    ZnqLog::assertion ("void Foo::bar()", "p_task");
    EXPECT_EQ (log.lines(),
               (std::vector<juce::String>{"virtual Foo::~Foo() - 1", "void Foo::bar() - p_task"}));
    // Assertion lines reach the file too, unlike those of print and printf.
    EXPECT_TRUE (fileText (log.logFile()).contains ("virtual Foo::~Foo() - 1\r\n"));
}

TEST (ZnqLog, LinesFromManyThreadsAreWrittenWhole)
{
    LogCapture log;
    log.setNow (march27());
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [t]
            {
                for (int i = 0; i < kEach; ++i)
                    ZnqLog::fprintf ("thread %d line %d %s", t, i,
                                     "with some words to make it longer");
            });
    for (auto& th : threads)
        th.join();

    auto lines = juce::StringArray::fromLines (fileText (log.logFile()));
    // Drops the empty lines at the start of the run, leaving 4 * 50 = 200 messages to count.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), kThreads * kEach);
    // Two mixed writes would break the start or the end of a line. The order between the threads
    // is left open.
    for (const auto& l : lines)
        EXPECT_TRUE (l.startsWith ("03/27 14:05:09: thread ") && l.endsWith ("to make it longer"))
            << l;
}

TEST (ZnqLog, DebugLinesNeverWaitForTheDiskYetEachIsWrittenInFullAndInOrder)
{
    // Every file sync of the checked write is counted; a debug line makes none, whichever thread
    // logs it (here the message thread), while the usage logs and settings keep theirs.
    LogCapture log;
    log.setNow (march27());
    constexpr int kLines = 1000;
    const auto syncsBefore = infra::CheckedFileWrite::getSyncCount();
    for (int i = 0; i < kLines; ++i)
        ZnqLog::fprintf ("line %04d %s", i, juce::String::repeatedString ("x", i % 97).toRawUTF8());
    EXPECT_EQ (infra::CheckedFileWrite::getSyncCount(), syncsBefore);

    auto lines = juce::StringArray::fromLines (fileText (log.logFile()));
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ (lines[i], "03/27 14:05:09: line " + juce::String (i).paddedLeft ('0', 4) + " " +
                                 juce::String::repeatedString ("x", i % 97));
    EXPECT_EQ (log.lines().size(), (size_t)kLines); // and each reached the debug output

    // The synced forms still sync.
    const auto file = log.folder().getChildFile ("record.log");
    ASSERT_TRUE (
        infra::CheckedFileWrite::append (file, "x", 1, infra::CheckedFileWrite::Access::kPrivate)
            .wasOk());
    EXPECT_EQ (infra::CheckedFileWrite::getSyncCount(), syncsBefore + 1);
}

TEST (ZnqLog, DefaultFileIsLogTxtBesideTheExecutable)
{
    EXPECT_EQ (ZnqLog::getDefaultLogFile(),
               juce::File::getSpecialLocation (juce::File::hostApplicationPath)
                   .getSiblingFile ("log.txt"));
}

TEST (ZnqLog, TheFileIsPrivateAndALineThatDoesNotFitIsNotLeftHalfWritten)
{
    morlaine::test::ScopedUmask mask (022);
    LogCapture log;
    log.setNow (march27());
    ZnqLog::fprintf ("first");
    EXPECT_EQ (morlaine::test::permissionsOf (log.logFile().getFullPathName().toRawUTF8()), 0600);

    const auto before = log.logFile().getSize();
    {
        // Room for a few more bytes only: the long line goes to the debug output, not the file.
        morlaine::test::ScopedFileSizeLimit limit ((rlim_t)before + 10);
        ZnqLog::fprintf ("%s", juce::String::repeatedString ("x", 200).toRawUTF8());
    }
    EXPECT_EQ (log.logFile().getSize(), before);
    EXPECT_EQ (log.lines().back(), juce::String::repeatedString ("x", 200));
}
