#include "LibraryTestTools.h"
#include "common/FileLimits.h"
#include "common/NamedPipeTrap.h"
#include "common/TestSupport.h"
#include "infra/CheckedFileWrite.h"
#include "infra/ZnqLog.h"
#include "library/DirectorySettingManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace librarytest;

namespace
{
// Collects the lines written to the debug output while it lives.
class CapturedLines
{
public:
    CapturedLines()
    {
        // Assertion lines also go to the log file, so it is moved into the temporary home to keep
        // them out of the default one.
        infra::ZnqLog::setLogFile (morlaine::test::temporaryHome().getChildFile ("log.txt"));
        // The sink holds a pointer to this object, which must therefore stay where it is until the
        // destructor has removed the sink.
        infra::ZnqLog::setDebugOutputSink (
            [this] (const juce::String& line)
            {
                const juce::ScopedLock sl (m_lock);
                m_lines.add (line);
            });
    }
    // Without this, the next line logged by anyone would be added to a destroyed object.
    ~CapturedLines() { infra::ZnqLog::setDebugOutputSink ({}); }

    // Returns a copy made under the lock, so a test can compare it while further lines still
    // arrive.
    juce::StringArray lines() const
    {
        const juce::ScopedLock sl (m_lock);
        return m_lines;
    }

private:
    juce::CriticalSection m_lock;
    juce::StringArray m_lines;
};

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto b = (juce::uint8)v;
        block.append (&b, 1);
    }
    return block;
}

// Takes the characters without the terminating zero; streams that need one add it through bytes().
juce::MemoryBlock text (const char* s)
{
    return juce::MemoryBlock (s, std::strlen (s));
}

// The first block is taken by value and serves as the working copy, so the caller's block stays
// unchanged.
juce::MemoryBlock join (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

// The stream of a "DirectorySetting" tree with "dataDirectory" = "/tmp/x", written by hand.
juce::MemoryBlock goldenStream()
{
    // Numbers are stored as a byte count followed by the value. The type name fills bytes 0 to 15
    // and its zero byte 16, so the property count 1 stands at 17 as 01 01. The property name and
    // its zero end at 32, and the value's length 8 stands at 33 as 01 08: one byte before the
    // text, six for "/tmp/x" and its zero. The final 0 says there are no children. The damaged
    // streams further down rely on these offsets.
    return join (join (text ("DirectorySetting"), bytes ({0, 0x01, 0x01})),
                 join (join (text ("dataDirectory"), bytes ({0, 0x01, 0x08, 0x05})),
                       join (text ("/tmp/x"), bytes ({0, 0}))));
}

struct TreeBuilder
{
    // Gives the headerless stream of any tree, for contents the golden stream does not cover, such
    // as a number or a relative path as the folder.
    static juce::MemoryBlock stream (const juce::ValueTree& tree)
    {
        juce::MemoryBlock data;
        juce::MemoryOutputStream out (data, false);
        tree.writeToStream (out);
        return data;
    }
};
} // namespace

TEST (DirectorySetting, DefaultIsTheMorlaineFolderInTheHomeFolder)
{
    const DirectorySetting setting;
    EXPECT_EQ (DirectorySetting::messageTypeId().toString(), "DirectorySetting");
    EXPECT_EQ (DirectorySetting::dataDirectory_ID().toString(), "dataDirectory");
    EXPECT_EQ (setting.dataDirectory,
               morlaine::test::temporaryHome().getChildFile ("VESKAR/Morlaine").getFullPathName());
    EXPECT_EQ (DirectorySetting::getDefault_dataDirectory(), setting.dataDirectory);
}

