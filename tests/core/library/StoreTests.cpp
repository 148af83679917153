#include "LibraryTestTools.h"
#include "common/FileLimits.h"
#include "common/TestSupport.h"
#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/LibraryStoreTools.h"
#include "library/PatternDataManager.h"
#include "library/ProjectDataManager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace librarytest;

namespace
{
struct FakeList final : public IInstrumentItemList
{
    std::vector<std::pair<int, juce::String>> rows;

    int getNumRows() const override { return (int)rows.size(); }
    int getIdOfRow (int row) const override
    {
        // Rows below 0 or past the end give -1 instead of indexing the vector; the ids used in
        // these tests are positive.
        return juce::isPositiveAndBelow (row, (int)rows.size()) ? rows[(size_t)row].first : -1;
    }
    juce::String getNameOfRow (int row) const override
    {
        return juce::isPositiveAndBelow (row, (int)rows.size()) ? rows[(size_t)row].second
                                                                : juce::String();
    }
};

const juce::Time kImportTime (2025, 2, 3, 14, 5, 9, 0, true); // 3 March 2025, 14:05:09 local

// Points the application's data folder setting at a fresh folder for one test.
class DataFolder
{
public:
    DataFolder()
    {
        // The old setting is read before it is replaced so that the destructor can put it back.
        // The folder is named but not created, which lets a test see whether a store creates it.
        m_previous = DirectorySettingManager::getInstance()->getDataDirectory();
        DirectorySettingManager::getInstance()->setDataDirectory (folder().getFullPathName());
    }
    // The destructor body runs before the members are destroyed, so the setting no longer points
    // into m_temp when that goes away. Later tests share the same manager and would otherwise
    // inherit this path.
    ~DataFolder() { DirectorySettingManager::getInstance()->setDataDirectory (m_previous); }

    juce::File folder() const { return m_temp.get().getChildFile ("Data"); }

private:
    morlaine::test::ScopedTempFolder m_temp;
    juce::String m_previous;
};
} // namespace

TEST (ProjectStore, StartsWithUnknownFiguresAndDropsALeftoverTemporaryFile)
{
    const auto temp = ProjectDataManager::dirTempFile();
    EXPECT_EQ (temp.getFileName(), "tempProject.prj");
    EXPECT_EQ (temp.getParentDirectory().getFileName(), "Temp");
    EXPECT_EQ (temp.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("VESKAR/Morlaine Manager"));

    // The file has to exist before the store does, because it is the constructor that removes it.
    ASSERT_TRUE (writeBytes (temp, firstBlock ("Left", 0)));
    ProjectDataManager store;
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (store.m_remainingProjects.load(), -1);
    EXPECT_EQ (store.m_remainingPatterns.load(), -1);
    EXPECT_EQ (store.m_currentProjectId.load(), 0);
    EXPECT_TRUE (store.getImportName().isEmpty());
    EXPECT_EQ (store.getThreadName(), "ProjectDataManager");
    EXPECT_TRUE (store.isThreadRunning());
}

