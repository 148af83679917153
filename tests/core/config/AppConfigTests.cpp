#include "common/TestSupport.h"
#include "infra/AppConfig.h"
#include "infra/ZnqLog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using infra::AppConfig;

TEST (AppConfig, DefaultsHoldNoSecret)
{
    const auto d = AppConfig::defaults();
    EXPECT_EQ (d.usbVendorId, MORLAINE_TEST_VENDOR_ID);
    EXPECT_EQ (d.usbProductId, MORLAINE_TEST_PRODUCT_ID);
    EXPECT_TRUE (d.identityApiKey.isEmpty());
    EXPECT_TRUE (d.logPassword.isEmpty());
    EXPECT_TRUE (d.instrumentSocketPath.isEmpty());
    EXPECT_TRUE (AppConfig::isAllowedEndpoint (d.loginEndpoint));
    EXPECT_TRUE (AppConfig::isAllowedEndpoint (d.announcementEndpoint));
    EXPECT_TRUE (AppConfig::isAllowedEndpoint (d.registrationPage));
    EXPECT_TRUE (d.registrationPage.endsWith ("/account/register/"));
    EXPECT_TRUE (AppConfig::isAllowedEndpoint (d.logEndpoint));
    EXPECT_TRUE (d.logUser.isNotEmpty());
}

// HTTPS is accepted for any host, plain HTTP only for the loopback host, and the case of the
// scheme does not matter. The refused cases mark the edges: a loopback address that merely begins
// a longer host name, user information before the host even when the rest would pass, an empty
// host, a space in the host, an empty port, and ports 0 and 99999, which lie outside 1 to 65535.
TEST (AppConfig, EndpointsMustBeHttpsOrLoopbackHttp)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://logs.example.invalid", true},
        {"https://logs.example.invalid:8443/api?x=1", true},
        {"HTTPS://Logs.Example.Invalid/", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.1.2.3/path", true},
        {"http://localhost:1234/x", true},
        {"http://[::1]:9000/", true},
        {"http://logs.example.invalid", false},
        {"http://127.0.0.1.example.invalid/", false},
        {"http://10.0.0.1/", false},
        {"http://user:pw@127.0.0.1/", false},
        {"https://user@logs.example.invalid/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///path", false},
        {"https://host:0/", false},
        {"https://host:99999/", false},
        {"https://host:/", false},
        {"https://ho st/", false},
        {"", false},
        {"logs.example.invalid", false},
    };

    for (const auto& c : cases)
    {
        // The cases share one expectation line, so the trace is what tells which URL failed.
        SCOPED_TRACE (c.url);
        EXPECT_EQ (AppConfig::isAllowedEndpoint (c.url), c.allowed);
    }
}

TEST (AppConfig, FileValuesOverrideTheDefaultsAndSecretsComeOnlyFromTheFile)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("config.json");
    ASSERT_TRUE (file.replaceWithText (R"({
        "usbVendorId": "0x1234", "usbProductId": 4660,
        "loginEndpoint": "https://id.example.invalid/accounts.login",
        "identityApiKey": "key-from-file",
        "registrationPage": "https://www.example.invalid/account/register/",
        "announcementEndpoint": "http://127.0.0.1:4567",
        "logEndpoint": "https://logs2.example.invalid",
        "logUser": "someone", "logPassword": "pw-from-file",
        "instrumentSocketPath": "/tmp/morlaine.sock",
        "unknownKey": 1 })"));

    const auto c = AppConfig::loadFrom (file);
    EXPECT_EQ (c.usbVendorId, 0x1234);
    EXPECT_EQ (c.usbProductId, 4660);
    EXPECT_EQ (c.loginEndpoint, "https://id.example.invalid/accounts.login");
    EXPECT_EQ (c.identityApiKey, "key-from-file");
    EXPECT_EQ (c.registrationPage, "https://www.example.invalid/account/register/");
    EXPECT_EQ (c.announcementEndpoint, "http://127.0.0.1:4567");
    EXPECT_EQ (c.logEndpoint, "https://logs2.example.invalid");
    EXPECT_EQ (c.logUser, "someone");
    EXPECT_EQ (c.logPassword, "pw-from-file");
    EXPECT_EQ (c.instrumentSocketPath, "/tmp/morlaine.sock");

    // A partial file overrides only what it names.
    const auto partial = AppConfig::loadFromText (R"({ "logPassword": "only this" })");
    const auto d = AppConfig::defaults();
    EXPECT_EQ (partial.logPassword, "only this");
    EXPECT_EQ (partial.logEndpoint, d.logEndpoint);
    EXPECT_EQ (partial.usbVendorId, d.usbVendorId);
}

