// The login request against the loopback fixture as the identity service: its exact address and
// escaping, and what each kind of reply means.
#include "online/service/IdentityService.h"
#include "common/TestSupport.h"
#include "http/HttpFixture.h"

#include <gtest/gtest.h>

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;
using online::HttpClient;
using online::IdentityService;

namespace
{
constexpr const char* kApiKey = "Abcdefghijklmnopqrstu_12"; // 24 characters
}

TEST (IdentityService, TheRequestCarriesTheThreeParametersInOrderEscapedAsTyped)
{
    HttpFixture server;
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"u1"})"));
    HttpClient client;
    const auto outcome = IdentityService::login (
        client, server.url ("/accounts.login"), kApiKey, " a+b@example.invalid",
        juce::String (juce::CharPointer_UTF8 ("p w&=%\xc3\xa9")), 5000);
    EXPECT_EQ (outcome.result, IdentityService::kLoginSucceeded);

    ASSERT_EQ (server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.target, "/accounts.login?apiKey=Abcdefghijklmnopqrstu_12"
                               "&loginID=%20a%2Bb%40example.invalid&password=p%20w%26%3D%25%C3%A9");
    EXPECT_EQ (request.bodyText(), "");
    EXPECT_EQ (request.queryParameter ("loginID"), " a+b@example.invalid"); // nothing trimmed
}

TEST (IdentityService, EachReplyMeansWhatTheFormShows)
{
    struct Case
    {
        const char* what;
        HttpReply reply;
        IdentityService::eLoginResult result;
        const char* uid;
    };
    const Case cases[] = {
        {"UID text", HttpReply::json (R"({"UID":"a1b2"})"), IdentityService::kLoginSucceeded,
         "a1b2"},
        {"UID number", HttpReply::json (R"({"UID":12345})"), IdentityService::kLoginSucceeded,
         "12345"},
        {"UID empty", HttpReply::json (R"({"UID":""})"), IdentityService::kLoginSucceeded, ""},
        {"no UID", HttpReply::json (R"({"errorCode":403042})"), IdentityService::kLoginIncorrect,
         ""},
        {"array", HttpReply::json (R"([{"UID":"x"}])"), IdentityService::kLoginIncorrect, ""},
        // A UID that is no text and no number names no account.
        {"UID object", HttpReply::json (R"({"UID":{"a":1}})"), IdentityService::kLoginIncorrect,
         ""},
        {"UID list", HttpReply::json (R"({"UID":["a"]})"), IdentityService::kLoginIncorrect, ""},
        {"UID null", HttpReply::json (R"({"UID":null})"), IdentityService::kLoginIncorrect, ""},
        {"not JSON", HttpReply::status200 ("<html>"), IdentityService::kLoginIncorrect, ""},
        {"too deep", HttpReply::json (juce::String::repeatedString ("[", 5000)),
         IdentityService::kLoginIncorrect, ""},
        {"empty body", HttpReply::status200(), IdentityService::kLoginConnectionError, ""},
        {"500 empty", HttpReply::withStatus (500), IdentityService::kLoginConnectionError, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HttpFixture server;
        server.setReply ("GET", "/accounts.login", c.reply);
        HttpClient client;
        const auto outcome = IdentityService::login (client, server.url ("/accounts.login"),
                                                     kApiKey, "a@example.invalid", "pw", 5000);
        EXPECT_EQ (outcome.result, c.result);
        EXPECT_EQ (outcome.uid, c.uid);
    }
}

TEST (IdentityService, AClosedPortIsNoNetworkAndAHangingServerEndsWithinItsTimeOut)
{
    HttpClient client;
    const auto closed = IdentityService::login (
        client, "http://127.0.0.1:" + juce::String (HttpFixture::closedPort()) + "/accounts.login",
        kApiKey, "a@example.invalid", "pw", 5000);
    EXPECT_EQ (closed.result, IdentityService::kLoginNoNetwork);

    HttpFixture server;
    server.setReply ("GET", "/accounts.login", HttpReply::hang());
    const auto started = juce::Time::getMillisecondCounter();
    HttpClient other;
    const auto hung = IdentityService::login (other, server.url ("/accounts.login"), kApiKey,
                                              "a@example.invalid", "pw", 1500);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_EQ (hung.result, IdentityService::kLoginNoNetwork);
    EXPECT_GE (elapsed, 1400u);
    EXPECT_LT (elapsed, 4000u);
    server.releaseHeldConnections();
}

TEST (IdentityService, NothingIsSentWithoutAKeyOrToAnAddressThatIsNotAllowed)
{
    HttpFixture server;
    server.setReply ("GET", "/accounts.login", HttpReply::json (R"({"UID":"u1"})"));
    HttpClient client;
    EXPECT_EQ (
        IdentityService::login (client, server.url ("/accounts.login"), "", "a", "pw", 5000).result,
        IdentityService::kLoginNoNetwork);
    const auto plain = server.url ("/accounts.login").replace ("127.0.0.1", "example.invalid");
    EXPECT_EQ (IdentityService::login (client, plain, kApiKey, "a", "pw", 5000).result,
               IdentityService::kLoginNoNetwork);
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST (IdentityService, CancelEndsAHangingRequestAtOnce)
{
    HttpFixture server;
    server.setReply ("GET", "/accounts.login", HttpReply::hang());
    HttpClient client;
    std::thread worker (
        [&]
        {
            (void)IdentityService::login (client, server.url ("/accounts.login"), kApiKey, "a",
                                          "pw", 60000);
        });
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    const auto started = juce::Time::getMillisecondCounter();
    client.cancel();
    worker.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    server.releaseHeldConnections();
}
