// The loopback HTTP server that the uploader's tests (and later the sign-in and Information
// tests) talk to: checked through the framework's own client.
#include "http/HttpFixture.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

using morlaine::test::HttpFixture;
using morlaine::test::HttpReply;

namespace
{
// The defaults are what a caller sees when the connection fails: status 0 with no body and no
// headers.
struct Response
{
    bool connected = false;
    int status = 0;
    juce::String body;
    juce::StringPairArray headers;
};

// Makes one GET request and collects the whole answer. An error status such as 404 still counts as
// connected, so its status and body are returned like any other.
Response get (const juce::URL& url, int redirects = 5, int timeoutMs = 2000,
              const juce::String& extraHeaders = {})
{
    Response r;
    juce::WebInputStream stream (url, false);
    // Redirect limit, timeout and extra headers must be set before connect(), which sends the
    // request.
    stream.withNumRedirectsToFollow (redirects).withConnectionTimeout (timeoutMs);
    if (extraHeaders.isNotEmpty())
        stream.withExtraHeaders (extraHeaders);
    r.connected = stream.connect (nullptr);
    if (r.connected)
    {
        r.status = stream.getStatusCode();
        r.headers = stream.getResponseHeaders();
        r.body = stream.readEntireStreamAsString();
    }
    return r;
}
} // namespace

TEST (HttpFixture, AnswersCannedRepliesPerMethodAndPathAndLogsEveryRequest)
{
    HttpFixture server;
    server.setReply ("GET", "/top-messages", HttpReply::json ("{\"a\": 1}"));
    server.setReply ("GET", "/empty", HttpReply::withStatus (204));
    server.setReply ("GET", "/teapot", HttpReply::withStatus (418, "short and stout"));
    // Shares its path with the GET reply above, so the 200 expected below shows that the method
    // takes part in choosing the reply.
    server.setReply ("POST", "/top-messages", HttpReply::withStatus (405));

    auto r =
        get (juce::URL (server.url ("/top-messages?app_id=morlaine_manager_v1&request_count=-1")),
             5, 2000, "X-Test: yes");
    // The reply was registered without a query, so the query string plays no part in finding it.
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.body, "{\"a\": 1}");
    EXPECT_EQ (r.headers["Content-Type"], "application/json");

    // Each get() is a request of its own, so /empty is logged twice. That makes five in all, with
    // /unknown at index 4.
    EXPECT_EQ (get (juce::URL (server.url ("/empty"))).status, 204);
    EXPECT_EQ (get (juce::URL (server.url ("/empty"))).body, "");
    r = get (juce::URL (server.url ("/teapot")));
    EXPECT_EQ (r.status, 418);
    EXPECT_EQ (r.body, "short and stout");
    // A path with no registered reply is answered with 404.
    EXPECT_EQ (get (juce::URL (server.url ("/unknown"))).status, 404);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 5u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/top-messages");
    EXPECT_EQ (requests[0].query, "app_id=morlaine_manager_v1&request_count=-1");
    EXPECT_EQ (requests[0].queryParameter ("request_count"), "-1");
    EXPECT_EQ (requests[0].queryParameterNames(), juce::StringArray ({"app_id", "request_count"}));
    // Sent as X-Test and read as x-test: the lookup ignores case.
    EXPECT_EQ (requests[0].header ("x-test"), "yes");
    EXPECT_EQ (requests[4].path, "/unknown");
}

TEST (HttpFixture, RecordsPostBodiesAndMultipartParts)
{
    HttpFixture server;
    server.setReply ("POST", "/upload", HttpReply::withStatus (200));

    juce::MemoryBlock data;
    for (int i = 0; i < 5000; ++i) // large enough for the client to ask for "100 Continue"
        data.append ("0123456789", 10);
    // The client sends the parameter twice, in the query and as a form part of its own. That is
    // why two parts are expected below for a single file.
    const auto url = juce::URL (server.url ("/upload"))
                         .withParameter ("k", "v w")
                         .withDataToUpload ("file", "a.bin", data, "application/octet-stream");
    juce::WebInputStream stream (url, false);
    ASSERT_TRUE (stream.connect (nullptr));
    EXPECT_EQ (stream.getStatusCode(), 200);

    ASSERT_EQ (server.requestCount(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.queryParameter ("k"), "v w");
    ASSERT_EQ (r.parts.size(), 2u);
    EXPECT_EQ (r.parts[0].name, "k");
    EXPECT_EQ (r.parts[0].text(), "v w");
    const auto* file = r.part ("file");
    // Must stop the test here if the part is absent, since the next lines dereference the pointer.
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->fileName, "a.bin");
    EXPECT_EQ (file->contentType, "application/octet-stream");
    EXPECT_EQ (file->data, data);

    // Plain form body.
    juce::WebInputStream plain (juce::URL (server.url ("/upload")).withPOSTData ("x=1&y=2"), true);
    ASSERT_TRUE (plain.connect (nullptr));
    // Index 1, because the multipart upload above is still in the log as request 0.
    EXPECT_EQ (server.requests()[1].bodyText(), "x=1&y=2");
    EXPECT_TRUE (server.requests()[1].parts.empty());
}

