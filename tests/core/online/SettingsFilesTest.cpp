// The language code, the notice setting file and the file and JSON helpers.
#include "common/TestSupport.h"
#include "online/service/LanguageCode.h"
#include "online/service/NoticeSetting.h"
#include "online/service/OnlineIo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (LanguageCode, TheFirstSetVariableGivesTheCode)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    };
    const Case cases[] = {
        {"", "", "ja_JP.UTF-8", "ja"},
        {"", "", "en_US", "en"},
        {"", "de_DE@euro", "ja_JP.UTF-8", "de"},
        {"fr_FR.UTF-8", "ja_JP", "en_US", "fr"},
        {"", "", "C", ""},
        {"", "", "POSIX", ""},
        {"", "", "C.UTF-8", ""},
        {"", "", "", ""},
        {"", "", "EN_gb", "en"},
        {"", "", "ja", "ja"},
        {"", "", "12_34", ""},
        {"", "", "ast_ES", "ast"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lcAll) + "|" + c.lcMessages + "|" + c.lang);
        EXPECT_EQ (online::LanguageCode::fromLocaleVariables (c.lcAll, c.lcMessages, c.lang),
                   c.code);
    }

    online::LanguageCode::setSourceForTesting ([] { return juce::String ("ja"); });
    EXPECT_EQ (online::LanguageCode::system(), "ja");
    online::LanguageCode::setSourceForTesting ({});
}

TEST (NoticeSetting, OnlyAFirstByteOtherThanZeroHidesTheNotice)
{
    morlaine::test::ScopedTempFolder folder;
    online::NoticeSetting setting (folder.get());
    EXPECT_TRUE (setting.shouldShowNotice()); // no file

    struct Case
    {
        std::vector<unsigned char> bytes;
        bool shown;
    };
    const Case cases[] = {
        {{}, true}, {{0x00}, true}, {{0x00, 0x01}, true}, {{0x01}, false}, {{0x02}, false}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE (setting.file().replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (setting.shouldShowNotice(), c.shown);
    }

    setting.file().deleteFile();
    ASSERT_TRUE (setting.setDoNotShowAgain());
    juce::MemoryBlock written;
    ASSERT_TRUE (setting.file().loadFileAsData (written));
    ASSERT_EQ (written.getSize(), 1u);
    EXPECT_EQ (static_cast<const unsigned char*> (written.getData())[0], 0x01);
    EXPECT_FALSE (setting.shouldShowNotice());
}

TEST (OnlineIo, AWholeFileIsReplacedWithItsModeAndALinkIsNotFollowed)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("f.bin");
    ASSERT_TRUE (online::writeWholeFile (file, juce::String ("a longer first content"), 0600));
    ASSERT_TRUE (online::writeWholeFile (file, juce::String ("short"), 0600));
    EXPECT_EQ (file.loadFileAsString(), "short");
    struct stat st
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    const auto victim = folder.get().getChildFile ("victim");
    ASSERT_TRUE (victim.replaceWithText ("keep"));
    const auto link = folder.get().getChildFile ("link");
    ASSERT_TRUE (victim.createSymbolicLink (link, true));
    ASSERT_TRUE (online::writeWholeFile (link, juce::String ("new"), 0600));
    EXPECT_EQ (victim.loadFileAsString(), "keep");
    EXPECT_FALSE (link.isSymbolicLink());

    EXPECT_FALSE (
        online::writeWholeFile (folder.get().getChildFile ("missing/f"), juce::String ("x")));
}

TEST (OnlineIo, JsonBeyondTheDepthLimitIsRefusedWithoutRecursing)
{
    EXPECT_TRUE (online::parseJson (juce::String::repeatedString ("[", 100000)).isVoid());
    EXPECT_TRUE (online::parseJson (juce::String::repeatedString ("[", 64) +
                                    juce::String::repeatedString ("]", 64))
                     .isArray());
    EXPECT_TRUE (online::parseJson (juce::String::repeatedString ("[", 65) +
                                    juce::String::repeatedString ("]", 65))
                     .isVoid());
    // Brackets inside strings do not count.
    EXPECT_TRUE (online::parseJson ("{\"a\":\"" + juce::String::repeatedString ("[", 1000) + "\"}")
                     .isObject());
    EXPECT_TRUE (online::parseJson ("not json").isVoid());
    // A member without a name cannot be an identifier: skipped, the rest of the reply kept.
    const auto unnamed = online::parseJson ("{\"\": 1, \"UID\": \"u1\", \"x\": {\"\": []}}");
    ASSERT_TRUE (unnamed.isObject());
    EXPECT_EQ (unnamed["UID"].toString(), "u1");
    EXPECT_EQ (unnamed.getDynamicObject()->getProperties().size(), 2);
    // An overlong form is marked, never handed to the string class as UTF-8.
    const unsigned char bad[] = {'{', '"', 'a', '"', ':', '"', 0xC0, 0x80, '"', '}'};
    const auto parsed = online::parseJson (bad, sizeof (bad));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed["a"].toString(), "??");
}