TEST (ProjectStore, ImportsAThreeBlockProjectUnderItsNameAndTheLocalTime)
{
    DataFolder data;
    ProjectDataManager store;
    // A fixed clock lets the test spell out the whole file name.
    store.setClock ([] { return kImportTime; });
    store.setImportName ("Demo");

    // The count of 2 matches the two following blocks appended after this one.
    auto first = firstBlock ("Demo", 2);
    auto second = followingBlock (1);
    auto third = followingBlock (2);

    const auto temp = store.createTempPrj();
    EXPECT_EQ (temp, ProjectDataManager::dirTempFile());
    ASSERT_TRUE (temp.existsAsFile());
    EXPECT_EQ (temp.getSize(), 0);
    // Each call appends to the file, so the blocks have to be passed in order: they land at
    // offsets 0, 4096 and 8192.
    ASSERT_TRUE (store.convertProjectInfoToFile (temp, first));
    ASSERT_TRUE (store.convertProjectInfoToFile (temp, second));
    ASSERT_TRUE (store.convertProjectInfoToFile (temp, third));
    ASSERT_TRUE (store.movePrj());

    const auto final = data.folder().getChildFile ("Demo_20250303_140509.prj");
    ASSERT_TRUE (final.existsAsFile());
    EXPECT_FALSE (temp.exists());

    juce::MemoryBlock expected;
    expected.append (first.getData(), first.getSize());
    expected.append (second.getData(), second.getSize());
    expected.append (third.getData(), third.getSize());
    const auto stored = fileBytes (final);
    EXPECT_EQ (stored.getSize(), 12288u);
    EXPECT_EQ (stored, expected);

    const auto header = library::readBlockFileHeader (final, library::kMaxProjectNameLength);
    EXPECT_TRUE (header.isBlockFile);
    EXPECT_EQ (header.name, "Demo");
    EXPECT_EQ (header.followingCount, 2);
    EXPECT_TRUE (
        library::beginsAsFollowingBlock (static_cast<const char*> (stored.getData()) + 4096, 4096));
    EXPECT_TRUE (
        library::beginsAsFollowingBlock (static_cast<const char*> (stored.getData()) + 8192, 4096));

    // A second import of the same name in the same second replaces the first file.
    auto other = firstBlock ("Demo", 0, 9);
    // Seed 9 gives other filler than the first import's seed 1, so the comparison below can tell
    // which import is stored. createTempPrj also has to begin with an empty file again, or the
    // result would hold more than this one block.
    ASSERT_TRUE (store.convertProjectInfoToFile (store.createTempPrj(), other));
    ASSERT_TRUE (store.movePrj());
    EXPECT_EQ (fileBytes (final), other);
    EXPECT_EQ (data.folder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (ProjectStore, AHostileImportNameStaysInsideTheDataFolder)
{
    DataFolder data;
    ProjectDataManager store;
    store.setClock ([] { return kImportTime; });

    struct Case
    {
        const char* name;
        int id;
        const char* expectedFile;
    };
    // The first name still has usable letters and keeps them. The next two fall back to "project"
    // and the id, and the last has id -1, so the fallback carries no number.
    const Case cases[] = {
        {"../../escaped", 4, "______escaped_20250303_140509.prj"},
        {"..", 4, "project_4_20250303_140509.prj"},
        {"", 12, "project_12_20250303_140509.prj"},
        {"/", -1, "project_20250303_140509.prj"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store.setImportName (c.name);
        // The block is named x, yet the expected file names do not show it: the import name and
        // the id decide, not the stored bytes.
        auto block = firstBlock ("x", 0);
        ASSERT_TRUE (store.convertProjectInfoToFile (store.createTempPrj(), block));
        ASSERT_TRUE (store.movePrj (c.id));
        EXPECT_TRUE (data.folder().getChildFile (c.expectedFile).existsAsFile());
    }
    // The Data folder itself is not counted as a file, so a count above 0 would mean that an
    // import landed one level too high.
    EXPECT_EQ (data.folder().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (ProjectStore, FailedWritesAndMovesAreReported)
{
    ProjectDataManager store;
    auto block = firstBlock ("Demo", 0);

    // Appending to a folder, or into a missing folder, fails.
    morlaine::test::ScopedTempFolder temp;
    EXPECT_FALSE (store.convertProjectInfoToFile (temp.get(), block));
    EXPECT_FALSE (
        store.convertProjectInfoToFile (temp.get().getChildFile ("no/such/file.prj"), block));

    // A full disk: /dev/full accepts the open and fails the write.
    if (juce::File ("/dev/full").exists())
    {
        EXPECT_FALSE (store.convertProjectInfoToFile (juce::File ("/dev/full"), block));
    }

    // Nothing to move.
    {
        DataFolder data;
        // With the source gone, movePrj has to fail before it creates the data folder, as the last
        // check of this block shows.
        ProjectDataManager::dirTempFile().deleteFile();
        store.setImportName ("Demo");
        EXPECT_FALSE (store.movePrj());
        EXPECT_FALSE (data.folder().exists());
    }

    // A data folder that cannot be created: the temporary file stays.
    {
        DataFolder data;
        ASSERT_TRUE (writeBytes (data.folder(), block)); // a file where the folder should be
        ASSERT_TRUE (store.convertProjectInfoToFile (store.createTempPrj(), block));
        EXPECT_FALSE (store.movePrj());
        // The imported data must survive a failed move, since this is its one copy on disk.
        EXPECT_TRUE (ProjectDataManager::dirTempFile().existsAsFile());
    }

    // No usable data folder at all.
    DirectorySettingManager::getInstance()->setDataDirectory ("relative/folder");
    // The temporary file of the block above is still there, so this move fails because of the
    // relative path and not for want of a source.
    EXPECT_FALSE (store.movePrj());
    // The manager outlives this test, so the relative path must not stay in it.
    DirectorySettingManager::getInstance()->setDataDirectory (
        DirectorySetting::defaultDataDirectory());
}

TEST (ProjectStore, ExistenceChecksReadTheInstrumentList)
{
    ProjectDataManager store;
    EXPECT_FALSE (store.isExistProjectId (1));
    EXPECT_FALSE (store.isExistProjectName ("Demo"));

    FakeList list;
    list.rows = {{1, "Demo"}, {7, "Bass Line"}};
    store.setInstrumentList (&list);

    EXPECT_TRUE (store.isExistProjectId (1));
    EXPECT_TRUE (store.isExistProjectId (7));
    // Id 2 equals the number of rows but belongs to none of them: ids are compared with what
    // getIdOfRow returns, not with row positions.
    EXPECT_FALSE (store.isExistProjectId (2));
    EXPECT_TRUE (store.isExistProjectName ("Demo"));
    // Names match whole and with their case; a prefix or a trailing blank is a different name.
    EXPECT_FALSE (store.isExistProjectName ("demo"));
    EXPECT_FALSE (store.isExistProjectName ("Bass"));
    EXPECT_FALSE (store.isExistProjectName ("Demo "));

    // Taking the list away brings back the answer of a store that never had one.
    store.setInstrumentList (nullptr);
    EXPECT_FALSE (store.isExistProjectId (1));
}

TEST (ChordsetStore, ImportsIntoTheDataFolderAndChecksTheInstrumentList)
{
    const auto temp = ChordsetDataManager::dirTempFile();
    EXPECT_EQ (temp.getFileName(), "tempChordset.chs");
    ASSERT_TRUE (writeBytes (temp, firstBlock ("Left", 0)));

    DataFolder data;
    ChordsetDataManager store;
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (store.m_remainingChordsets.load(), -1);
    EXPECT_EQ (store.getThreadName(), "ChordsetDataManager");

    store.setClock ([] { return kImportTime; });
    store.setImportName ("Pad/Set");
    const auto block = firstBlock ("Pad/Set", 0);
    ASSERT_TRUE (writeBytes (temp, block));
    // The id 5 does not show up in the file name because "Pad/Set" still yields a usable name,
    // Pad_Set. The stored block keeps the slash, as the move leaves the content alone.
    ASSERT_TRUE (store.moveChs (5));
    EXPECT_EQ (fileBytes (data.folder().getChildFile ("Pad_Set_20250303_140509.chs")), block);
    EXPECT_FALSE (store.moveChs (5)); // nothing left to move

    FakeList list;
    list.rows = {{3, "Pads"}};
    store.setInstrumentList (&list);
    EXPECT_TRUE (store.isExistChordsetId (3));
    EXPECT_FALSE (store.isExistChordsetId (4));
    EXPECT_TRUE (store.isExistChordsetName ("Pads"));
    EXPECT_FALSE (store.isExistChordsetName ("pads"));
}

TEST (PatternStore, EmptiesTempWhenCreatedAndStartsWithUnknownNumbers)
{
    const auto temp = PatternDataManager::dirTemp();
    EXPECT_EQ (temp, ProjectDataManager::dirTempFile().getParentDirectory());
    ASSERT_TRUE (writeBytes (temp.getChildFile ("1a2b/TRK01_PTN02_20250303_140509.mid"),
                             followingBlock (1)));
    ASSERT_TRUE (writeBytes (temp.getChildFile ("tempProject.prj"), followingBlock (2)));

    PatternDataManager store;
    // Emptied: a fresh, real, private folder is left in its place.
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_FALSE (temp.isSymbolicLink());
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (morlaine::test::permissionsOf (temp.getFullPathName().toRawUTF8()), 0700);
    EXPECT_EQ (store.m_currentTrack.load(), -1);
    EXPECT_EQ (store.m_currentPattern.load(), -1);
    EXPECT_EQ (store.m_importLength.load(), 0);
    EXPECT_EQ (store.m_exportLength.load(), 0);
    EXPECT_EQ (store.getThreadName(), "PatternDataManager");
}

TEST (PatternStore, NewSubfolderNamesAreUnusedHexadecimalNumbers)
{
    PatternDataManager store;
    const auto temp = PatternDataManager::dirTemp();

    std::vector<int> values{255, -1, 0};
    size_t next = 0;
    // The lambda holds values and next by reference, so the test can change the sequence later
    // without setting a new source.
    store.setRandomSource ([&] { return values[next++ % values.size()]; });

    EXPECT_EQ (store.createRandomIntDir(), temp.getChildFile ("ff"));
    // -1 is written as an unsigned 32-bit number, hence eight digits and no minus sign.
    EXPECT_EQ (store.createRandomIntDir(), temp.getChildFile ("ffffffff"));
    EXPECT_FALSE (temp.getChildFile ("ffffffff").exists()); // not created

    // Taken names (a folder, a file) make it draw again.
    ASSERT_TRUE (temp.getChildFile ("ff").createDirectory().wasOk());
    ASSERT_TRUE (writeBytes (temp.getChildFile ("ffffffff"), followingBlock (1)));
    // The first two draws now hit the folder ff and the file ffffffff, and the third is free. That
    // makes three draws, which the check on next confirms.
    values = {255, -1, 0x1234};
    next = 0;
    EXPECT_EQ (store.createRandomIntDir(), temp.getChildFile ("1234"));
    EXPECT_EQ (next, 3u);

    // An empty function must not leave the store without a source: it still has to draw a name.
    store.setRandomSource ({});
    const auto drawn = store.createRandomIntDir();
    EXPECT_EQ (drawn.getParentDirectory(), temp);
    EXPECT_TRUE (drawn.getFileName().containsOnly ("0123456789abcdef"));
    // Temp lies outside the redirected data folder, so the test has to remove what it made there.
    temp.deleteRecursively();
}

TEST (PatternStore, TheStartUpTidyNeverFollowsALinkAndLeavesAFreshRealTemp)
{
    // What a link points at must survive: a "Temp" that is a link, and a link inside "Temp".
    morlaine::test::ScopedTempFolder outside;
    const auto precious = outside.get().getChildFile ("precious");
    ASSERT_TRUE (writeBytes (precious.getChildFile ("keep.prj"), followingBlock (3)));
    const auto temp = PatternDataManager::dirTemp();
    ASSERT_TRUE (temp.getParentDirectory().createDirectory().wasOk());

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"Temp is a link to a folder",
         [&]
         {
             temp.deleteRecursively (false);
             ASSERT_TRUE (precious.createSymbolicLink (temp, true));
         }},
        {"Temp holds a link to a folder",
         [&]
         {
             temp.deleteRecursively (false);
             ASSERT_TRUE (temp.createDirectory().wasOk());
             ASSERT_TRUE (precious.createSymbolicLink (temp.getChildFile ("1a2b"), true));
         }},
        {"Temp is a link to nowhere",
         [&]
         {
             temp.deleteRecursively (false);
             ASSERT_TRUE (outside.get().getChildFile ("gone").createSymbolicLink (temp, true));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();
        {
            PatternDataManager store;
            EXPECT_TRUE (temp.isDirectory());
            EXPECT_FALSE (temp.isSymbolicLink());
            EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
        EXPECT_TRUE (precious.getChildFile ("keep.prj").existsAsFile());
        EXPECT_EQ (fileBytes (precious.getChildFile ("keep.prj")), followingBlock (3));
    }
}

TEST (ProjectStore, ABlockCutByAFileSizeLimitIsReportedAndTakenOffAgain)
{
    // Two blocks under a 6000-byte limit: the second cannot be stored whole.
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("tempProject.prj");
    auto first = firstBlock ("Demo", 1);
    auto second = followingBlock (1);

    bool firstOk = false, secondOk = true;
    {
        morlaine::test::ScopedFileSizeLimit limit (6000);
        ASSERT_TRUE (limit.isActive());
        firstOk = library::appendBlockToFile (file, first);
        secondOk = library::appendBlockToFile (file, second);
    }
    EXPECT_TRUE (firstOk);
    EXPECT_FALSE (secondOk);
    EXPECT_EQ (fileBytes (file), first); // no part of the second block stays

    EXPECT_TRUE (library::appendBlockToFile (file, second));
    EXPECT_EQ (file.getSize(), 2 * 4096);
}

TEST (LibrarySingletons, ADeletedInstanceIsNeverHandedOutAgain)
{
    // In a child process: the application's instances are deleted there, as shut-down does.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    auto check = [] (auto getInstance)
    {
        auto* first = getInstance();
        if (first == nullptr || getInstance() != first)
            std::_Exit (2);
        delete first;
        std::_Exit (getInstance() == nullptr ? 0 : 1);
    };
    EXPECT_EXIT (check ([] { return ProjectDataManager::getInstance(); }),
                 testing::ExitedWithCode (0), "");
    EXPECT_EXIT (check ([] { return ChordsetDataManager::getInstance(); }),
                 testing::ExitedWithCode (0), "");
    EXPECT_EXIT (check ([] { return PatternDataManager::getInstance(); }),
                 testing::ExitedWithCode (0), "");
    EXPECT_EXIT (check ([] { return DirectorySettingManager::getInstance(); }),
                 testing::ExitedWithCode (0), "");
    EXPECT_EXIT (
        {
            delete DirectorySettingManager::getInstance();
            std::_Exit (DirectorySettingManager::currentDataDirectoryFile() == juce::File() ? 0
                                                                                            : 1);
        },
        testing::ExitedWithCode (0), "");
}