TEST (AppConfig, RejectedValuesKeepTheirDefaultsAndAreNamedWithoutTheirValues)
{
    const auto d = AppConfig::defaults();
    struct Case
    {
        const char* json;
        const char* rejectedKey;
    };
    const Case cases[] = {
        {R"({ "logEndpoint": "http://logs.example.invalid" })", "logEndpoint"},
        {R"({ "loginEndpoint": "javascript:void" })", "loginEndpoint"},
        {R"({ "registrationPage": "file:///etc/passwd" })", "registrationPage"},
        {R"({ "announcementEndpoint": 5 })", "announcementEndpoint"},
        {R"({ "usbVendorId": 70000 })", "usbVendorId"},
        {R"({ "usbVendorId": -1 })", "usbVendorId"},
        {R"({ "usbProductId": "0xZZ" })", "usbProductId"},
        {R"({ "logPassword": 1234 })", "logPassword"},
        {R"({ "instrumentSocketPath": "relative.sock" })", "instrumentSocketPath"},
        {"[1, 2]", "*"},
        {"not json at all", "*"},
        {"", "*"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        juce::StringArray rejected;
        const auto config = AppConfig::loadFromText (c.json, &rejected);
        EXPECT_EQ (rejected, juce::StringArray (c.rejectedKey));
        EXPECT_EQ (config.logEndpoint, d.logEndpoint);
        EXPECT_EQ (config.loginEndpoint, d.loginEndpoint);
        EXPECT_EQ (config.announcementEndpoint, d.announcementEndpoint);
        EXPECT_EQ (config.registrationPage, d.registrationPage);
        EXPECT_EQ (config.usbVendorId, d.usbVendorId);
        EXPECT_EQ (config.usbProductId, d.usbProductId);
        EXPECT_TRUE (config.logPassword.isEmpty());
        EXPECT_TRUE (config.instrumentSocketPath.isEmpty());
    }
}

TEST (AppConfig, UnreadableFilesGiveTheDefaults)
{
    morlaine::test::ScopedTempFolder temp;
    const auto d = AppConfig::defaults();

    const auto big = temp.get().getChildFile ("big.json");
    // The password alone has kMaxFileSize characters, so the JSON around it pushes the file over
    // the limit. The text is otherwise well formed, which leaves the size as the only reason to
    // refuse it.
    ASSERT_TRUE (big.replaceWithText (
        "{ \"logPassword\": \"" + juce::String::repeatedString ("x", (int)AppConfig::kMaxFileSize) +
        "\" }"));
    EXPECT_TRUE (AppConfig::loadFrom (big).logPassword.isEmpty());

    const auto binary = temp.get().getChildFile ("binary.json");
    // The byte 0xff never occurs in valid UTF-8. The array has no terminating null, so sizeof
    // gives exactly the 15 bytes of the text.
    const char bytes[] = {'{', '"', 'l', 'o', 'g',        'U', 's', 'e',
                          'r', '"', ':', '"', (char)0xff, '"', '}'};
    ASSERT_TRUE (binary.replaceWithData (bytes, sizeof (bytes)));
    EXPECT_EQ (AppConfig::loadFrom (binary).logUser, d.logUser);

    EXPECT_EQ (AppConfig::loadFrom (temp.get().getChildFile ("missing.json")).logUser, d.logUser);
    EXPECT_EQ (AppConfig::loadFrom (temp.get()).logUser, d.logUser); // a folder
}

TEST (AppConfig, HostileFilesGiveTheDefaultsWithoutStoppingTheStart)
{
    morlaine::test::ScopedTempFolder temp;
    const auto d = AppConfig::defaults();

    // Nested far deeper than the stack allows a recursive parser, under the size cap.
    const auto deep = temp.get().getChildFile ("deep.json");
    ASSERT_TRUE (deep.replaceWithText ("{\"logUser\": \"x\", \"a\": " +
                                       juce::String::repeatedString ("[", 50000)));
    ASSERT_LT (deep.getSize(), AppConfig::kMaxFileSize);
    EXPECT_EQ (AppConfig::loadFrom (deep).logUser, d.logUser);

    juce::StringArray rejected;
    AppConfig::loadFromText (juce::String::repeatedString ("[", 50000) + "1" +
                                 juce::String::repeatedString ("]", 50000),
                             &rejected);
    EXPECT_EQ (rejected, juce::StringArray ("*"));

    // An overlong form (a '/' in two bytes) is not UTF-8.
    const auto overlong = temp.get().getChildFile ("overlong.json");
    const char bytes[] = {'{', '"', 'l', 'o', 'g',        'U',        's', 'e', 'r',
                          '"', ':', '"', 'a', (char)0xC0, (char)0xAF, 'b', '"', '}'};
    ASSERT_TRUE (overlong.replaceWithData (bytes, sizeof (bytes)));
    EXPECT_EQ (AppConfig::loadFrom (overlong).logUser, d.logUser);

    // A member without a name is skipped; the others still count.
    rejected.clear();
    const auto c = AppConfig::loadFromText (R"({ "": 1, "logUser": "kept" })", &rejected);
    EXPECT_EQ (c.logUser, "kept");
    EXPECT_TRUE (rejected.isEmpty());
}

TEST (AppConfig, TheRecordOfTheRunComesFromConfigJsonInTheApplicationDataFolder)
{
    const auto folder = AppConfig::applicationDataFolder();
    EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("VESKAR")
                           .getChildFile ("Morlaine Manager"));
    // This test writes to the real configuration path, so that path has to lie inside the
    // temporary home and not in the user's folder.
    EXPECT_TRUE (folder.isAChildOf (morlaine::test::temporaryHome()));
    EXPECT_EQ (AppConfig::configFile(), folder.getChildFile ("config.json"));

    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The file must be in place before the first get(), since that call fixes the record.
    ASSERT_TRUE (
        AppConfig::configFile().replaceWithText (R"({ "logUser": "from the run's file" })"));
    EXPECT_EQ (AppConfig::get().logUser, "from the run's file");

    // Read once: a later change of the file does not reach the record.
    ASSERT_TRUE (AppConfig::configFile().replaceWithText (R"({ "logUser": "changed" })"));
    EXPECT_EQ (AppConfig::get().logUser, "from the run's file");

    // setForTesting() replaces the record even after it has been read from the file.
    auto replaced = AppConfig::defaults();
    replaced.logEndpoint = "http://127.0.0.1:1";
    AppConfig::setForTesting (replaced);
    EXPECT_EQ (AppConfig::get().logEndpoint, "http://127.0.0.1:1");
    AppConfig::configFile().deleteFile();
}

TEST (AppConfig, AConfigFileReadableByOthersIsReportedInTheLog)
{
    morlaine::test::ScopedTempFolder folder;
    const auto json = folder.get().getChildFile ("config.json");
    ASSERT_TRUE (json.replaceWithText ("{}"));

    juce::StringArray lines;
    infra::ZnqLog::setLogFile (folder.get().getChildFile ("log.txt"));
    infra::ZnqLog::setDebugOutputSink ([&] (const juce::String& line) { lines.add (line); });

    struct Case
    {
        int mode;
        bool reported;
    };
    for (const auto& c : {Case{0600, false}, Case{0400, false}, Case{0640, true}, Case{0604, true},
                          Case{0644, true}})
    {
        SCOPED_TRACE (c.mode);
        lines.clear();
        ASSERT_EQ (::chmod (json.getFullPathName().toRawUTF8(), (mode_t)c.mode), 0);
        EXPECT_EQ (AppConfig::warnIfReadableByOthers (json), c.reported);
        ASSERT_EQ (lines.size(), c.reported ? 1 : 0);
        if (c.reported)
        {
            EXPECT_TRUE (lines[0].contains ("chmod 600"));
            EXPECT_FALSE (lines[0].contains ("{}")); // never the content
        }
    }
    EXPECT_FALSE (AppConfig::warnIfReadableByOthers (folder.get().getChildFile ("missing.json")));

    infra::ZnqLog::setDebugOutputSink ({});
    infra::ZnqLog::setLogFile ({});
}