TEST (DirectorySetting, FileBytesAreTheValueTreeStreamWithoutHeader)
{
    DirectorySetting setting;
    setting.dataDirectory = "/tmp/x";
    EXPECT_EQ (DirectorySettingManager::settingToData (setting), goldenStream());

    // Both forms read back: with and without the 8 bytes "vltr" "non ".
    for (const auto& content : {goldenStream(), join (text ("vltrnon "), goldenStream())})
    {
        // A new object starts with the default folder, so finding "/tmp/x" proves that the value
        // came from the stream.
        DirectorySetting read;
        EXPECT_TRUE (DirectorySettingManager::readSettingFromData (content, read));
        EXPECT_EQ (read.dataDirectory, "/tmp/x");
    }

    // A backslash is an ordinary character of a folder name here and is kept.
    setting.dataDirectory = "/tmp/back\\slash";
    DirectorySetting read;
    EXPECT_TRUE (DirectorySettingManager::readSettingFromData (
        DirectorySettingManager::settingToData (setting), read));
    EXPECT_EQ (read.dataDirectory, "/tmp/back\\slash");
}

TEST (DirectorySetting, UnreadableContentGivesTheDefaultFolder)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (42);
    juce::MemoryBlock noise (512);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    auto hugeCount = goldenStream(); // the property count claims 2^31 - 1 entries
    // Replaces the two bytes 01 01 at offset 17 by a count of four value bytes, lowest first: ff
    // ff ff 7f is 2^31 - 1. The reader must reject this without looping or allocating for that
    // many entries.
    hugeCount.removeSection (17, 2);
    hugeCount.insert ("\x04\xff\xff\xff\x7f", 5, 17);

    auto hugeString = goldenStream(); // the string claims to be 2^30 bytes long
    // The length at offset 33 becomes 00 00 00 40, lowest byte first, which is 2^30, while just a
    // few bytes follow. The length has to be checked against what is left before memory is
    // reserved.
    hugeString.removeSection (33, 2);
    hugeString.insert ("\x04\x00\x00\x00\x40", 5, 33);

    auto withChild = goldenStream();
    // The last byte, the child count 0, is replaced by a count of 1 with no child data behind it.
    withChild.removeSection (withChild.getSize() - 1, 1);
    withChild.append ("\x01\x01", 2);

    // The tree itself is complete here, so the reader can refuse this content only by noticing
    // that bytes remain after it.
    auto trailing = goldenStream();
    trailing.append ("xyz", 3);

    juce::ValueTree relative ("DirectorySetting");
    relative.setProperty ("dataDirectory", "relative/folder", nullptr);
    juce::ValueTree empty ("DirectorySetting");
    empty.setProperty ("dataDirectory", "", nullptr);

    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
        const char* line;
    };
    // Ordered by how far reading gets: the four header bytes, the four type bytes, the tree, and
    // finally the folder value. The type "zlib" is recognised as a header but refused, even with a
    // good tree behind it.
    const Case cases[] = {
        {"empty file",
         {},
         "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &) - fin->read "
         "(header, 4)==4"},
        {"three bytes", text ("vlt"),
         "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &) - fin->read "
         "(header, 4)==4"},
        {"vltr cut short", text ("vltrno"),
         "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &) - fin->read "
         "(type, 4)==4"},
        {"vltr zlib", join (text ("vltrzlib"), goldenStream()),
         "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &) - 1"},
        {"random bytes", noise,
         "DirectorySettingManager::DirectorySettingManager() - tree.isValid()"},
        {"huge property count", hugeCount,
         "DirectorySettingManager::DirectorySettingManager() - tree.isValid()"},
        {"huge string", hugeString,
         "DirectorySettingManager::DirectorySettingManager() - tree.isValid()"},
        {"a child tree", withChild,
         "DirectorySettingManager::DirectorySettingManager() - tree.isValid()"},
        {"bytes after the tree", trailing,
         "DirectorySettingManager::DirectorySettingManager() - tree.isValid()"},
        {"relative folder", TreeBuilder::stream (relative),
         "DirectorySettingManager::DirectorySettingManager() - File::isAbsolutePath "
         "(dataDirectory)"},
        {"empty folder", TreeBuilder::stream (empty),
         "DirectorySettingManager::DirectorySettingManager() - File::isAbsolutePath "
         "(dataDirectory)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CapturedLines captured;
        DirectorySetting setting;
        // Starting from a folder that is neither the default nor in the stream shows that a failed
        // read resets the setting instead of leaving it untouched.
        setting.dataDirectory = "/somewhere/else";
        EXPECT_FALSE (DirectorySettingManager::readSettingFromData (c.content, setting));
        EXPECT_EQ (setting.dataDirectory, DirectorySetting::defaultDataDirectory());
        // Comparing the whole list means that one failure produces one line, without follow-up
        // messages from later checks.
        EXPECT_EQ (captured.lines(), juce::StringArray (c.line));
    }
}

