// The computer-side lists over fixture folders: which files become rows and what they show, the
// sign-in gate of the project list, the folder watch, and the selection that stays with its file
// while the folder listing changes underneath.
#include "common/NamedPipeTrap.h"
#include "common/TestSupport.h"
#include "screens/PcChordsetListComponent.h"
#include "screens/PcProjectListComponent.h"

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
// A block file: a first block with the name bytes at 4020 and the count at 4092, then the
// following blocks; the size can be cut and the first byte changed.
juce::File writeItem (const juce::File& folder, const juce::String& fileName,
                      const juce::MemoryBlock& nameBytes, int following = 0, int size = -1,
                      juce::uint8 firstByte = 0x83)
{
    juce::MemoryBlock data ((size_t)(4096 * (following + 1)), true);
    auto* d = static_cast<juce::uint8*> (data.getData());
    d[0] = firstByte;
    d[1] = 0x49;
    for (int i = 2; i < 4020; ++i)
        d[i] = (juce::uint8) (i * 7);
    data.copyFrom (nameBytes.getData(), 4020, nameBytes.getSize());
    d[4092] = (juce::uint8)following;
    for (int k = 1; k <= following; ++k)
        d[4096 * k] = 's', d[4096 * k + 1] = 'e';
    if (size >= 0)
        data.setSize ((size_t)size);
    auto file = folder.getChildFile (fileName);
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

juce::File writeItem (const juce::File& folder, const juce::String& fileName,
                      const juce::String& name, int following = 0, int size = -1,
                      juce::uint8 firstByte = 0x83)
{
    return writeItem (folder, fileName,
                      juce::MemoryBlock (name.toRawUTF8(), name.getNumBytesAsUTF8()), following,
                      size, firstByte);
}

juce::StringArray rowsOf (PcListModel& model)
{
    juce::StringArray rows;
    for (int r = 0; r < model.getNumRows(); ++r)
        rows.add (model.getNameOfRow (r) + "|" + juce::String (model.getIdOfRow (r)) + "|" +
                  juce::String (model.getCountOfRow (r)) + "|" +
                  model.getFileOfRow (r).getFileName());
    return rows;
}

bool scanned (PcListComponentBase& list, int rows)
{
    return pumpMessagesUntil (
        [&]
        { return !list.getFileList().isStillLoading() && list.getModel().getNumRows() == rows; },
        5000);
}

int rowNamed (PcListModel& model, const juce::String& name)
{
    for (int r = 0; r < model.getNumRows(); ++r)
        if (model.getNameOfRow (r) == name)
            return r;
    return -1;
}
} // namespace