TEST (HttpFixture, RedirectChainsAreFollowedOrNotAsTheClientChooses)
{
    HttpFixture server;
    server.setReply ("GET", "/final", HttpReply::status200 ("arrived"));
    // Three redirects lead from /start through /start/1 and /start/2 to /final. The client
    // therefore makes four requests and stays within its limit of five.
    server.addRedirectChain ("GET", "/start", 3, "/final");

    auto r = get (juce::URL (server.url ("/start")), 5);
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.body, "arrived");
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (requests[0].path, "/start");
    EXPECT_EQ (requests[1].path, "/start/1");
    EXPECT_EQ (requests[2].path, "/start/2");
    EXPECT_EQ (requests[3].path, "/final");

    // Empties only the log, so that the count below starts from zero. The redirect replies stay
    // registered and are used again.
    server.clearRequests();
    // With no redirects allowed, the client hands back the first 302 itself and requests nothing
    // further.
    r = get (juce::URL (server.url ("/start")), 0);
    EXPECT_EQ (r.status, 302);
    EXPECT_EQ (r.headers["Location"], "/start/1");
    EXPECT_EQ (server.requestCount(), 1u);
}

TEST (HttpFixture, AClosedPortRefusesAndAHangingReplyNeverComes)
{
    // The framework's client reports a refused connection as a stream with status 0.
    EXPECT_EQ (
        get (juce::URL ("http://127.0.0.1:" + juce::String (HttpFixture::closedPort()) + "/x"))
            .status,
        0);

    HttpFixture server;
    server.setReply ("GET", "/hang", HttpReply::hang());
    juce::WebInputStream stream (juce::URL (server.url ("/hang")), false);
    stream.withConnectionTimeout (1000);

    // Cancel from here once the server has the request: the client gets no status.
    std::thread canceller (
        [&]
        {
            // connect() blocks the test's own thread, so the cancel has to come from a second one.
            // Waiting for the request first makes sure that the cancel hits a call already waiting
            // for its reply.
            server.waitForRequests (1, 5000);
            stream.cancel();
        });
    EXPECT_FALSE (stream.connect (nullptr));
    // The lambda holds references to server and stream, so the thread must finish before they go
    // out of scope. Destroying a std::thread that has not been joined would also terminate the
    // program.
    canceller.join();
    EXPECT_EQ (server.requestCount(), 1u);
    // Lets go of the connection that the hanging reply still holds.
    server.releaseHeldConnections();
}

TEST (HttpFixture, ANeverAnsweringServerAcceptsAndReadsNothing)
{
    HttpFixture server;
    // Differs from a hanging reply, where the request is read and logged. Here the connection is
    // accepted but no request is recorded.
    server.setNeverAnswer (true);
    juce::WebInputStream stream (juce::URL (server.url ("/x")), false);
    std::thread canceller (
        [&]
        {
            // Waits for a connection, not a request: the request count stays 0 in this mode, so
            // waiting for a request would just run into the 5-second limit.
            server.waitForConnections (1, 5000);
            stream.cancel();
        });
    EXPECT_FALSE (stream.connect (nullptr));
    canceller.join();
    EXPECT_EQ (server.connectionCount(), 1u);
    EXPECT_EQ (server.requestCount(), 0u);
    server.stop(); // returns although a connection is held
}

TEST (HttpFixture, ParsesMultipartBodiesByTheBoundary)
{
    // The first part is a plain field and the second a file with its own content type. The line
    // break before each boundary belongs to the boundary, so the texts are "1" and "line" without
    // a trailing break.
    const juce::String text =
        "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.log\"\r\n"
        "Content-Type: application/json\r\n\r\nline\r\n--B--\r\n";
    juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The boundary is quoted in the header but not in the body, so the parser has to strip the
    // quotes to find the parts.
    const auto parts = HttpFixture::parseMultipart (body, "multipart/form-data; boundary=\"B\"");
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].name, "a");
    EXPECT_EQ (parts[0].text(), "1");
    EXPECT_EQ (parts[1].fileName, "x.log");
    EXPECT_EQ (parts[1].contentType, "application/json");
    EXPECT_EQ (parts[1].text(), "line");
    // Without a boundary in the content type the body can't be split, and the result is an empty
    // list.
    EXPECT_TRUE (HttpFixture::parseMultipart (body, "multipart/form-data").empty());
}