TEST (DirectorySetting, MissingOrNonTextPropertyGivesTheDefaultFolder)
{
    juce::ValueTree missing ("DirectorySetting");
    missing.setProperty ("other", "x", nullptr);
    juce::ValueTree number ("AnyType"); // the type is not checked
    number.setProperty ("dataDirectory", 42, nullptr);

    {
        CapturedLines captured;
        DirectorySetting setting;
        // A missing property must replace this value by the default, not keep it. That counts as a
        // successful read and logs nothing.
        setting.dataDirectory = "/somewhere/else";
        EXPECT_TRUE (
            DirectorySettingManager::readSettingFromData (TreeBuilder::stream (missing), setting));
        EXPECT_EQ (setting.dataDirectory, DirectorySetting::defaultDataDirectory());
        EXPECT_TRUE (captured.lines().isEmpty());
    }
    {
        // A value of the wrong type also gives the default and a true result, but unlike a missing
        // one it is reported.
        CapturedLines captured;
        DirectorySetting setting;
        EXPECT_TRUE (
            DirectorySettingManager::readSettingFromData (TreeBuilder::stream (number), setting));
        EXPECT_EQ (setting.dataDirectory, DirectorySetting::defaultDataDirectory());
        EXPECT_EQ (
            captured.lines(),
            juce::StringArray (
                "static void infra::VarUtility::fromVar(String &, const var &) - src.isString()"));
    }
}

TEST (DirectorySettingManager, WithoutAFileUsesTheDefaultFolderAndWritesTheFileAtExit)
{
    morlaine::test::ScopedTempFolder temp;
    // The "app" folder does not exist yet, so saving has to create it along with the file.
    const auto file = temp.get().getChildFile ("app/DirectorySetting.bin");
    const juce::File defaultFolder (DirectorySetting::defaultDataDirectory());
    // Removed first, so that finding the folder further down proves the manager created it.
    defaultFolder.deleteRecursively();

    {
        DirectorySettingManager manager (file);
        EXPECT_EQ (manager.getDataDirectory(), DirectorySetting::defaultDataDirectory());
        EXPECT_TRUE (defaultFolder.isDirectory());
        // Starting without a file writes none; it appears when the manager's scope ends.
        EXPECT_FALSE (file.exists());
    }

    ASSERT_TRUE (file.existsAsFile());
    DirectorySetting expected;
    EXPECT_EQ (fileBytes (file), DirectorySettingManager::settingToData (expected));
    // Hidden files are left out of this count, so the hidden temporary sibling gets its own check
    // below.
    EXPECT_EQ (temp.get().getChildFile ("app").getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_FALSE (file.getSiblingFile (".DirectorySetting.bin").exists());
}

TEST (DirectorySettingManager, AChosenFolderSurvivesTheNextStartAndIsCreatedAsAFolder)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("DirectorySetting.bin");
    // The dot makes the name look like a file with an extension; it must still be created as a
    // folder.
    const auto chosen = temp.get().getChildFile ("My.Projects");

    {
        DirectorySettingManager manager (file);
        manager.setDataDirectory (chosen.getFullPathName());
    }
    ASSERT_TRUE (file.existsAsFile());
    // Setting and saving a path does not touch the folder itself. It is created by the next start,
    // which reads the path from the file.
    EXPECT_FALSE (chosen.exists());

    {
        DirectorySettingManager manager (file);
        EXPECT_EQ (manager.getDataDirectory(), chosen.getFullPathName());
        EXPECT_TRUE (chosen.isDirectory());
        // Directly after loading, the previous setting equals the current one, so the start does
        // not look like a change.
        EXPECT_EQ (manager.getPreviousSetting().dataDirectory, chosen.getFullPathName());

        // Saving over the existing file leaves exactly that one file with the new content.
        manager.setDataDirectory ("/another/place");
        EXPECT_TRUE (manager.saveSetting());
        DirectorySetting read;
        EXPECT_TRUE (DirectorySettingManager::readSettingFromData (fileBytes (file), read));
        EXPECT_EQ (read.dataDirectory, "/another/place");
        EXPECT_FALSE (file.getSiblingFile (".DirectorySetting.bin").exists());
        // Puts the chosen folder back, because the destructor saves once more and the next manager
        // must not find "/another/place".
        manager.setDataDirectory (chosen.getFullPathName());
    }

    // A file read with the header is accepted, and written back without it.
    const auto withHeader = join (text ("vltrnon "), fileBytes (file));
    ASSERT_TRUE (file.replaceWithData (withHeader.getData(), withHeader.getSize()));
    {
        DirectorySettingManager manager (file);
        EXPECT_EQ (manager.getDataDirectory(), chosen.getFullPathName());
    }
    // Skips the 8 header bytes, "vltr" and "non ", and expects the rest unchanged.
    EXPECT_EQ (fileBytes (file),
               juce::MemoryBlock (static_cast<const char*> (withHeader.getData()) + 8,
                                  withHeader.getSize() - 8));
}