TEST (ComputerList, OnlyReadableBlockFilesBecomeRowsSortedByStoredName)
{
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    writeItem (f, "Song.prj", "Song", 2);
    writeItem (f, "LOUD.PRJ", "Loud", 1);              // upper-case extension
    writeItem (f, ".hidden.prj", "Hidden");            // hidden
    writeItem (f, "short.prj", "Short", 0, 4095);      // one byte short of a block
    writeItem (f, "wrong.prj", "Wrong", 0, -1, 0x84);  // not a first block
    writeItem (f, "long.prj", "ABCDEFGHIJKLMNOPQRST"); // 20 characters stored
    writeItem (f, "twin_b.prj", "Twin", 3);            // equal stored names
    writeItem (f, "twin_a.prj", "Twin", 4);
    const juce::uint8 high[] = {'C', 'a', 'f', 0xe9, 0x80, 'x'}; // bytes of 0x80 and above
    writeItem (f, "high.prj", juce::MemoryBlock (high, sizeof (high)));
    writeItem (f, "notes.txt", "Notes");

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = f;
    PcProjectListComponent list (model, options);
    ASSERT_TRUE (scanned (list, 6));
    pumpMessagesFor (50); // the header's own sort request

    // Listing (natural, case-insensitive file names): high 0, long 1, LOUD 2, short 3, Song 4,
    // twin_a 5, twin_b 6, wrong 7; skipped files keep their index.
    const juce::StringArray expected{"ABCDEFGHIJKL|1|0|long.prj", "Caf??x|0|0|high.prj",
                                     "Loud|2|1|LOUD.PRJ",         "Song|4|2|Song.prj",
                                     "Twin|5|4|twin_a.prj",       "Twin|6|3|twin_b.prj"};
    EXPECT_EQ (rowsOf (model), expected);
    EXPECT_EQ (PcProjectListModel::cellText (*model.getItem (3), 3).length(), 19); // the date
    EXPECT_EQ (model.getItem (3)->date,
               f.getChildFile ("Song.prj").getCreationTime().formatted ("%Y/%m/%d %H:%M:%S"));

    // The chordset list of the same folder: its own extension and 15 characters.
    writeItem (f, "pop.chs", "ABCDEFGHIJKLMNOPQRST");
    writeItem (f, "JAZZ.CHS", "Jazz");
    PcChordsetListModel chordsets;
    PcListComponentBase::Options nobody;
    nobody.isSignedIn = [] { return false; }; // the chordset list does not care
    nobody.folder = f;
    PcChordsetListComponent chordsetList (chordsets, nobody);
    ASSERT_TRUE (scanned (chordsetList, 2));
    pumpMessagesFor (50);
    EXPECT_EQ (rowsOf (chordsets),
               (juce::StringArray{"ABCDEFGHIJKLMNO|1|0|pop.chs", "Jazz|0|0|JAZZ.CHS"}));
}

TEST (ComputerList, AHugeFileIsListedFromItsFirstBlockWithoutReadingTheRest)
{
    // 64 GiB on disk as a sparse file: a list that loaded whole files could never hold it.
    morlaine::test::ScopedTempFolder folder;
    const auto file = writeItem (folder.get(), "huge.prj", "Huge", 1);
    constexpr juce::int64 kHuge = juce::int64 (64) << 30;
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), kHuge), 0);
    ASSERT_EQ (file.getSize(), kHuge);

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = folder.get();
    PcProjectListComponent list (model, options);
    ASSERT_TRUE (scanned (list, 1));
    EXPECT_EQ (rowsOf (model), (juce::StringArray{"Huge|0|1|huge.prj"}));
}

TEST (ComputerList, ANamedPipeInTheFolderIsSkippedWithoutHoldingTheRebuild)
{
    // The rebuild runs on the message thread: a plain open of a pipe there would wait for a
    // writer for good. The traps free such a reader after their limit, so the test fails instead.
    morlaine::test::ScopedTempFolder folder;
    writeItem (folder.get(), "a.prj", "Song");
    writeItem (folder.get(), "a.chs", "Chords");
    morlaine::test::NamedPipeTrap projectPipe (folder.get().getChildFile ("x.prj"), 3000);
    morlaine::test::NamedPipeTrap chordsetPipe (folder.get().getChildFile ("x.chs"), 3000);
    ASSERT_TRUE (projectPipe.made() && chordsetPipe.made());

    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = folder.get();
    PcProjectListModel projects;
    PcProjectListComponent projectList (projects, options);
    PcChordsetListModel chordsets;
    PcChordsetListComponent chordsetList (chordsets, options);
    ASSERT_TRUE (scanned (projectList, 1));
    ASSERT_TRUE (scanned (chordsetList, 1));

    EXPECT_EQ (rowsOf (projects), (juce::StringArray{"Song|0|0|a.prj"}));
    EXPECT_EQ (rowsOf (chordsets), (juce::StringArray{"Chords|0|0|a.chs"}));
    EXPECT_FALSE (projectPipe.hadToRelease());
    EXPECT_FALSE (chordsetPipe.hadToRelease());
}

