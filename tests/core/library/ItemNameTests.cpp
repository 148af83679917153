/*
 * Checks which item names are accepted and how an arbitrary name becomes a file name inside the
 * data folder. The first test runs one table through the project, chordset and library validators,
 * which have to agree. The others follow a name through sanitiseItemFileName, with
 * fallbackItemFileName supplying a substitute, and on to importFileInFolder, which adds the local
 * time and the extension.
 */
#include "common/TestSupport.h"
#include "library/ChordsetDataManager.h"
#include "library/ItemFileName.h"
#include "library/ProjectDataManager.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    // JUCE's plain const char* constructor expects ASCII, so the accented and double-byte names
    // need this explicit UTF-8 reading.
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (ItemNameRule, AcceptsLettersDigitsAndBlanksAndRefusesEachForbiddenCharacter)
{
    struct Case
    {
        juce::String name;
        bool valid;
    };
    const Case cases[] = {
        {"My Song 12", true},
        {"", true}, // the screens check emptiness themselves
        {"a-b_c+d=e,f;g'h(i)j[k]l{m}n!o@p#q$r%s^t&u`v", true},
        {"Bass\\", false},
        {"Bass.", false},
        {"Ba/ss", false},
        {"Ba:ss", false},
        {"Ba*ss", false},
        {"Ba?ss", false},
        {"Ba\"ss", false},
        {"Ba<ss", false},
        {"Ba>ss", false},
        {"Ba|ss", false},
        {"Ba~ss", false},
        {utf8 ("Caf\xc3\xa9"), false},              // e with an acute accent
        {utf8 ("\xe6\x97\xa5\xe6\x9c\xac"), false}, // double-byte characters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        EXPECT_EQ (ProjectDataManager::isValidProjectName (c.name), c.valid);
        EXPECT_EQ (ChordsetDataManager::isValidChordsetName (c.name), c.valid);
        EXPECT_EQ (library::isValidItemName (c.name), c.valid);
    }
}

TEST (ItemFileName, KeepsValidNamesAndMakesEveryOtherNameSafe)
{
    struct Case
    {
        juce::String name;
        juce::String expected;
    };
    // A dot or a slash becomes one underscore each, so "../../" gives six. Names made up of
    // nothing but such characters or blanks take the fallback project_7, and a name of 40
    // characters is cut to 32.
    const Case cases[] = {
        {"Demo", "Demo"},
        {"My Song 12", "My Song 12"},
        {"../../etc/passwd", "______etc_passwd"},
        {"..", "project_7"},
        {"/", "project_7"},
        {"", "project_7"},
        {"   ", "project_7"},
        {"a\\b", "a_b"},
        {" padded ", "padded"},
        {juce::String ("tab\there"), "tab_here"},
        {utf8 ("Caf\xc3\xa9"), "Caf_"},
        {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
        {"___", "___"}, // a valid name of underscores stays what it is
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto safe =
            library::sanitiseItemFileName (c.name, library::fallbackItemFileName ("project", 7));
        EXPECT_EQ (safe, c.expected);
        EXPECT_FALSE (safe.containsAnyOf ("/\\"));
        EXPECT_TRUE (safe.isNotEmpty());
    }

    // A negative id leaves the number out of the fallback, and an empty fallback is itself
    // replaced by "item".
    EXPECT_EQ (library::fallbackItemFileName ("chordset", -1), "chordset");
    EXPECT_EQ (library::sanitiseItemFileName ("..", {}), "item");
}

TEST (ItemFileName, ImportFileIsNamedAfterTheItemAndTheLocalTimeInsideTheDataFolder)
{
    morlaine::test::ScopedTempFolder temp;
    const auto folder = temp.get().getChildFile ("Data");
    // juce::Time counts months from 0, so the 2 stands for March.
    const juce::Time when (2025, 2, 3, 14, 5, 9, 0, true); // 3 March 2025, 14:05:09 local time

    EXPECT_EQ (library::importTimeStamp (when), "20250303_140509");
    EXPECT_EQ (library::importFileInFolder (folder, "Demo", "project", ".prj", when),
               folder.getChildFile ("Demo_20250303_140509.prj"));
    EXPECT_EQ (library::importFileInFolder (folder, "Pad", "chordset", ".chs", when),
               folder.getChildFile ("Pad_20250303_140509.chs"));

    for (const auto* hostile : {"../../outside", "/etc/passwd", "..", "a/../../b", "\\..\\x"})
    {
        SCOPED_TRACE (hostile);
        const auto file = library::importFileInFolder (folder, hostile, "project_3", ".prj", when);
        // Comparing the direct parent catches a step upwards as well as an extra subfolder.
        EXPECT_EQ (file.getParentDirectory(), folder);
    }

    // Without a folder there is no path to build, and the result is an empty File.
    EXPECT_EQ (library::importFileInFolder (juce::File(), "Demo", "project", ".prj", when),
               juce::File());
}