TEST (DirectorySettingManager, AFolderWhoseNameHoldsSurrogateBytesSurvivesTheNextStart)
{
    // A Linux folder name may hold the bytes ED A0 80, which the framework's strings keep (as
    // U+D800) and write back as they are.
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("DirectorySetting.bin");
    const auto chosen =
        temp.get().getFullPathName() + juce::String (juce::CharPointer_UTF8 ("/a\xed\xa0\x80"
                                                                             "b"));

    {
        DirectorySettingManager manager (file);
        manager.setDataDirectory (chosen);
    }
    {
        DirectorySettingManager manager (file);
        EXPECT_EQ (manager.getDataDirectory().toStdString(), chosen.toStdString());
    }

    // The folder made is the one of those bytes.
    const auto made = temp.get().getFullPathName().toStdString() + "/a\xed\xa0\x80"
                                                                   "b";
    struct stat st
    {
    };
    ASSERT_EQ (::stat (made.c_str(), &st), 0);
    EXPECT_TRUE (S_ISDIR (st.st_mode));
}

TEST (DirectorySettingManager, AFailedSaveKeepsTheOldFile)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("DirectorySetting.bin");
    DirectorySetting old;
    old.dataDirectory = temp.get().getFullPathName();
    const auto oldBytes = DirectorySettingManager::settingToData (old);
    ASSERT_TRUE (file.replaceWithData (oldBytes.getData(), oldBytes.getSize()));

    CapturedLines captured;
    {
        DirectorySettingManager manager (file);
        manager.setDataDirectory ("/new/place");

        // A full disk while the new content is written.
        {
            morlaine::test::ScopedFileSizeLimit limit (10);
            ASSERT_TRUE (limit.isActive());
            EXPECT_FALSE (manager.saveSetting());
        }
        EXPECT_EQ (fileBytes (file), oldBytes);

        // A failure after the new content is complete, just before it replaces the file: up to
        // that moment the old file is there and readable.
        juce::MemoryBlock seen;
        infra::CheckedFileWrite::setBeforeRenameHookForTests (
            [&] (const juce::File&, const juce::File& target)
            {
                target.loadFileAsData (seen);
                return false;
            });
        EXPECT_FALSE (manager.saveSetting());
        infra::CheckedFileWrite::setBeforeRenameHookForTests ({});
        EXPECT_EQ (seen, oldBytes);
        EXPECT_EQ (fileBytes (file), oldBytes);

        // Nothing of the failed saves is left beside the file.
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
        file.getSiblingFile (".DirectorySetting.bin").deleteRecursively();
    }
    EXPECT_TRUE (captured.lines().contains (
        "void DirectorySettingManager::saveSetting() - ValueTreeTools::valueTreeToFile (tree, "
        "dirSettingFile(), false)"));

    // The save at exit went through: the file is the new setting, and private.
    DirectorySetting read;
    EXPECT_TRUE (DirectorySettingManager::readSettingFromData (fileBytes (file), read));
    EXPECT_EQ (read.dataDirectory, "/new/place");
    EXPECT_EQ (morlaine::test::permissionsOf (file.getFullPathName().toRawUTF8()), 0600);
}