TEST (ComputerList, TheProjectListStaysEmptyUntilSomeoneSignsIn)
{
    morlaine::test::ScopedTempFolder folder;
    writeItem (folder.get(), "Song.prj", "Song");
    std::atomic<bool> signedIn{false};

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [&] { return signedIn.load(); };
    options.folder = folder.get();
    PcProjectListComponent list (model, options);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !list.getFileList().isStillLoading(); }));
    pumpMessagesFor (50);
    EXPECT_EQ (model.getNumRows(), 0);
    EXPECT_EQ (list.getFileList().getNumFiles(), 1); // scanned all the same

    signedIn = true;
    list.updateList();
    ASSERT_TRUE (scanned (list, 1));
}

TEST (ComputerList, AFileAddedWithinTheSecondOfTheLastSeenChangeStillAppears)
{
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    // Folder times have whole seconds here: every change below happens "in" the second T.
    const auto t = juce::Time ((juce::Time::currentTimeMillis() / 1000 - 10) * 1000);
    std::atomic<juce::int64> now{t.toMilliseconds()};

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = f;
    options.clock = [&] { return now.load(); };
    PcProjectListComponent list (model, options);
    auto& files = list.getFileList();
    files.stopTimer(); // ticks come from the test
    ASSERT_TRUE (scanned (list, 0));

    writeItem (f, "a.prj", "A");
    ASSERT_TRUE (f.setLastModificationTime (t));
    now = t.toMilliseconds() + 300;
    files.timerCallback();
    ASSERT_TRUE (scanned (list, 1));
    EXPECT_EQ (files.lastSeenFolderTime, t.toMilliseconds());

    // Same second: the folder's time does not move, but the last change is recent.
    writeItem (f, "b.prj", "B");
    ASSERT_TRUE (f.setLastModificationTime (t));
    now = t.toMilliseconds() + 900;
    files.timerCallback();
    EXPECT_TRUE (scanned (list, 2));

    // Long after the last change, an unchanged folder is not scanned again.
    now = t.toMilliseconds() + 5000;
    writeItem (f, "c.prj", "C");
    ASSERT_TRUE (f.setLastModificationTime (t));
    files.timerCallback();
    EXPECT_FALSE (files.isStillLoading());
    pumpMessagesFor (100);
    EXPECT_EQ (model.getNumRows(), 2);
}

TEST (ComputerList, AFolderTimeInTheFutureIsScannedOnceNotEverySecond)
{
    // Clock skew, a restored or a network folder: the folder's time lies after now. Only a change
    // of that time starts a scan; being "recent" needs a time that has passed.
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    const auto now = (juce::Time::currentTimeMillis() / 1000) * 1000;
    std::atomic<juce::int64> clock{now};
    writeItem (f, "a.prj", "A");

    for (const juce::int64 ahead : {juce::int64 (1000), juce::int64 (3600 * 1000)})
    {
        SCOPED_TRACE (ahead);
        ASSERT_TRUE (f.setLastModificationTime (juce::Time (now + ahead)));

        PcProjectListModel model;
        PcListComponentBase::Options options;
        options.isSignedIn = [] { return true; };
        options.folder = f;
        options.clock = [&] { return clock.load(); };
        PcProjectListComponent list (model, options);
        auto& files = list.getFileList();
        files.stopTimer(); // ticks come from the test
        ASSERT_TRUE (scanned (list, 1));
        ASSERT_EQ (files.lastSeenFolderTime, now + ahead);

        // With the scanning thread held, a scan that starts stays "loading": every tick's verdict
        // can be read without a race.
        auto& scanThread = list.getScanThread();
        ASSERT_TRUE (scanThread.stopThread (2000));
        for (int tick = 0; tick < 3; ++tick)
        {
            clock = now + tick * 300; // still before the folder's time
            files.timerCallback();
            EXPECT_FALSE (files.isStillLoading()) << "tick " << tick;
        }

        // A file added changes the folder's time: that is scanned, once.
        writeItem (f, "b.prj", "B");
        ASSERT_TRUE (f.setLastModificationTime (juce::Time (now + ahead + 1000)));
        files.timerCallback();
        EXPECT_TRUE (files.isStillLoading());
        scanThread.startThread (juce::Thread::Priority::low);
        ASSERT_TRUE (scanned (list, 2));
        ASSERT_TRUE (scanThread.stopThread (2000));
        files.timerCallback();
        EXPECT_FALSE (files.isStillLoading());
        scanThread.startThread (juce::Thread::Priority::low);
        f.getChildFile ("b.prj").deleteFile();
    }
}

