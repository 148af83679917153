// The announcement requests against the loopback fixture, the change check and its file, the
// date reading, and what the page shows from the documents.
#include "common/TestSupport.h"
#include "http/HttpFixture.h"
#include "online/service/AnnouncementContent.h"
#include "online/service/AnnouncementService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;
using online::AnnouncementContent;
using online::AnnouncementService;
using online::HttpClient;

namespace
{
// Pins the local time zone for the test's lifetime.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            m_old = old;
        setenv ("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old.empty())
            unsetenv ("TZ");
        else
            setenv ("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

juce::String doc (const char* root, const juce::String& body, const char* lastUpdate)
{
    return juce::String ("{\"last_update\":\"") + lastUpdate + "\",\"" + root + "\":" + body + "}";
}

void serveAll (HttpFixture& server, const char* lastUpdate)
{
    server.setReply ("GET", "/top-messages",
                     HttpReply::json (doc ("top_message_info", "[]", lastUpdate)));
    server.setReply ("GET", "/fw-release-info",
                     HttpReply::json (doc ("fw_release_info", "[]", lastUpdate)));
    server.setReply ("GET", "/mgr-release-info",
                     HttpReply::json (doc ("mgr_release_info", "[]", lastUpdate)));
    server.setReply ("GET", "/url-information",
                     HttpReply::json (doc ("url_info", "{}", lastUpdate)));
}

class Announcements : public ::testing::Test
{
protected:
    ScopedTimeZone zone{"UTC"};
    morlaine::test::ScopedTempFolder folder;
    juce::File lastUpdate = folder.get().getChildFile (".lastupdate.bin");
    HttpFixture server;
    HttpClient client;
};
} // namespace

TEST_F (Announcements, FourRequestsInOrderWithTheirParameters)
{
    serveAll (server, "2024-05-01T09:30:00Z");
    const auto result = AnnouncementService::fetch (client, server.baseUrl(), lastUpdate);
    ASSERT_TRUE (result.ok);
    EXPECT_TRUE (result.hasNew);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 4u);
    const char* targets[] = {
        "/top-messages?app_id=morlaine_manager_v1&request_count=-1",
        "/fw-release-info?app_id=morlaine_manager_v1&request_count=-1",
        "/mgr-release-info?app_id=morlaine_manager_v1&request_count=-1",
        "/url-information?app_id=morlaine_manager_v1",
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (requests[i].method, "GET");
        EXPECT_EQ (requests[i].target, targets[i]);
    }
    EXPECT_EQ (result.replies[3], doc ("url_info", "{}", "2024-05-01T09:30:00Z"));
}

TEST_F (Announcements, TheFirstRequestThatFailsEndsTheFetchAndLeavesTheFile)
{
    struct Case
    {
        const char* what;
        const char* path;
        HttpReply reply;
        size_t requests;
    };
    const Case cases[] = {
        {"404 first", "/top-messages", HttpReply::withStatus (404, "{}"), 1},
        {"500 second", "/fw-release-info",
         HttpReply::withStatus (500, R"({"last_update":"2030-01-01"})"), 2},
        {"hang fourth", "/url-information", HttpReply::hang(), 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.clearRequests();
        serveAll (server, "2024-05-01T09:30:00");
        server.setReply ("GET", c.path, c.reply);
        ASSERT_TRUE (lastUpdate.replaceWithText ("2000-01-01T00:00:00"));
        const auto result = AnnouncementService::fetch (client, server.baseUrl(), lastUpdate, 1000);
        EXPECT_FALSE (result.ok);
        EXPECT_FALSE (result.hasNew);
        EXPECT_EQ (server.requestCount(), c.requests);
        EXPECT_EQ (lastUpdate.loadFileAsString(), "2000-01-01T00:00:00");
        server.releaseHeldConnections();
    }

    HttpClient other;
    const auto closed = AnnouncementService::fetch (
        other, "http://127.0.0.1:" + juce::String (HttpFixture::closedPort()), lastUpdate);
    EXPECT_FALSE (closed.ok);
}

TEST_F (Announcements, EveryRequestHasTheFiveSecondTimeOut)
{
    EXPECT_EQ (AnnouncementService::kRequestTimeoutMs, 5000);
    serveAll (server, "2024-05-01T09:30:00");
    server.setReply ("GET", "/url-information", HttpReply::hang());
    const auto started = juce::Time::getMillisecondCounter();
    const auto result = AnnouncementService::fetch (client, server.baseUrl(), lastUpdate);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_FALSE (result.ok);
    EXPECT_GE (elapsed, 4900u);
    EXPECT_LT (elapsed, 8000u);
    server.releaseHeldConnections();
}

TEST_F (Announcements, OnlyALaterLastUpdateIsNewAndTheFileThenHoldsItExactly)
{
    struct Case
    {
        const char* stored; // nullptr: no file
        const char* served;
        bool hasNew;
        const char* fileAfter;
    };
    const Case cases[] = {
        {nullptr, "2024-05-01T09:30:00+09:00", true, "2024-05-01T09:30:00"},
        {"2024-05-01T09:30:00", "2024-05-01T09:30:00Z", false, "2024-05-01T09:30:00"},
        {"2024-05-01T09:30:00", "2024-05-01T09:30:01Z", true, "2024-05-01T09:30:01"},
        {"2024-05-01T09:30:00", "2024-04-30T23:59:59", false, "2024-05-01T09:30:00"},
        {"not a date", "2020-01-01", true, "2020-01-01T00:00:00"},
        {"2024-05-01T09:30:00", "2024/05/01", false, "2024-05-01T09:30:00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.served);
        lastUpdate.deleteFile();
        if (c.stored != nullptr)
            ASSERT_TRUE (lastUpdate.replaceWithText (c.stored));
        serveAll (server, c.served);
        const auto result = AnnouncementService::fetch (client, server.baseUrl(), lastUpdate);
        ASSERT_TRUE (result.ok);
        EXPECT_EQ (result.hasNew, c.hasNew);
        EXPECT_EQ (lastUpdate.loadFileAsString(), c.fileAfter);
    }
}

TEST (ParseDateTime, ReadsTheDateAndTimeAsLocalTime)
{
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"})
    {
        ScopedTimeZone pinned (zone);
        const auto nineThirty = juce::Time (2024, 4, 1, 9, 30, 0, 0, true);
        const auto midnight = juce::Time (2024, 4, 1, 0, 0, 0, 0, true);
        struct Case
        {
            const char* text;
            juce::Time expected;
        };
        const Case cases[] = {
            {"2024-05-01T09:30:00+09:00", nineThirty},
            {"2024-05-01T09:30:00Z", nineThirty},
            {"2024-05-01T09:30:00.123Z", nineThirty},
            {"2024-05-01T09:30:00-05:00", nineThirty}, // the minus zone stays, atoi stops there
            {"2024-05-01T09:30", nineThirty},
            {"2024-05-01", midnight},
            {"2024/05/01", juce::Time (0)},
            {"20240501", juce::Time (0)},
            {"2024-05-01-02", juce::Time (0)},
            {"", juce::Time (0)},
            {"2024-05-01T99999999999999:00", juce::Time (2024, 4, 1, 1000000000, 0, 0, 0, true)},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (zone) + " " + c.text);
            EXPECT_EQ (online::parseDateTime (c.text).toMilliseconds(),
                       c.expected.toMilliseconds());
        }
    }
}

//==============================================================================
namespace
{
juce::String item (const char* title, const char* body, const char* platforms,
                   const char* version = nullptr)
{
    juce::String lang = juce::String ("{\"platform\":") + platforms + ",\"title\":\"" + title +
                        "\",\"body\":\"" + body + "\"}";
    juce::String s = "{";
    if (version != nullptr)
        s << "\"version\":\"" << version << "\",";
    s << "\"contents\":{\"en\":" << lang
      << ",\"ja\":" << lang.replace (title, juce::String (title) + "-ja") << "}}";
    return s;
}

std::array<juce::String, 4> replies (const juce::String& top, const juce::String& fw,
                                     const juce::String& mgr, const juce::String& urls)
{
    return {top, fw, mgr, urls};
}

bool anyHttp (const juce::String& a)
{
    return a.startsWith ("https://") || a.startsWith ("http://");
}
} // namespace

TEST (AnnouncementPage, OnlyItemsForThisApplicationCountAndNotesAreBuiltByteForByte)
{
    const auto top = "{\"top_message_info\":[" + item ("A", "a", R"(["Win"])") + "," +
                     item ("B", "b", R"(["Win","Mac"])") + "," + item ("C", "c", R"(["mac"])") +
                     "," + item ("D", "d", R"("Mac")") + "," + item ("E", "e", R"(["Mac"])") + "]}";
    const auto fw = "{\"fw_release_info\":[" + item ("First", "x", R"(["Win"])", "1.0") + "," +
                    item ("Second", "line1\\nline2", R"(["Mac"])", "1.1") + "," +
                    item ("Third", "z", R"(["Mac"])", "1.2") + "]}";
    const auto page = AnnouncementContent::build (replies (top, fw, "{}", "{}"), "en", {}, anyHttp);

    EXPECT_EQ (page.pageTitle, "Information");
    ASSERT_TRUE (page.hasAnnouncementList);
    ASSERT_EQ (page.announcements.size(), 2u);
    EXPECT_EQ (page.announcements[0].title, "B");
    EXPECT_EQ (page.announcements[1].body, "e");

    ASSERT_TRUE (page.hasFirmwareNotes);
    EXPECT_EQ (page.firmwareTitle, "Morlaine FW:First"); // the first item's title, counting or not
    EXPECT_EQ (page.firmwareNotes, "==============1.1==============\r\nline1\nline2\r\n"
                                   "==============1.2==============\r\nz\r\n");
    EXPECT_FALSE (page.hasManagerNotes); // no list: the section keeps what it showed

    const auto ja = AnnouncementContent::build (replies (top, fw, "{}", "{}"), "ja", {}, anyHttp);
    EXPECT_EQ (ja.pageTitle, juce::String (juce::CharPointer_UTF8 (
                                 "\xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b")));
    EXPECT_EQ (ja.announcements[0].title, "B-ja");
}

TEST (AnnouncementPage, ARepliesWithoutTheAnnouncementListFillNothingElse)
{
    const auto fw = "{\"fw_release_info\":[" + item ("F", "x", R"(["Mac"])", "1") + "]}";
    for (const char* top : {"{}", "not json", R"({"top_message_info":{}})", ""})
    {
        SCOPED_TRACE (top);
        const auto page =
            AnnouncementContent::build (replies (top, fw, fw, "{}"), "en", {}, anyHttp);
        EXPECT_FALSE (page.hasAnnouncementList);
        EXPECT_FALSE (page.hasFirmwareNotes);
        EXPECT_TRUE (page.links.empty());
        EXPECT_EQ (page.pageTitle, "Information");
    }
}

TEST (AnnouncementPage, LinksFillTheSlotsInOrderAndSetTheHeight)
{
    auto link = [] (const char* comment, const char* url)
    { return juce::String ("{\"en\":{\"comment\":\"") + comment + "\",\"url\":\"" + url + "\"}}"; };
    struct Case
    {
        const char* what;
        juce::String urls;
        std::vector<juce::String> comments;
        int height;
    };
    const Case cases[] = {
        {"none", "{\"url_info\":{}}", {}, 680},
        {"1 and 3",
         "{\"url_info\":{\"1\":" + link ("one", "https://a.invalid/1") +
             ",\"2\":" + link ("", "https://a.invalid/2") +
             ",\"3\":" + link ("three", "https://a.invalid/3") + "}}",
         {"one", "three"},
         780},
        {"all five",
         "{\"url_info\":{\"5\":" + link ("e", "https://a/5") +
             ",\"4\":" + link ("d", "https://a/4") + ",\"3\":" + link ("c", "https://a/3") +
             ",\"2\":" + link ("b", "https://a/2") + ",\"1\":" + link ("a", "https://a/1") + "}}",
         {"a", "b", "c", "d", "e"},
         930},
        {"refused addresses",
         "{\"url_info\":{\"1\":" + link ("js", "javascript:alert(1)") +
             ",\"2\":" + link ("file", "file:///etc/passwd") +
             ",\"3\":" + link ("ok", "http://a.invalid/") + "}}",
         {"ok"},
         730},
        {"no url_info", "{}", {}, 680},
    };
    const auto top = juce::String ("{\"top_message_info\":[]}");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto page =
            AnnouncementContent::build (replies (top, "{}", "{}", c.urls), "en", {}, anyHttp);
        ASSERT_EQ (page.links.size(), c.comments.size());
        for (size_t i = 0; i < c.comments.size(); ++i)
            EXPECT_EQ (page.links[i].comment, c.comments[i]);
        EXPECT_EQ (page.pageHeight(), c.height);
    }
}

TEST (AnnouncementPage, TheMachineIdReplacesTheSurveyIdOnlyInHttpsLinks)
{
    const juce::String id = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        const char* url;
        std::optional<juce::String> machineId;
        juce::String target;
    };
    const Case cases[] = {
        {"https://s.invalid/q?a=1&s=!SURVEYID!&b=2", id, "https://s.invalid/q?a=1&b=2&s=" + id},
        {"https://s.invalid/q?s=%21SURVEYID%21", id, "https://s.invalid/q?s=" + id},
        {"https://s.invalid/q?a=1&s=!SURVEYID!", std::nullopt, "https://s.invalid/q?a=1"},
        {"https://s.invalid/q?a=1&s=other", id, "https://s.invalid/q?a=1&s=other"},
        {"http://s.invalid/q?a=1&s=!SURVEYID!", id, "http://s.invalid/q?a=1&s=!SURVEYID!"},
        {"https://s.invalid/q?s=!SURVEYID!#top", id, "https://s.invalid/q?s=" + id + "#top"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (AnnouncementContent::linkTarget (c.url, c.machineId), c.target);
    }

    // The button keeps the url as received.
    const auto urls = juce::String (
        R"({"url_info":{"1":{"en":{"comment":"c","url":"https://s.invalid/q?a=1&s=!SURVEYID!&b=2"}}}})");
    const auto page = AnnouncementContent::build (
        replies (R"({"top_message_info":[]})", "{}", "{}", urls), "en", id, anyHttp);
    ASSERT_EQ (page.links.size(), 1u);
    EXPECT_EQ (page.links[0].text, "https://s.invalid/q?a=1&s=!SURVEYID!&b=2");
    EXPECT_EQ (page.links[0].target, "https://s.invalid/q?a=1&b=2&s=" + id);
}

TEST (AnnouncementPage, TheAddressRuleJudgesTheTargetAfterTheMachineIdIsPutIn)
{
    // A rule of the opener's kind with a short limit: the machine id makes a survey link longer.
    constexpr int kLimit = 100;
    juce::StringArray asked;
    auto rule = [&] (const juce::String& a)
    {
        asked.add (a);
        return anyHttp (a) && a.length() <= kLimit;
    };
    const juce::String id = "0123456789abcdef0123456789abcdef";
    auto url = [] (const juce::String& start, int length)
    { return start + juce::String::repeatedString ("x", length - start.length()); };
    const auto survey = url ("https://s.invalid/q?s=!SURVEYID!&p=", kLimit);
    const auto plain = url ("https://s.invalid/q?p=", kLimit);
    const auto longSurvey = url ("https://s.invalid/q?s=!SURVEYID!&p=", kLimit + 5);

    struct Case
    {
        const char* what;
        juce::String url;
        std::optional<juce::String> machineId;
        bool shown;
    };
    const Case cases[] = {
        {"a survey link at the limit, rebuilt with the id, is too long", survey, id, false},
        {"the same link without a machine id gets shorter", survey, std::nullopt, true},
        {"a plain link at the limit", plain, id, true},
        {"a survey link over the limit whose target fits", longSurvey, std::nullopt, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        asked.clear();
        const auto urls =
            "{\"url_info\":{\"1\":{\"en\":{\"comment\":\"c\",\"url\":\"" + c.url + "\"}}}}";
        const auto page = AnnouncementContent::build (
            replies (R"({"top_message_info":[]})", "{}", "{}", urls), "en", c.machineId, rule);
        const auto target = AnnouncementContent::linkTarget (c.url, c.machineId);
        EXPECT_EQ (asked, juce::StringArray (target)); // the address a click opens, once
        ASSERT_EQ (page.links.size(), c.shown ? 1u : 0u);
        if (c.shown)
        {
            EXPECT_EQ (page.links[0].text, c.url);
            EXPECT_EQ (page.links[0].target, target);
        }
    }
}
