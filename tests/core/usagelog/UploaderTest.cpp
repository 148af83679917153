#include "../infra/InfraTestSupport.h"
#include "common/NamedPipeTrap.h"
#include "common/TestSupport.h"
#include "http/HttpFixture.h"
#include "infra/AppConfig.h"
#include "usagelog/LogSender.h"
#include "usagelog/SaveLogThread.h"
#include "usagelog/UploadLogThread.h"

#include <gtest/gtest.h>

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;

namespace
{
const juce::String kPath = UploadLogThread::kUploadPath;
const juce::String kPassword = "Pw0rdPw0rd12"; // a test value, never a real one
const juce::String kFileStem = "20260102030405_00112233445566778899aabbccddeeff_0";

class Uploader : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = m_temp.get().getChildFile (".log");
        m_folder.createDirectory();
        m_uploader.setLogFolder (m_folder);
        m_uploader.setTiming ({10, 10, 1000, 300, 100});
        ASSERT_TRUE (m_uploader.configure (m_server.baseUrl(), "morlaine_manager", kPassword));
    }

    juce::File addLogFile (const juce::String& stem, const juce::String& content)
    {
        auto f = m_folder.getChildFile (stem + ".log");
        f.replaceWithText (content, false, false, "\n");
        return f;
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (auto& f : m_folder.findChildFiles (juce::File::findFiles, false))
            n.add (f.getFileName());
        n.sort (false);
        return n;
    }

    morlaine::test::ScopedTempFolder m_temp;
    juce::File m_folder;
    HttpFixture m_server;
    UploadLogThread m_uploader;
};
} // namespace

TEST_F (Uploader, SendsOneMultipartPostWithBasicAuthorization)
{
    const juce::String content =
        "{\"session_id\": \"x\", \"n\": 1}\n{\"session_id\": \"x\", \"n\": 2}\n";
    addLogFile (kFileStem, content);
    m_server.setReply ("POST", kPath, HttpReply::withStatus (200));

    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUploaded);

    const auto requests = m_server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, kPath);
    EXPECT_EQ (r.query, "platform=morlaine_manager&client=morlaine_manager&version=1.4.0");
    EXPECT_EQ (r.header ("Authorization"),
               "Basic " + juce::Base64::toBase64 ("morlaine_manager:" + kPassword));
    EXPECT_EQ (r.header ("Authorization"), "Basic bW9ybGFpbmVfbWFuYWdlcjpQdzByZFB3MHJkMTI=");
    EXPECT_EQ (r.header ("Accept"), "*/*");
    EXPECT_TRUE (r.header ("Content-Type").startsWith ("multipart/form-data; boundary="));

    const auto* log = r.part ("log");
    ASSERT_NE (log, nullptr);
    EXPECT_EQ (log->fileName, kFileStem + ".reading");
    EXPECT_EQ (log->contentType, "application/json");
    EXPECT_EQ (log->text(), content);
    EXPECT_TRUE (names().isEmpty());
}

TEST_F (Uploader, TheStatusDecidesWhetherTheFileGoesOrStays)
{
    struct Case
    {
        HttpReply reply;
        UploadLogThread::eRoundResult result;
        bool kept;
    };
    const Case cases[] = {
        {HttpReply::withStatus (200), UploadLogThread::kUploaded, false},
        {HttpReply::withStatus (200, "ignored body"), UploadLogThread::kUploaded, false},
        {HttpReply::withStatus (400), UploadLogThread::kRejected, false},
        {HttpReply::withStatus (401), UploadLogThread::kRejected, false},
        {HttpReply::withStatus (413), UploadLogThread::kRejected, false},
        {HttpReply::withStatus (201), UploadLogThread::kRetryLater, true},
        {HttpReply::withStatus (403), UploadLogThread::kRetryLater, true},
        {HttpReply::withStatus (404), UploadLogThread::kRetryLater, true},
        {HttpReply::withStatus (500), UploadLogThread::kRetryLater, true},
        {HttpReply::withStatus (503, "busy"), UploadLogThread::kRetryLater, true},
        {HttpReply::redirect ("/elsewhere", 302), UploadLogThread::kRetryLater, true},
        {HttpReply::redirect ("/elsewhere", 307), UploadLogThread::kRetryLater, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply.status);
        m_server.clearRequests();
        m_server.setReply ("POST", kPath, c.reply);
        addLogFile (kFileStem, "{\"session_id\": \"x\"}\n");

        EXPECT_EQ (m_uploader.uploadOneFile(), c.result);
        EXPECT_EQ (m_server.requestCount(), 1u); // a redirect is not followed
        EXPECT_EQ (names(), c.kept ? juce::StringArray (kFileStem + ".log") : juce::StringArray());
        m_folder.deleteRecursively();
        m_folder.createDirectory();
    }
}

