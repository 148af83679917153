// The PATTERN screen's rules: selector values, the current numbers' texts and the drop filter.
#include "common/TestSupport.h"
#include "screens/PatternScreenRules.h"

#include <gtest/gtest.h>

#include <unistd.h>

using pattern_rules::eDropVerdict;

TEST (PatternRules, SelectorTextsGiveTheirNumberOfBars)
{
    const std::pair<const char*, int> cases[] = {
        {"1 bar", 1},   {"2 bar", 2},   {"4 bar", 4}, {"8 bar", 8},
        {"16 bar", 16}, {"32 bar", 32}, {"", 0},      {"bar", 0},
    };
    for (auto& [text, value] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (pattern_rules::lengthFromSelectorText (text), value);
    }
}

TEST (PatternRules, NumbersShowAsTwoDigitsOnlyWhenBothAreKnown)
{
    struct Case
    {
        int track, pattern;
        const char *trackText, *patternText;
    };
    const Case cases[] = {
        {-1, -1, "--", "--"}, {3, -1, "--", "--"}, {-1, 5, "--", "--"},
        {3, 11, "03", "11"},  {0, 0, "00", "00"},  {127, 9, "127", "09"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.track) + "/" + juce::String (c.pattern));
        const auto texts = pattern_rules::currentNumberTexts (c.track, c.pattern);
        EXPECT_EQ (texts.track, c.trackText);
        EXPECT_EQ (texts.pattern, c.patternText);
    }
}

TEST (PatternRules, OnlyAnExistingRegularMidFileOutsideTheRenderFoldersIsTaken)
{
    morlaine::test::ScopedTempFolder folder;
    const auto root = folder.get();
    const auto temp = root.getChildFile ("Temp");
    auto file = [&] (const juce::String& relative)
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("MThd");
        return f.getFullPathName();
    };
    root.getChildFile ("x.mid").createDirectory();
    const auto fifo = root.getChildFile ("pipe.mid").getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::String path;
        eDropVerdict verdict;
    };
    const Case cases[] = {
        {file ("song.mid"), eDropVerdict::kAccepted},
        {file ("song.MID"), eDropVerdict::kAccepted},
        {file ("dir.with.dots/Song.Mid"), eDropVerdict::kAccepted},
        {file ("song.midi"), eDropVerdict::kNotMidi},
        {file ("song.mid.txt"), eDropVerdict::kNotMidi},
        {file ("mid"), eDropVerdict::kNotMidi},
        {file ("songmid"), eDropVerdict::kNotMidi},
        {root.getChildFile ("x.mid").getFullPathName(), eDropVerdict::kNotARegularFile},
        {root.getChildFile ("gone.mid").getFullPathName(), eDropVerdict::kNotARegularFile},
        {fifo, eDropVerdict::kNotARegularFile},
        {file ("Temp/1f2e/TRK03_PTN11_20240105_142233.mid"), eDropVerdict::kRendered},
        {file ("TEMP/77/other.mid"), eDropVerdict::kRendered}, // compared ignoring letter case
        {file ("Temp/own.mid"), eDropVerdict::kAccepted},      // not in a render folder
        {file ("Temporary/1f2e/song.mid"), eDropVerdict::kAccepted},
        {"song.mid", eDropVerdict::kNotAbsolute},
        {"", eDropVerdict::kNotAbsolute},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (pattern_rules::judgeDroppedPath (c.path, temp), c.verdict);
    }
}

TEST (PatternRules, TheDroppedPathIsResolvedOnceAndTheFileJudgedIsTheFileHandedOn)
{
    morlaine::test::ScopedTempFolder folder;
    const auto root = folder.get();
    const auto temp = root.getChildFile ("Temp");
    auto file = [&] (const juce::String& relative)
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("MThd");
        return f;
    };
    auto link = [&] (const juce::String& name, const juce::String& target)
    {
        const auto l = root.getChildFile (name);
        EXPECT_EQ (::symlink (target.toRawUTF8(), l.getFullPathName().toRawUTF8()), 0);
        return l.getFullPathName();
    };
    const auto song = file ("music/song.mid");
    const auto rendered = file ("Temp/1f2e/TRK03_PTN11_20240105_142233.mid");
    file ("1f2e/TRK03_PTN11_20240105_142233.mid"); // what "r/../1f2e/..." reads as, as text
    link ("r", temp.getChildFile ("1f2e").getFullPathName());
    link ("m", root.getChildFile ("music").getFullPathName());
    link ("loop.mid", root.getChildFile ("loop.mid").getFullPathName());
    // The temporary folder reached through a link of its own.
    link ("tempLink", temp.getFullPathName());

    const auto r = root.getFullPathName();
    struct Case
    {
        juce::String what, path;
        eDropVerdict verdict;
        juce::File file; // handed on when accepted
    };
    const Case cases[] = {
        {"a plain file", song.getFullPathName(), eDropVerdict::kAccepted, song},
        {"a link to a file", link ("l.mid", song.getFullPathName()), eDropVerdict::kAccepted, song},
        {"a relative link", link ("rel.mid", "music/song.mid"), eDropVerdict::kAccepted, song},
        {"a link to a rendered file",
         link ("again.mid", rendered.getFullPathName()),
         eDropVerdict::kRendered,
         {}},
        {"a rendered file through a link and ..",
         r + "/r/../1f2e/TRK03_PTN11_20240105_142233.mid",
         eDropVerdict::kRendered,
         {}},
        {"a file through a linked folder", r + "/m/song.mid", eDropVerdict::kAccepted, song},
        {"dots and doubled slashes", r + "/music/./..//music/song.mid", eDropVerdict::kAccepted,
         song},
        {"a link named .mid to a text file",
         link ("fake.mid", file ("real.txt").getFullPathName()),
         eDropVerdict::kNotMidi,
         {}},
        {"a link to a .mid under another name", link ("notes", song.getFullPathName()),
         eDropVerdict::kAccepted, song},
        {"a dangling link",
         link ("gone.mid", r + "/nothing.mid"),
         eDropVerdict::kNotARegularFile,
         {}},
        {"a loop of links", r + "/loop.mid", eDropVerdict::kNotARegularFile, {}},
        {"above the root", "/../song.mid", eDropVerdict::kNotARegularFile, {}},
        {"only dots", "/..", eDropVerdict::kNotARegularFile, {}},
        {"a relative path with dots", "../song.mid", eDropVerdict::kNotAbsolute, {}},
        {"a trailing slash", song.getFullPathName() + "/", eDropVerdict::kNotARegularFile, {}},
        {"far too long",
         "/" + juce::String::repeatedString ("a/", 5000) + "x.mid",
         eDropVerdict::kNotARegularFile,
         {}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto dropped = pattern_rules::resolveDroppedPath (c.path, temp);
        EXPECT_EQ (dropped.verdict, c.verdict);
        EXPECT_EQ (dropped.file.getFullPathName(), c.file.getFullPathName());
        EXPECT_EQ (pattern_rules::judgeDroppedPath (c.path, temp), c.verdict);
    }

    // A temporary folder named through a link still catches its own files.
    EXPECT_EQ (
        pattern_rules::judgeDroppedPath (rendered.getFullPathName(), juce::File (r + "/tempLink")),
        eDropVerdict::kRendered);
}
