// The services program that README's "try it" commands use: its login, its announcement
// documents from the example file, and its log collection, asked the way the application asks.
#include "common/TestSupport.h"
#include "http/HttpFixture.h"
#include "online/service/AnnouncementContent.h"
#include "online/service/AnnouncementService.h"
#include "online/service/IdentityService.h"

#include <gtest/gtest.h>

using online::HttpClient;

namespace
{
class OnlineSimProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = morlaine::test::HttpFixture::closedPort();
        base = "http://127.0.0.1:" + juce::String (port);
        ASSERT_TRUE (program.start (juce::StringArray{
            MORLAINE_ONLINE_SIM, "--port", juce::String (port), "--account",
            "me@example.invalid:secret", "--account", "other@example.invalid:pw:fixed-uid",
            "--api-key", "Abcdefghijklmnopqrstu_12", "--announcements",
            MORLAINE_ANNOUNCEMENTS_EXAMPLE, "--log-dir", logs.get().getFullPathName()}));
        // Up once the login answers at all.
        for (int i = 0; i < 100; ++i)
        {
            HttpClient probe;
            if (probe.get (juce::URL (base + "/none"), 500).opened)
                return;
            juce::Thread::sleep (50);
        }
        FAIL() << "the program did not come up";
    }

    void TearDown() override
    {
        program.kill();
        program.waitForProcessToFinish (5000);
    }

    online::IdentityService::Outcome login (const juce::String& id, const juce::String& password,
                                            const juce::String& key = "Abcdefghijklmnopqrstu_12")
    {
        HttpClient client;
        return online::IdentityService::login (client, base + "/accounts.login", key, id, password,
                                               5000);
    }

    morlaine::test::ScopedTempFolder logs;
    juce::ChildProcess program;
    int port = 0;
    juce::String base;
};
} // namespace

TEST_F (OnlineSimProgram, AccountsFromTheCommandLineSignInAndOthersDoNot)
{
    const auto me = login ("me@example.invalid", "secret");
    EXPECT_EQ (me.result, online::IdentityService::kLoginSucceeded);
    EXPECT_TRUE (me.uid.startsWith ("sim-"));
    EXPECT_EQ (login ("me@example.invalid", "secret").uid, me.uid); // the same id every time
    EXPECT_EQ (login ("other@example.invalid", "pw").uid, "fixed-uid");

    EXPECT_EQ (login ("me@example.invalid", "wrong").result,
               online::IdentityService::kLoginIncorrect);
    EXPECT_EQ (login ("nobody@example.invalid", "secret").result,
               online::IdentityService::kLoginIncorrect);
    EXPECT_EQ (login ("me@example.invalid", "secret", "Another_key_0123456789ab").result,
               online::IdentityService::kLoginIncorrect);
}

TEST_F (OnlineSimProgram, TheExampleAnnouncementsFillAPage)
{
    HttpClient client;
    const auto lastUpdate = logs.get().getChildFile (".lastupdate.bin");
    const auto fetched = online::AnnouncementService::fetch (client, base, lastUpdate);
    ASSERT_TRUE (fetched.ok);
    EXPECT_TRUE (fetched.hasNew);

    const auto page = online::AnnouncementContent::build (
        fetched.replies, "en", juce::String ("0123456789abcdef0123456789abcdef"), nullptr);
    EXPECT_EQ (page.announcements.size(), 2u);
    EXPECT_TRUE (page.hasFirmwareNotes);
    EXPECT_TRUE (page.hasManagerNotes);
    ASSERT_EQ (page.links.size(), 2u);
    EXPECT_TRUE (page.links[1].target.endsWith ("s=0123456789abcdef0123456789abcdef"));
    EXPECT_EQ (online::AnnouncementContent::build (fetched.replies, "ja", {}, nullptr)
                   .announcements.size(),
               1u);

    // Fetched again: nothing new.
    HttpClient again;
    EXPECT_FALSE (online::AnnouncementService::fetch (again, base, lastUpdate).hasNew);
}

TEST_F (OnlineSimProgram, UploadedLogsAreKept)
{
    juce::MemoryBlock body ("{\"log_id\": 219}\n", 16);
    const auto request = juce::URL (base + "/api/log/v1/log_morlaine")
                             .withDataToUpload ("log", "a.log", body, "application/json");
    juce::WebInputStream stream (request, true);
    stream.withConnectionTimeout (5000);
    ASSERT_TRUE (stream.connect (nullptr));
    EXPECT_EQ (stream.getStatusCode(), 200);
    const auto kept = logs.get().getChildFile ("upload-1.txt");
    ASSERT_TRUE (morlaine::test::pumpMessagesUntil ([&] { return kept.existsAsFile(); }, 5000));
    EXPECT_TRUE (kept.loadFileAsString().contains ("{\"log_id\": 219}"));
}