TEST_F (Uploader, ANamedPipeAmongTheLogFilesIsKeptUnsentWithoutWaiting)
{
    infra::test::LogCapture log;
    morlaine::test::NamedPipeTrap pipe (m_folder.getChildFile (kFileStem + ".log"), 2000,
                                        m_folder.getChildFile (kFileStem + ".reading"));
    ASSERT_TRUE (pipe.made());
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUnreadable);
    EXPECT_FALSE (pipe.hadToRelease());
    EXPECT_EQ (names(), (juce::StringArray{kFileStem + ".log"}));
}

TEST_F (Uploader, NoAnswerKeepsTheFile)
{
    // Nothing listening.
    ASSERT_TRUE (
        m_uploader.configure ("http://127.0.0.1:" + juce::String (HttpFixture::closedPort()),
                              "morlaine_manager", kPassword));
    addLogFile (kFileStem, "{}\n");
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kRetryLater);
    EXPECT_EQ (names(), juce::StringArray (kFileStem + ".log"));
}

TEST_F (Uploader, AServerThatNeverAnswersTimesOut)
{
    m_server.setReply ("POST", kPath, HttpReply::hang());
    addLogFile (kFileStem, "{}\n");

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kRetryLater);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u); // deadline 300 ms
    EXPECT_EQ (names(), juce::StringArray (kFileStem + ".log"));
}

TEST_F (Uploader, StoppingCancelsAnUploadUnderWay)
{
    m_uploader.setTiming ({10, 10, 60000, 60000, 100});
    m_server.setReply ("POST", kPath, HttpReply::hang());
    addLogFile (kFileStem, "{}\n");

    m_uploader.startThread();
    ASSERT_TRUE (m_server.waitForRequests (1, 5000));
    const auto started = juce::Time::getMillisecondCounter();
    m_uploader.stop();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_FALSE (m_uploader.isThreadRunning());
    EXPECT_EQ (names(), juce::StringArray (kFileStem + ".log"));
}

TEST_F (Uploader, StoppingLetsAnUploadThatIsAnsweredSoonFinish)
{
    m_uploader.setTiming ({10, 10, 5000, 5000, 3000});
    auto slow = HttpReply::withStatus (200);
    slow.delayMs = 200;
    m_server.setReply ("POST", kPath, slow);
    addLogFile (kFileStem, "{}\n");

    m_uploader.startThread();
    ASSERT_TRUE (m_server.waitForRequests (1, 5000));
    m_uploader.stop();
    EXPECT_TRUE (names().isEmpty()); // answered within the grace time: sent, not sent again later
}