TEST (ComputerList, TheSelectionStaysWithItsFileWhileTheListingChanges)
{
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    const auto song = writeItem (f, "Song.prj", "Song");
    writeItem (f, "Beat.prj", "Beat");
    writeItem (f, "Tune.prj", "Tune");

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = f;
    PcProjectListComponent list (model, options);
    list.getFileList().stopTimer();
    ASSERT_TRUE (scanned (list, 3));
    pumpMessagesFor (50);

    list.getTable().selectRow (rowNamed (model, "Song"));
    ASSERT_EQ (list.getSelectedProjectFile(), song);

    // Files that sort first arrive; the listing is rescanned, but no rebuild has run yet.
    writeItem (f, "Aaa.prj", "Aaa");
    writeItem (f, "Abc.prj", "Abc");
    list.getFileList().refresh();
    for (int i = 0; i < 500 && list.getFileList().isStillLoading(); ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (list.getFileList().getNumFiles(), 5);
    EXPECT_EQ (list.getSelectedProjectFile(), song);
    EXPECT_EQ (list.getSelectedProjectName(), "Song");

    // The rebuild keeps the same file selected, in its new row.
    ASSERT_TRUE (scanned (list, 5));
    pumpMessagesFor (50);
    EXPECT_EQ (list.getTable().getSelectedRow(), rowNamed (model, "Song"));
    EXPECT_EQ (list.getSelectedProjectFile(), song);

    // A row whose file has gone gives no file; updateList clears the selection.
    ASSERT_TRUE (song.deleteFile());
    EXPECT_EQ (list.getSelectedProjectFile(), juce::File());
    EXPECT_EQ (list.getSelectedProjectName(), "Song");
    list.updateList();
    EXPECT_EQ (list.getTable().getSelectedRow(), -1);
    EXPECT_EQ (list.getSelectedCount(), -1);

    // Another folder: the selection goes.
    ASSERT_TRUE (scanned (list, 4));
    list.getTable().selectRow (0);
    morlaine::test::ScopedTempFolder other;
    writeItem (other.get(), "Other.prj", "Other");
    list.pointAt (other.get());
    ASSERT_TRUE (scanned (list, 1));
    EXPECT_EQ (list.getTable().getSelectedRow(), -1);
}

TEST (ComputerList, TheCreationTimeShownStaysWhenTheStoredNameIsRewritten)
{
    // A rename rewrites the name inside the file; the file's status-change time moves with it,
    // but the time it was made does not, and that is what the column shows.
    morlaine::test::ScopedTempFolder folder;
    const auto& f = folder.get();
    const auto file = writeItem (f, "Song_20260101_120000.prj", "Song", 1);

    PcProjectListModel model;
    PcListComponentBase::Options options;
    options.isSignedIn = [] { return true; };
    options.folder = f;
    PcProjectListComponent list (model, options);
    ASSERT_TRUE (scanned (list, 1));
    const auto shown = model.getItem (0)->date;

    // Into the next whole second, then the name bytes rewritten in place as a rename does.
    juce::Thread::sleep (1100);
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (4020));
        ASSERT_TRUE (out.write ("Other", 5));
    }
    if (file.getCreationTime().formatted ("%Y/%m/%d %H:%M:%S") == shown)
        GTEST_SKIP() << "this file system moves no time on a rewrite";

    list.updateList();
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return model.getNumRows() == 1 && model.getNameOfRow (0) == "Other"; }));
    EXPECT_EQ (model.getItem (0)->date, shown);
}
