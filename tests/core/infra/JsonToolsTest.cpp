// The bounded JSON reader: what it accepts and builds, what it refuses, and the nesting limit that
// keeps a hostile text from overflowing the stack.
#include "infra/JsonTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST (JsonTools, NumbersTooCloseToZeroAreZero)
{
    // Standard readers give zero, with the number's sign; only numbers too large for a double
    // are refused (they would be infinite, which JSON cannot write).
    struct Case
    {
        const char* text;
        bool negative;
    };
    const Case cases[] = {
        {"1e-400", false},       {"-1e-400", true},    {"2.4e-324", false},
        {"0.0001e-320", false},  {"-123E-500", true},  {"1e-99999999999999999999", false},
        {"0.000000e-99", false}, {"-9.99e-325", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::var v;
        const auto result = JsonTools::parse (c.text, v);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_TRUE (v.isDouble());
        EXPECT_EQ ((double)v, 0.0);
        EXPECT_EQ (std::signbit ((double)v), c.negative);
    }

    // The smallest doubles are still read as themselves.
    EXPECT_EQ ((double)JsonTools::parse ("4.9e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ ((double)JsonTools::parse ("2.5e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ ((double)JsonTools::parse ("[1e-310]")[0], 1e-310);
    EXPECT_EQ (JsonTools::parse (R"({"a": [1e-400]})")["a"][0], juce::var (0.0));
}

TEST (JsonTools, TheLastValueOfARepeatedMemberWinsWhateverTheTwoValuesAre)
{
    // The framework's setter keeps a value it takes as equal to the new one; these pairs are all
    // "equal" to it.
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"x": 1e-20, "x": 0.0})", R"({"x": 0.0})"},
        {R"({"x": 1, "x": "1"})", R"({"x": "1"})"},
        {R"({"x": "1", "x": 1})", R"({"x": 1})"},
        {R"({"x": true, "x": 1})", R"({"x": 1})"},
        {R"({"x": 0, "x": false})", R"({"x": false})"},
        {R"({"x": 2, "x": 2.0})", R"({"x": 2.0})"},
        // The member keeps the place of its first appearance.
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::var v;
        ASSERT_TRUE (JsonTools::parse (c.text, v).wasOk());
        EXPECT_EQ (compact (v), c.expected);
    }

    const auto v = JsonTools::parse (R"({"x": 1e-20, "x": 0.0})");
    EXPECT_EQ ((double)v["x"], 0.0);
}

TEST (JsonTools, TextThatIsNotJsonIsRefused)
{
    const char* cases[] = {
        "",
        "   ",
        "[1,,]",
        "{\"a\":1,,}",
        "{'a': 1}",
        "['x']",
        "[1] 2",
        "{\"a\" 1}",
        "{1: 2}",
        "[01]",
        "[-]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[+1]",
        "tru",
        "nul",
        "[NaN]",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00x\"",
        "\"\\u0000\"",
        "\"open",
        "\"a\tb\"",
        "[1",
        "{\"a\":1",
        "{\"a\"",
        "]",
        "[1}",
        "[1e999]",
        "-1e400",
        "[,]",
        "{,}",
        // A NUL is refused also where a later member of the name, or an empty name, would drop it.
        "{\"a\": \"\\u0000\", \"a\": 1}",
        "{\"\": \"\\u0000\"}",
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