TEST_F (Uploader, WithoutAPasswordOrWithAPlainRemoteAddressItIsNotConfigured)
{
    UploadLogThread other;
    EXPECT_FALSE (other.isConfigured());
    EXPECT_FALSE (other.configure (m_server.baseUrl(), "morlaine_manager", ""));
    EXPECT_FALSE (other.configure ("http://logs.example.invalid", "morlaine_manager", kPassword));
    EXPECT_FALSE (other.configure ("ftp://127.0.0.1", "morlaine_manager", kPassword));
    EXPECT_FALSE (other.isConfigured());
    EXPECT_TRUE (other.configure ("https://logs.example.invalid/", "morlaine_manager", kPassword));
    EXPECT_EQ (other.getUploadURL().toString (true),
               "https://logs.example.invalid/api/log/v1/log_morlaine?platform=morlaine_manager"
               "&client=morlaine_manager&version=1.4.0");

    infra::AppConfig config = infra::AppConfig::defaults();
    config.logPassword = {};
    EXPECT_FALSE (other.configure (config));
}

TEST_F (Uploader, HeaderTextIsBasicAuthorizationThenAccept)
{
    EXPECT_EQ (UploadLogThread::makeHeaderText ("morlaine_manager", "abc123DEF456"),
               "Authorization: Basic bW9ybGFpbmVfbWFuYWdlcjphYmMxMjNERUY0NTY=\r\nAccept: */*\r\n");
}

TEST_F (Uploader, TheThreadSendsFilesAndRemovesTheEmptyFolderWhenItEnds)
{
    m_server.setReply ("POST", kPath, HttpReply::withStatus (200));
    addLogFile (kFileStem, "{}\n");
    addLogFile ("20260102030405_00112233445566778899aabbccddeeff_1", "{}\n");

    m_uploader.startThread();
    EXPECT_EQ (m_uploader.getThreadName(), "uploadLogThrd");
    EXPECT_TRUE (m_server.waitForRequests (2, 5000));
    EXPECT_TRUE (morlaine::test::pumpMessagesUntil ([this] { return names().isEmpty(); }, 5000));
    m_uploader.stop();
    EXPECT_FALSE (m_folder.exists());
}

TEST_F (Uploader, AFolderStillHoldingAFileStays)
{
    m_server.setReply ("POST", kPath, HttpReply::withStatus (500));
    addLogFile (kFileStem, "{}\n");

    m_uploader.startThread();
    EXPECT_TRUE (m_server.waitForRequests (2, 5000)); // retried after the short wait
    m_uploader.stop();
    EXPECT_TRUE (m_folder.isDirectory());
    EXPECT_EQ (names(), juce::StringArray (kFileStem + ".log"));
}

TEST_F (Uploader, AFileThatCannotBeRenamedIsNotRetriedInATightLoop)
{
    // A folder named like a log file: it is not a file, so the listing skips it; a file whose
    // ".reading" name is taken by a folder cannot be renamed.
    addLogFile (kFileStem, "{}\n");
    m_folder.getChildFile (kFileStem + ".reading").createDirectory();
    m_folder.getChildFile (kFileStem + ".reading").getChildFile ("x").replaceWithText ("x");

    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kRenameFailed);

    m_uploader.setTiming ({10, 200, 1000, 300, 100});
    m_uploader.startThread();
    morlaine::test::pumpMessagesFor (300);
    m_uploader.stop();
    EXPECT_LE (m_uploader.getRoundCount(), 4); // one try per wait, not thousands
    EXPECT_GE (m_uploader.getRoundCount(), 1);
    EXPECT_EQ (m_server.requestCount(), 0u);
    EXPECT_TRUE (m_folder.getChildFile (kFileStem + ".log").existsAsFile());
}

TEST_F (Uploader, FilesGoOldestFirstAndAFailingFileWaitsWhileTheOthersAreSent)
{
    // Made newest first, so a listing in creation order would not be the age order.
    const juce::String a = "20260102030405_00112233445566778899aabbccddeeff_0";
    const juce::String b = "20260102030406_00112233445566778899aabbccddeeff_1";
    const juce::String c = "20260102030407_00112233445566778899aabbccddeeff_2";
    for (const auto& stem : {c, b, a})
        addLogFile (stem, "{\"session_id\": \"" + stem + "\"}\n");

    auto sentNames = [this]
    {
        juce::StringArray sent;
        for (const auto& r : m_server.requests())
            if (const auto* part = r.part ("log"))
                sent.add (part->fileName.upToLastOccurrenceOf (".", false, false));
        return sent;
    };

    // The oldest fails once; the next rounds send the others before it comes back.
    m_server.setReply ("POST", kPath, HttpReply::withStatus (500));
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kRetryLater);
    m_server.setReply ("POST", kPath, HttpReply::withStatus (200));
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUploaded);
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUploaded);
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUploaded);
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kNoFile);
    EXPECT_EQ (sentNames(), juce::StringArray (a, b, c, a));
    EXPECT_TRUE (names().isEmpty());
}

