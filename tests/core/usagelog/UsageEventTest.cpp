#include "common/TestSupport.h"
#include "infra/JsonTools.h"
#include "usagelog/JsonLineWriter.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"
#include "usagelog/UserInfo.h"

#include <gtest/gtest.h>

namespace
{
const juce::String kSession = "0123456789abcdef0123456789abcdef";
const juce::String kMachine = "fedcba9876543210fedcba9876543210";

class UsageEvent : public testing::Test
{
protected:
    void SetUp() override
    {
        LogSender::getInstance();
        m_savedMachineId = LogSender::machineID;
        LogSender::machineID = kMachine;
        LogSender::setSessionId (kSession);
        LogSender::setUserInfo (&m_user);
        SaveLogThread::clearQueue();
    }

    void TearDown() override
    {
        LogSender::setUserInfo (nullptr);
        LogSender::setSessionId ({});
        LogSender::machineID = m_savedMachineId;
        SaveLogThread::clearQueue();
    }

    static juce::String line (const LogEntry& e)
    {
        return LogSender::getInstance()->createJsonData (
            e, juce::Time (2026, 11, 18, 10, 11, 12, 0, true));
    }

    UserInfo m_user;
    juce::String m_savedMachineId;
};

LogEntry entry (int id, int error, juce::StringArray strs, std::initializer_list<short> values)
{
    LogEntry e;
    e.log_id = (std::uint8_t)id;
    e.log_version = 10;
    e.error_code = (std::uint8_t)error;
    for (auto& s : strs)
        e.strs.add (s);
    for (auto v : values)
        e.values.add (v);
    return e;
}
} // namespace

TEST_F (UsageEvent, LineHasTheMembersInOrderWithColonBlankAndCommaBlank)
{
    EXPECT_EQ (
        line (entry (kLogImportProject, 3, {"x"}, {})),
        "{\"session_id\": \"" + kSession +
            "\", \"time\": \"2026-12-18 10:11:12\", "
            "\"app_ver\": \"1.4.0\", \"uid\": \"" +
            kMachine + "\", \"machine_id\": \"" + kMachine +
            "\", \"license\": \"free\", \"log_id\": 208, \"log_version\": 10, \"error_code\": 3, "
            "\"function_type\": 0, \"str1\": \"x\", \"str2\": \"\", \"str3\": \"\", "
            "\"str4\": \"\", \"str5\": \"\"}");
}

TEST_F (UsageEvent, OnlyFiveStringsAreSentAndValuesFollowInOrder)
{
    const auto text =
        line (entry (kLogLogin, 0, {"a", "b", "c", "d", "e", "f", "g"}, {-1, 300, -32768, 32767}));
    EXPECT_TRUE (text.endsWith ("\"str5\": \"e\", \"value1\": -1, \"value2\": 300, "
                                "\"value3\": -32768, \"value4\": 32767}"));
    EXPECT_FALSE (text.contains ("\"f\""));
    EXPECT_FALSE (text.contains ("str6"));
}

TEST_F (UsageEvent, UidIsTheMachineIdUntilSignInAndStaysAfterLogout)
{
    auto uidOf = [] (const juce::String& text)
    { return juce::JSON::parse (text)["uid"].toString(); };
    const auto e = entry (kLogConnect, 0, {}, {});

    EXPECT_EQ (uidOf (line (e)), kMachine);
    m_user.signIn ("account-42", "me@example.invalid");
    EXPECT_EQ (uidOf (line (e)), "account-42");
    m_user.logOut();
    EXPECT_EQ (uidOf (line (e)), "account-42");
    EXPECT_FALSE (m_user.isLoggedIn());
    EXPECT_TRUE (m_user.getEmail().isEmpty());

    LogSender::setUserInfo (nullptr);
    EXPECT_EQ (uidOf (line (e)), kMachine);
}

