// The bounded JSON reader: what it accepts and builds, what it refuses, and the nesting limit that
// keeps a hostile text from overflowing the stack.
#include "infra/JsonTools.h"

#include <gtest/gtest.h>

using infra::JsonTools;

namespace
{
juce::String nested (int depth, const char* open = "[", const char* close = "]")
{
    return juce::String::repeatedString (open, depth) + "1" +
           juce::String::repeatedString (close, depth);
}

juce::String compact (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}
} // namespace

TEST (JsonTools, StandardTextBecomesTheFrameworksValueTree)
{
    struct Case
    {
        const char* text;
        const char* expected; // the framework's compact form of the result
    };
    const Case cases[] = {
        {R"({"a": [1, 2.5, "x", true, false, null]})",
         R"({"a": [1, 2.5, "x", true, false, null]})"},
        {" \t\r\n[ ]\n", "[]"},
        {"{}", "{}"},
        {"-0", "0"},
        {"17", "17"},
        {"1e2", "100.0"},
        {R"("a\"b\\c\/d\n\t\u00e9\ud83c\udfb9")", R"("a\"b\\c/d\n\t\u00e9\ud83c\udfb9")"},
        {R"({"dup": 1, "dup": 2})", R"({"dup": 2})"},
        {R"({"a": [1, 2, ], "b": {"c": 3,},})", R"({"a": [1, 2], "b": {"c": 3}})"},
        // A member without a name cannot be an identifier: skipped, the rest kept.
        {R"({"": 1, "kept": {"": [], "x": 0}})", R"({"kept": {"x": 0}})"},
        {R"(["[[[{{{", "]]]"])", R"(["[[[{{{", "]]]"])"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::var v;
        const auto result = JsonTools::parse (c.text, v);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (compact (v), juce::String::fromUTF8 (c.expected));
    }

    EXPECT_EQ (
        JsonTools::parse (juce::String::fromUTF8 ("\"\\u00e9\\ud83c\\udfb9 \xC3\xA9\"")).toString(),
        juce::String::fromUTF8 ("\xC3\xA9\xF0\x9F\x8E\xB9 \xC3\xA9"));
}

TEST (JsonTools, NumbersKeepTheirKind)
{
    EXPECT_TRUE (JsonTools::parse ("2147483647").isInt());
    EXPECT_TRUE (JsonTools::parse ("-2147483648").isInt());
    EXPECT_TRUE (JsonTools::parse ("2147483648").isInt64());
    EXPECT_EQ ((juce::int64)JsonTools::parse ("-9223372036854775808"),
               std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (JsonTools::parse ("99999999999999999999").isDouble());
    EXPECT_TRUE (JsonTools::parse ("1.0").isDouble());
    EXPECT_DOUBLE_EQ ((double)JsonTools::parse ("-2.5e-3"), -0.0025);
}

TEST (JsonTools, TextThatIsNotJsonIsRefused)
{
    const char* cases[] = {
        "",         "   ",       "[1,,]",       "{\"a\":1,,}",  "{'a': 1}",    "['x']",
        "[1] 2",    "{\"a\" 1}", "{1: 2}",      "[01]",         "[-]",         "[1.]",
        "[.5]",     "[1e]",      "[+1]",        "tru",          "nul",         "[NaN]",
        "\"\\x\"",  "\"\\u12\"", "\"\\ud800\"", "\"\\udc00x\"", "\"\\u0000\"", "\"open",
        "\"a\tb\"", "[1",        "{\"a\":1",    "{\"a\"",       "]",           "[1}",
        "[1e999]",  "-1e400",    "[,]",         "{,}",
    };

    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        juce::var v = 5;
        EXPECT_TRUE (JsonTools::parse (text, v).failed());
        EXPECT_TRUE (v.isVoid());
    }

    juce::var v;
    const char bytes[] = {'"', (char)0xC0, (char)0xAF, '"'}; // overlong '/'
    EXPECT_TRUE (JsonTools::parseUtf8 (bytes, sizeof (bytes), v).failed());
    const char withNul[] = {'[', '1', 0, ']'};
    EXPECT_TRUE (JsonTools::parseUtf8 (withNul, sizeof (withNul), v).failed());
    const char good[] = {'[', '"', (char)0xC3, (char)0xA9, '"', ']'};
    EXPECT_TRUE (JsonTools::parseUtf8 (good, sizeof (good), v).wasOk());
}

TEST (JsonTools, NestingDeeperThanTheLimitIsRefusedBeforeParsing)
{
    juce::var v;
    EXPECT_TRUE (JsonTools::parse (nested (JsonTools::kMaxDepth), v).wasOk());
    EXPECT_TRUE (JsonTools::parse (nested (JsonTools::kMaxDepth + 1), v).failed());
    EXPECT_TRUE (JsonTools::parse (nested (JsonTools::kMaxDepth + 1, "{\"a\":", "}"), v).failed());

    // Far deeper than any stack: refused at once, also when the text is cut short.
    const auto deep = juce::String::repeatedString ("[", 200000);
    EXPECT_TRUE (JsonTools::parse (deep, v).failed());
    EXPECT_TRUE (JsonTools::parse (nested (200000, "{\"a\":[", "]}"), v).failed());

    EXPECT_EQ (JsonTools::nestingDepth ("[[],[[]]]"), 3);
    EXPECT_EQ (JsonTools::nestingDepth (R"(["[[[[", {"}": "{{"}])"), 2);
    EXPECT_EQ (JsonTools::nestingDepth (deep, 10), 11);
}