TEST_F (Uploader, AnUnreadableFileIsNeverSentNorDeletedAndIsReportedOnce)
{
    infra::test::LogCapture log;
    const juce::String bad = "20260102030405_00112233445566778899aabbccddeeff_0";
    const juce::String good = "20260102030406_00112233445566778899aabbccddeeff_1";
    addLogFile (bad, "{\"session_id\": \"x\"}\n");
    addLogFile (good, "{\"session_id\": \"y\"}\n");
    m_uploader.setFileReader (
        [&] (const juce::File& f, juce::MemoryBlock& body)
        {
            if (f.getFileName().startsWith (bad))
                return false;
            return f.loadFileAsData (body);
        });
    m_server.setReply ("POST", kPath, HttpReply::withStatus (200));

    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUnreadable);
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUploaded); // the other one
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUnreadable);
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUnreadable);

    ASSERT_EQ (m_server.requestCount(), 1u);
    EXPECT_EQ (m_server.requests()[0].part ("log")->fileName, good + ".reading");
    EXPECT_EQ (names(), juce::StringArray (bad + ".log"));

    int reports = 0;
    for (const auto& line : log.lines())
        reports += line.contains ("cannot read") && line.contains (bad) ? 1 : 0;
    EXPECT_EQ (reports, 1);
}

TEST_F (Uploader, AFileTooLargeToSendCountsAsUnreadable)
{
    const auto f = addLogFile (kFileStem, "");
    ASSERT_TRUE (f.replaceWithText ("x"));
    {
        juce::FileOutputStream out (f);
        ASSERT_TRUE (out.setPosition (UploadLogThread::kMaxFileSize));
        out.writeByte ('x'); // sparse: nothing of this is really on the disk
    }
    m_server.setReply ("POST", kPath, HttpReply::withStatus (200));
    EXPECT_EQ (m_uploader.uploadOneFile(), UploadLogThread::kUnreadable);
    EXPECT_EQ (m_server.requestCount(), 0u);
    EXPECT_EQ (names(), juce::StringArray (kFileStem + ".log"));
}

//==============================================================================
TEST (UsageLogFlow, AnEventBecomesAFileThatIsUploadedAndDeleted)
{
    morlaine::test::ScopedTempFolder temp;
    HttpFixture server;
    server.setReply ("POST", kPath, HttpReply::withStatus (200));
    SaveLogThread::clearQueue();
    LogSender::setSessionId (LogSender::makeSessionId());

    auto folder = temp.get().getChildFile (".log");
    auto uploader = std::make_unique<UploadLogThread>();
    ASSERT_TRUE (uploader->configure (server.baseUrl(), "morlaine_manager", kPassword));
    uploader->setLogFolder (folder);
    uploader->setTiming ({10, 10, 2000, 2000});

    SaveLogThread writer;
    writer.setLogFolder (folder);
    writer.setTiming ({20, 10});
    writer.setUploadLogThread (std::move (uploader));
    writer.startThreads();
    ASSERT_TRUE (writer.isThreadRunning());
    ASSERT_TRUE (writer.getUploadLogThread()->isThreadRunning());

    LogSender::getInstance()->ManagerEntryLog (kLogConnect, 10, 0, 0, {}, {});
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    EXPECT_TRUE (morlaine::test::pumpMessagesUntil (
        [&] { return folder.findChildFiles (juce::File::findFiles, false).isEmpty(); }, 5000));

    const auto request = server.requests()[0];
    const auto* part = request.part ("log");
    ASSERT_NE (part, nullptr);
    EXPECT_TRUE (part->fileName.startsWith (juce::Time::getCurrentTime().formatted ("%Y")));
    EXPECT_TRUE (part->fileName.contains ("_" + LogSender::getSessionId() + "_0.reading"));
    const auto parsed = juce::JSON::parse (part->text().upToFirstOccurrenceOf ("\n", false, false));
    EXPECT_EQ ((int)parsed["log_id"], 201);

    writer.stopThreads();
    EXPECT_EQ (writer.getUploadLogThread(), nullptr);
    EXPECT_FALSE (folder.exists());
    LogSender::setSessionId ({});
}