TEST_F (UsageEvent, LineIsValidAsciiJsonWhateverTheTextHolds)
{
    juce::String nasty;
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        nasty += juce::String::charToString (c);
    nasty += juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe6\x97\xa5"));

    const auto text = line (entry (kLogRenamePcProject, 0, {nasty, "quote\"back\\slash"}, {}));

    // Strict JSON: no "\a" (the framework's writer would produce one for U+0007).
    EXPECT_FALSE (text.contains ("\\a"));
    EXPECT_TRUE (text.contains ("\\u0007"));
    for (auto c : text)
        ASSERT_TRUE (c >= 0x20 && c < 0x7f) << (int)c;

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["str1"].toString(), nasty);

    // Above the basic plane: a UTF-16 pair, as JSON wants it.
    const auto emoji = line (
        entry (kLogLogin, 0, {juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9"))}, {}));
    EXPECT_TRUE (emoji.contains ("\"str1\": \"\\ud83c\\udfb9\""));
    EXPECT_EQ (parsed["str2"].toString(), "quote\"back\\slash");
}

TEST (JsonLineWriter, EveryLineReadsBackWithTheReadersOfTheLogs)
{
    // What the line writer takes, the application's JSON reader reads back: texts as given, each
    // code point that is no character (a surrogate, a value above U+10FFFF) as U+FFFD.
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String readBack;
    };
    const juce::juce_wchar above[] = {'x', 0x110000, 0x1fffff, 0};
    const juce::juce_wchar pair[] = {0xd83c, 0xdfb9, 0};
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a lone high surrogate", juce::String (juce::CharPointer_UTF8 ("\xed\xa0\x80")),
         replacement},
        {"a lone low surrogate", juce::String (juce::CharPointer_UTF8 ("z\xed\xbf\xbf")),
         "z" + replacement},
        {"a pair kept as two code points", juce::String (juce::CharPointer_UTF32 (pair)),
         replacement + replacement},
        {"above the last code point", juce::String (juce::CharPointer_UTF32 (above)),
         "x" + replacement + replacement},
        {"above the basic plane", juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9")),
         juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9"))},
        {"the replacement itself", replacement, replacement},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::DynamicObject object;
        object.setProperty ("session_id", kSession);
        object.setProperty (juce::Identifier (c.text), c.text);
        object.setProperty ("n", (juce::int64)-9000000000LL);
        const auto line = JsonLineWriter::write (object);

        juce::var parsed;
        ASSERT_TRUE (infra::JsonTools::parse (line, parsed).wasOk()) << line;
        auto* read = parsed.getDynamicObject();
        ASSERT_NE (read, nullptr);
        ASSERT_EQ (read->getProperties().size(), 3);
        EXPECT_EQ (read->getProperties().getName (1).toString(), c.readBack);
        EXPECT_EQ (read->getProperties().getValueAt (1).toString(), c.readBack);
        EXPECT_EQ (JsonLineWriter::asWritten (c.text), c.readBack);
        EXPECT_EQ ((juce::int64)parsed["n"], -9000000000LL);
    }
}

TEST_F (UsageEvent, ManagerEntryLogQueuesOneLineWithVersionTenAndFunctionTypeZero)
{
    LogSender::getInstance()->ManagerEntryLog (kLogExportPattern, 99, 2, 7, {"file.mid"}, {5});

    ASSERT_EQ (SaveLogThread::getQueueSize(), 1u);
    const auto parsed = juce::JSON::parse (SaveLogThread::m_logList.front());
    EXPECT_EQ ((int)parsed["log_id"], 218);
    EXPECT_EQ ((int)parsed["log_version"], 10);
    EXPECT_EQ ((int)parsed["error_code"], 2);
    EXPECT_EQ ((int)parsed["function_type"], 0);
    EXPECT_EQ (parsed["str1"].toString(), "file.mid");
    EXPECT_EQ ((int)parsed["value1"], 5);
    EXPECT_EQ (parsed["session_id"].toString(), kSession);
}

TEST (MachineId, AnExistingFileIsUsedAsItIsAndAMissingOneIsMadeOnce)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile (".machineID.bin");

    const auto made = LogSender::readOrCreateMachineId (file);
    EXPECT_EQ (made.length(), 32);
    EXPECT_TRUE (made.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (file.loadFileAsString(), made); // no line end
    EXPECT_EQ (LogSender::readOrCreateMachineId (file), made);

    // An existing file's text is the id as it is (outer white space ignored) and is never
    // replaced; the usage line carries exactly that id.
    file.replaceWithText ("not-a-uuid\n", false, false, nullptr);
    EXPECT_EQ (LogSender::readOrCreateMachineId (file), "not-a-uuid");
    EXPECT_EQ (file.loadFileAsString(), "not-a-uuid\n");
}

TEST (MachineId, FirstUseMakesTheDataFolderAndTheFile)
{
    LogSender::getInstance();
    EXPECT_TRUE (LogSender::getApplicationDataFolder().isDirectory());
    EXPECT_TRUE (LogSender::getMachineIdFile().existsAsFile());
    EXPECT_EQ (LogSender::machineID, LogSender::getMachineIdFile().loadFileAsString());
    EXPECT_EQ (LogSender::getMachineIdFile().getParentDirectory().getFileName(),
               "Morlaine Manager");
}

TEST (SessionId, IsThirtyTwoHexDigits)
{
    const auto id = LogSender::makeSessionId();
    EXPECT_TRUE (LogSender::isValidSessionId (id));
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_NE (id, LogSender::makeSessionId());

    for (auto bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                     "../../../../etc/passwd/aaaaaaaaaaa", "0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE (LogSender::isValidSessionId (bad)) << bad;
}

TEST_F (UsageEvent, TheUserRecordCanChangeWhileAnotherThreadMakesLines)
{
    struct Reader : juce::Thread
    {
        Reader() : juce::Thread ("protocol") {}
        void run() override
        {
            for (int i = 0; i < 2000; ++i)
            {
                const auto uid = juce::JSON::parse (line (entry (7, 0, {}, {})))["uid"].toString();
                if (uid != kMachine && !uid.startsWith ("account-"))
                    ++bad;
            }
        }
        std::atomic<int> bad{0};
    } reader;

    reader.startThread();
    for (int i = 0; i < 2000; ++i)
    {
        m_user.signIn ("account-" + juce::String (i),
                       "user" + juce::String (i) + "@example.invalid");
        if (i % 3 == 0)
            m_user.logOut();
    }
    EXPECT_TRUE (reader.waitForThreadToExit (20000));
    EXPECT_EQ (reader.bad.load(), 0);
}