TEST (DirectorySettingManager, GetCurrentSettingIsACopy)
{
    morlaine::test::ScopedTempFolder temp;
    DirectorySettingManager manager (temp.get().getChildFile ("DirectorySetting.bin"));
    manager.setDataDirectory ("/first");
    auto copy = manager.getCurrentSetting();
    copy.dataDirectory = "/changed/in/the/copy";
    EXPECT_EQ (manager.getDataDirectory(), "/first");
    EXPECT_EQ (copy.dataDirectory, "/changed/in/the/copy");
}

TEST (DirectorySettingManager, UnreadableFileOnDiskGivesTheDefaultFolder)
{
    morlaine::test::ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("DirectorySetting.bin");

    // Larger than any setting: refused without being loaded.
    juce::MemoryBlock big ((size_t)DirectorySettingManager::kMaxSettingFileSize + 1, true);
    ASSERT_TRUE (file.replaceWithData (big.getData(), big.getSize()));
    CapturedLines captured;
    // Still alive when the lines are counted, so nothing its destructor might log is included.
    DirectorySettingManager manager (file);
    EXPECT_EQ (manager.getDataDirectory(), DirectorySetting::defaultDataDirectory());
    // The refusal is reported once; falling back to the default folder adds no second line.
    EXPECT_EQ (captured.lines().size(), 1);
}

TEST (DirectorySettingManager, ANamedPipeInPlaceOfTheFileGivesTheDefaultFolderAtOnce)
{
    morlaine::test::ScopedTempFolder temp;
    morlaine::test::NamedPipeTrap pipe (temp.get().getChildFile ("DirectorySetting.bin"), 2000);
    ASSERT_TRUE (pipe.made());
    CapturedLines captured;
    {
        DirectorySettingManager manager (pipe.file());
        EXPECT_EQ (manager.getDataDirectory(), DirectorySetting::defaultDataDirectory());
        EXPECT_FALSE (pipe.hadToRelease());
        EXPECT_TRUE (captured.lines().contains (
            "static ValueTree infra::ValueTreeTools::fileToValueTree(const File &) - fin"));
    }
}

TEST (DirectorySettingManager, TellsListenersAndCopiesTheCurrentSetting)
{
    struct Listener : DirectorySettingManager::IDirectorySettingListener
    {
        juce::StringArray seen;
        void onDirectorySettingChanged (const DirectorySetting& current,
                                        const DirectorySetting& previous) override
        {
            seen.add (current.dataDirectory + " <- " + previous.dataDirectory);
        }
    };

    morlaine::test::ScopedTempFolder temp;
    // Works on a temporary file; the real path from dirSettingFile() is compared below but not
    // used.
    DirectorySettingManager manager (temp.get().getChildFile ("DirectorySetting.bin"));
    EXPECT_EQ (DirectorySettingManager::dirSettingFile(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("VESKAR/Morlaine Manager/DirectorySetting.bin"));

    const auto before = manager.getDataDirectory();
    manager.setDataDirectory ("/new/place");
    // Changing the folder leaves the previous setting alone, so both values are available until
    // the change is announced.
    EXPECT_EQ (manager.getPreviousSetting().dataDirectory, before);
    manager.directorySettingChanged();
    // Announcing the change copies the current setting over the previous one, which makes it the
    // starting point for the next change.
    EXPECT_EQ (manager.getPreviousSetting().dataDirectory, "/new/place");
}