TEST (UsageLogFlow, AnUnconfiguredUploaderDoesNotStartAndFilesStay)
{
    morlaine::test::ScopedTempFolder temp;
    SaveLogThread::clearQueue();
    auto folder = temp.get().getChildFile (".log");
    folder.createDirectory();
    folder.getChildFile (kFileStem + ".log").replaceWithText ("{}\n");

    auto uploader = std::make_unique<UploadLogThread>();
    EXPECT_FALSE (uploader->configure ("https://logs.example.invalid", "morlaine_manager", {}));
    uploader->setLogFolder (folder);

    SaveLogThread writer;
    writer.setLogFolder (folder);
    writer.setUploadLogThread (std::move (uploader));
    writer.startThreads();
    EXPECT_TRUE (writer.isThreadRunning());
    EXPECT_FALSE (writer.getUploadLogThread()->isThreadRunning());
    writer.stopThreads();
    EXPECT_TRUE (folder.getChildFile (kFileStem + ".log").existsAsFile());
}

TEST (UsageLogFlow, StartUpDropsCutShortBatchesAndSendsFilesLeftByAnEarlierRun)
{
    morlaine::test::ScopedTempFolder temp;
    HttpFixture server;
    server.setReply ("POST", kPath, HttpReply::withStatus (200));
    SaveLogThread::clearQueue();

    auto folder = temp.get().getChildFile (".log");
    folder.createDirectory();
    const auto old =
        (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5)).formatted ("%Y%m%d%H%M%S");
    const auto sid = "_" + juce::String::repeatedString ("b", 32);
    folder.getChildFile (old + sid + "_0.writing").replaceWithText ("{\"session_id\": \"cut\"}\n");
    folder.getChildFile (old + sid + "_1.reading")
        .replaceWithText ("{\"session_id\": \"reading\"}\n");
    folder.getChildFile (old + sid + "_2.log").replaceWithText ("{\"session_id\": \"log\"}\n");
    folder.getChildFile ("junk.reading").replaceWithText ("x");

    auto uploader = std::make_unique<UploadLogThread>();
    ASSERT_TRUE (uploader->configure (server.baseUrl(), "morlaine_manager", kPassword));
    uploader->setLogFolder (folder);
    uploader->setTiming ({10, 10, 2000, 2000});
    SaveLogThread writer;
    writer.setLogFolder (folder);
    writer.setTiming ({20, 10});
    writer.setUploadLogThread (std::move (uploader));
    writer.startThreads();

    ASSERT_TRUE (server.waitForRequests (2, 10000));
    EXPECT_TRUE (morlaine::test::pumpMessagesUntil (
        [&] { return folder.findChildFiles (juce::File::findFiles, false).isEmpty(); }, 5000));
    writer.stopThreads();

    juce::StringArray sent;
    for (const auto& r : server.requests())
        if (const auto* part = r.part ("log"))
            sent.add (part->fileName);
    sent.sort (false);
    EXPECT_EQ (sent, juce::StringArray (old + sid + "_1.reading", old + sid + "_2.reading"));
    EXPECT_FALSE (folder.exists());
}
