// The PROJECT and CHORDSET screens over the real protocol engine and a fake transport: what a
// dialog acts on while the lists change under it, the import name, the own poll that hiding
// drops, the folder choice, the rename of a file, and the enabling of the controls.
#include "FakeTransport.h"
#include "common/TestSupport.h"
#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "screens/ChordsetView.h"
#include "screens/ProjectView.h"
#include "usagelog/SaveLogThread.h"
#include "widgets/AppAlertWindow.h"
#include "widgets/AppProgressWindow.h"
#include "widgets/TransientOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
class FixedFolderChooser : public IFolderChooser
{
public:
    void chooseFolder (const juce::File& initial,
                       std::function<void (const juce::File&)> onChosen) override
    {
        asked = initial;
        onChosen (answer);
    }
    juce::File asked, answer;
};

struct Event
{
    int id = 0, code = 0;
    juce::StringArray strings;
    juce::Array<int> values;
};

std::vector<Event> queuedEvents()
{
    std::vector<Event> events;
    const juce::ScopedLock sl (SaveLogThread::m_listLock);
    for (auto& line : SaveLogThread::m_logList)
    {
        const auto v = juce::JSON::parse (line);
        Event e{(int)v.getProperty ("log_id", -1), (int)v.getProperty ("error_code", -1), {}, {}};
        for (int i = 1; i <= 5; ++i)
        {
            if (v.hasProperty ("str" + juce::String (i)))
                e.strings.add (v.getProperty ("str" + juce::String (i), {}).toString());
            if (v.hasProperty ("value" + juce::String (i)))
                e.values.add ((int)v.getProperty ("value" + juce::String (i), 0));
        }
        while (!e.strings.isEmpty() && e.strings[e.strings.size() - 1].isEmpty())
            e.strings.remove (e.strings.size() - 1); // the unused slots
        events.push_back (e);
    }
    return events;
}

juce::MemoryBlock replyTag (int tag)
{
    const juce::uint8 b[] = {(juce::uint8)tag, 9, 9};
    return juce::MemoryBlock (b, sizeof (b));
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HidSequenceManager::Timing timing;
        timing.pacingMs = 1;
        timing.pacerPollMs = 5;
        timing.exchangeTimeoutMs = 3000;
        engine = std::make_unique<HidSequenceManager> (&transport, timing);
        transport.setListener (engine.get());

        DirectorySettingManager::getInstance()->setDataDirectory (
            dataFolder.get().getFullPathName());
        ProjectDataManager::getInstance()->m_currentProjectId = 42;
        ProjectDataManager::getInstance()->setImportName ({});
        ZarroProjectList::getInstance()->clear();
        ZarroChordsetList::getInstance()->clear();
        SaveLogThread::clearQueue();

        services.engine = engine.get();
        services.isSignedIn = [this] { return signedIn.load(); };
        services.folderChooser = chooser;
        services.openProgressWindow = [this] (const juce::String& title, const juce::String&, bool,
                                              std::function<void()> cancel)
        {
            progressWindows.add (title);
            cancelOfLastWindow = std::move (cancel);
        };
        services.setStatusMessage = [this] (const juce::String& text) { status = text; };
        services.dataFolder = dataFolder.get();
    }

    void TearDown() override
    {
        projectView.reset();
        chordsetView.reset();
        transport.stop();
        transport.setListener (nullptr);
        engine.reset();
        ZarroProjectList::getInstance()->clear();
        ZarroChordsetList::getInstance()->clear();
        SaveLogThread::clearQueue();
    }

    void connect()
    {
        transport.connect();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }));
        pumpMessagesFor (20);
    }

    ProjectView& makeProjectView()
    {
        projectView = std::make_unique<ProjectView> (services);
        projectView->setBounds (0, 0, 815, 348);
        return *projectView;
    }

    ChordsetView& makeChordsetView()
    {
        chordsetView = std::make_unique<ChordsetView> (services);
        chordsetView->setBounds (0, 0, 815, 348);
        return *chordsetView;
    }

    // What an information reply would put into the instrument list (as the poll does).
    void fillProjects (const std::vector<ProjectItem>& rows)
    {
        ZarroProjectList::getInstance()->refill (
            replyTag (++m_replies), juce::Array<ProjectItem> (rows.data(), (int)rows.size()));
        if (projectView != nullptr)
            projectView->getZarroList().updateList();
        pumpMessagesFor (30);
    }

    void fillChordsets (const std::vector<ChordsetItem>& rows)
    {
        ZarroChordsetList::getInstance()->refill (
            replyTag (++m_replies), juce::Array<ChordsetItem> (rows.data(), (int)rows.size()));
        if (chordsetView != nullptr)
            chordsetView->getZarroList().updateList();
        pumpMessagesFor (30);
    }

    static void selectRowWithId (ZarroListTableComponent& list, const IInstrumentItemList& rows,
                                 int id)
    {
        for (int r = 0; r < rows.getNumRows(); ++r)
            if (rows.getIdOfRow (r) == id)
                list.getTable().selectRow (r);
        ASSERT_EQ (list.getSelectedItemId(), id);
    }

    // Types into the open dialog's field and presses the button with that result.
    static void answer (juce::AlertWindow* window, int result, const juce::String& typed = {})
    {
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (window->isCurrentlyModal());
        if (auto* editor = window->getTextEditor ("text"))
            editor->setText (typed, true);
        window->exitModalState (result);
        pumpMessagesFor (30);
    }

    // The id and name of the rename messages sent for that command.
    juce::StringArray renamesSent (unsigned char command)
    {
        juce::StringArray sent;
        for (auto& p : transport.payloadsOf (command))
        {
            auto* b = static_cast<const char*> (p.getData());
            sent.add (juce::String ((int)(juce::uint8)b[1]) + ":" +
                      juce::String::fromUTF8 (b + 2, (int)strnlen (b + 2, 33)));
        }
        return sent;
    }

    FakeTransport transport;
    std::unique_ptr<HidSequenceManager> engine;
    morlaine::test::ScopedTempFolder dataFolder;
    std::atomic<bool> signedIn{true};
    std::shared_ptr<FixedFolderChooser> chooser = std::make_shared<FixedFolderChooser>();
    juce::StringArray progressWindows;
    std::function<void()> cancelOfLastWindow; // what the last window's Cancel button does
    juce::String status;
    ItemView::Services services;
    AppAlertWindow::ScopedCapture boxes;
    std::unique_ptr<ProjectView> projectView;
    std::unique_ptr<ChordsetView> chordsetView;

private:
    int m_replies = 0;
};
} // namespace

TEST_F (ScreenTest, ARenameDialogActsOnTheItemItShowedWhateverThePollDidMeanwhile)
{
    connect();
    auto& view = makeProjectView();
    auto& rows = *ZarroProjectList::getInstance();
    fillProjects ({{3, "Song", 1, {}}, {5, "Other", 1, {}}});

    // The poll refills the list while the dialog is open; another row ends up selected.
    selectRowWithId (view.getZarroList(), rows, 3);
    view.onRenameZarroProjectButton();
    fillProjects ({{5, "Other", 1, {}}, {3, "Song", 2, {}}, {7, "Third", 1, {}}});
    selectRowWithId (view.getZarroList(), rows, 5);
    answer (view.getRenameWindow(), 1, "NewName");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x02) == 1; }));
    EXPECT_EQ (renamesSent (0x02), juce::StringArray ("3:NewName"));
    EXPECT_TRUE (boxes.boxes().empty());

    // The item the dialog showed is no longer there under its name: refused, nothing sent.
    transport.clearSent();
    selectRowWithId (view.getZarroList(), rows, 7);
    view.onRenameZarroProjectButton();
    fillProjects ({{7, "Renamed", 1, {}}});
    answer (view.getRenameWindow(), 1, "Again");
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (0x02), 0);
    ASSERT_EQ (boxes.boxes().size(), 1u);
    EXPECT_EQ (boxes.boxes()[0].title, "Rename Project");
    EXPECT_EQ (boxes.boxes()[0].message,
               "Could not rename this project. The project does not exist.");
    const auto events = queuedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, 204);
    EXPECT_EQ (events[0].code, 7);
    EXPECT_EQ (events[0].strings, juce::StringArray ("Third"));
}

TEST_F (ScreenTest, TheRenameAndDeleteDialogsBelongToTheWindowTheScreenIsIn)
{
    // A window manager keeps a dialog above the window it names as its owner.
    connect();
    juce::DocumentWindow main ("Main", juce::Colours::black, juce::DocumentWindow::allButtons,
                               true);
    auto& view = makeProjectView();
    main.setContentNonOwned (&view, true);
    main.setVisible (true);
    const auto mainWindow = TransientOwner::nativeWindowOf (main);
    ASSERT_NE (mainWindow, 0u);
    fillProjects ({{3, "Song", 1, {}}});
    selectRowWithId (view.getZarroList(), *ZarroProjectList::getInstance(), 3);

    view.onRenameZarroProjectButton();
    ASSERT_NE (view.getRenameWindow(), nullptr);
    EXPECT_EQ (TransientOwner::transientForOf (*view.getRenameWindow()), mainWindow);
    answer (view.getRenameWindow(), 0);

    view.onDeleteZarroProjectButton();
    ASSERT_NE (view.getInstrumentDeleteWindow(), nullptr);
    EXPECT_EQ (TransientOwner::transientForOf (*view.getInstrumentDeleteWindow()), mainWindow);
    answer (view.getInstrumentDeleteWindow(), 0);
    main.clearContentComponent();
}

TEST_F (ScreenTest, ADeleteDialogActsOnTheItemItShowedAndNeverOnTheOneInUse)
{
    connect();
    auto& view = makeChordsetView();
    auto& rows = *ZarroChordsetList::getInstance();
    fillChordsets ({{10, "Pop", {}}, {11, "Jazz", {}}});

    selectRowWithId (view.getZarroList(), rows, 10);
    view.onDeleteZarroChordsetButton();
    ASSERT_NE (view.getInstrumentDeleteWindow(), nullptr);
    EXPECT_EQ (view.getInstrumentDeleteWindow()->getName(), "Delete Chordset");
    fillChordsets ({{11, "Jazz", {}}, {10, "Pop", {}}});
    selectRowWithId (view.getZarroList(), rows, 11);
    answer (view.getInstrumentDeleteWindow(), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x51) == 1; }));
    EXPECT_EQ ((int)static_cast<const juce::uint8*> (transport.payloadsOf (0x51)[0].getData())[1],
               10);

    // On PROJECT the poll can put the project in use under the selection: the dialog opened
    // for another project still deletes that one, and the one in use stays protected.
    auto& projects = makeProjectView();
    auto& projectRows = *ZarroProjectList::getInstance();
    fillProjects ({{4, "Song", 1, {}}, {42, "Live", 1, {}}});
    selectRowWithId (projects.getZarroList(), projectRows, 4);
    projects.onDeleteZarroProjectButton();
    fillProjects ({{42, "Live", 1, {}}, {4, "Song", 1, {}}});
    selectRowWithId (projects.getZarroList(), projectRows, 42);
    answer (projects.getInstrumentDeleteWindow(), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x01) == 1; }));
    EXPECT_EQ ((int)static_cast<const juce::uint8*> (transport.payloadsOf (0x01)[0].getData())[1],
               4);
    EXPECT_TRUE (boxes.boxes().empty());
}

TEST_F (ScreenTest, ASecondImportPressedWhileTheFirstWaitsKeepsTheFirstName)
{
    connect();
    auto& view = makeProjectView();
    auto& rows = *ZarroProjectList::getInstance();
    fillProjects ({{3, "Song", 1, {}}, {5, "Other", 1, {}}});

    // A rename keeps the link busy (no answer comes), so the first import waits in the slot.
    selectRowWithId (view.getZarroList(), rows, 5);
    view.onRenameZarroProjectButton();
    answer (view.getRenameWindow(), 1, "Busy");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x02) == 1; }));

    selectRowWithId (view.getZarroList(), rows, 3);
    view.getImportArrow().triggerClick();
    pumpMessagesUntil ([&] { return engine->getRequestor()->isPending (0x03); }, 2000);
    selectRowWithId (view.getZarroList(), rows, 5);
    view.getImportArrow().triggerClick();
    pumpMessagesFor (100);

    EXPECT_EQ (ProjectDataManager::getInstance()->getImportName(), "Song");
    EXPECT_EQ (engine->getRequestor()->getReservedCommand(), 0x03);
}

TEST_F (ScreenTest, HidingAScreenDropsOnlyItsOwnPoll)
{
    connect();
    auto& view = makeChordsetView();
    view.onTransitioned (true);
    auto* pacer = engine->getRequestor();

    // The link is busy, so whatever is reserved waits in the slot.
    fillChordsets ({{1, "Pop", {}}});
    selectRowWithId (view.getZarroList(), *ZarroChordsetList::getInstance(), 1);
    view.onRenameZarroChordsetButton();
    answer (view.getRenameWindow(), 1, "Busy");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x52) == 1; }));

    ASSERT_TRUE (pumpMessagesUntil ([&] { return pacer->getReservedCommand() == 0x50; }, 3000));
    view.onTransitioned (false);
    EXPECT_EQ (pacer->getReservedCommand(), kNoSequenceCommand);

    // Another requester's command (here the firmware version after a connect) stays.
    engine->requestGetVersionInfo();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return pacer->getReservedCommand() == 0x81; }));
    view.onTransitioned (false);
    EXPECT_EQ (pacer->getReservedCommand(), 0x81);
}

TEST_F (ScreenTest, TheChosenFolderIsKeptAsChosenAndListedAtOnce)
{
    auto& view = makeChordsetView();
    const auto folder = dataFolder.get().getChildFile ("back\\slash");
    ASSERT_TRUE (folder.createDirectory());
    chooser->answer = folder;

    view.getFolderButton().triggerClick();
    pumpMessagesFor (30);
    EXPECT_EQ (chooser->asked, dataFolder.get());
    EXPECT_EQ (DirectorySettingManager::getInstance()->getDataDirectory(),
               folder.getFullPathName());
    EXPECT_EQ (view.getPcList().getFileList().getDirectory(), folder);
    const auto events = queuedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, 212);
    EXPECT_EQ (events[0].code, 0);

    // A cancelled chooser changes nothing.
    chooser->answer = juce::File();
    view.getFolderButton().triggerClick();
    pumpMessagesFor (30);
    EXPECT_EQ (DirectorySettingManager::getInstance()->getDataDirectory(),
               folder.getFullPathName());
    EXPECT_EQ (queuedEvents().size(), 1u);
}

TEST_F (ScreenTest, RenamingAFileChangesOnlyTheNameFieldOfItsFirstBlock)
{
    // Three blocks; every byte differs from its neighbours, so any stray write shows.
    juce::MemoryBlock original (3 * 4096);
    auto* d = static_cast<juce::uint8*> (original.getData());
    for (size_t i = 0; i < original.getSize(); ++i)
        d[i] = (juce::uint8) (i * 31 + 7);
    d[0] = 0x83, d[1] = 0x49, d[4096] = 's', d[4097] = 'e', d[8192] = 's', d[8193] = 'e';
    std::memset (d + 4020, 0, 33);
    std::memcpy (d + 4020, "Old", 3);
    d[4092] = 2;
    const auto file = dataFolder.get().getChildFile ("Kept_20260101_120000.prj");
    ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));

    auto& view = makeProjectView();
    auto& list = view.getPcList();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return list.getModel().getNumRows() == 1; }));
    list.getTable().selectRow (0);
    view.onRenamePcProjectButton();
    ASSERT_NE (view.getRenameWindow(), nullptr);
    EXPECT_EQ (view.getRenameWindow()->getTextEditorContents ("text"), "Old");
    EXPECT_EQ (view.getCounterLabel().getText(), "(3/12)");
    view.getRenameWindow()->getTextEditor ("text")->setText ("Brand New", true);
    pumpMessagesFor (20);
    EXPECT_EQ (view.getCounterLabel().getText(), "(9/12)");
    answer (view.getRenameWindow(), 1, "BrandNew");

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    ASSERT_EQ (after.getSize(), original.getSize());
    auto* a = static_cast<const juce::uint8*> (after.getData());
    for (size_t i = 0; i < after.getSize(); ++i)
    {
        if (i >= 4020 && i < 4053)
            continue;
        ASSERT_EQ (a[i], d[i]) << "byte " << i;
    }
    juce::uint8 field[33] = {};
    std::memcpy (field, "BrandNew", 8);
    EXPECT_EQ (std::memcmp (a + 4020, field, 33), 0);
    EXPECT_TRUE (file.existsAsFile()); // the file keeps its own name

    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return list.getModel().getNameOfRow (0) == "BrandNew"; }));
    auto events = queuedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, 207);
    EXPECT_EQ (events[0].code, 0);

    // A refused name changes nothing and says why.
    list.getTable().selectRow (0);
    view.onRenamePcProjectButton();
    answer (view.getRenameWindow(), 1, "ThirteenChars");
    ASSERT_EQ (boxes.boxes().size(), 1u);
    EXPECT_EQ (boxes.boxes()[0].message, "Please name project within 12 characters.");
    events = queuedEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1].code, 1);
    EXPECT_EQ (events[1].strings, juce::StringArray ("ThirteenChars"));

    // The file stopped being a project file while the dialog was open: the rename is refused
    // with the write failure, and the file is left as it is.
    boxes.clear();
    list.getTable().selectRow (0);
    view.onRenamePcProjectButton();
    ASSERT_TRUE (file.replaceWithText ("not a project"));
    answer (view.getRenameWindow(), 1, "Other");
    ASSERT_EQ (boxes.boxes().size(), 1u);
    EXPECT_EQ (boxes.boxes()[0].title, "Rename Project");
    EXPECT_EQ (boxes.boxes()[0].message,
               "Could not rename this project. The file is open in another program.");
    events = queuedEvents();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[2].id, 207);
    EXPECT_EQ (events[2].code, 4);
    EXPECT_EQ (file.loadFileAsString(), "not a project");
}

TEST_F (ScreenTest, ControlsFollowConnectionSignInAndTheSelectedProject)
{
    signedIn = false;
    auto& view = makeProjectView();
    EXPECT_FALSE (view.getInstrumentList().isEnabled());
    EXPECT_FALSE (view.getComputerList().isEnabled());
    EXPECT_FALSE (view.getComputerRenameButton().isEnabled());
    EXPECT_FALSE (view.getImportArrow().isEnabled());
    EXPECT_TRUE (view.getFolderButton().isEnabled());

    // The sign-in is seen by the next tick, which re-evaluates instead of polling.
    signedIn = true;
    view.timerCallback();
    EXPECT_TRUE (view.getComputerList().isEnabled());
    EXPECT_TRUE (view.getComputerDeleteButton().isEnabled());
    EXPECT_FALSE (view.getInstrumentList().isEnabled());

    connect(); // connectionChanged re-evaluates
    EXPECT_TRUE (view.getInstrumentList().isEnabled());
    EXPECT_TRUE (view.getExportArrow().isEnabled());

    // The project in use: RENAME, DELETE and import go grey, export stays.
    fillProjects ({{42, "Live", 1, {}}, {3, "Song", 1, {}}});
    selectRowWithId (view.getZarroList(), *ZarroProjectList::getInstance(), 42);
    pumpMessagesFor (30);
    EXPECT_FALSE (view.getInstrumentRenameButton().isEnabled());
    EXPECT_FALSE (view.getInstrumentDeleteButton().isEnabled());
    EXPECT_FALSE (view.getImportArrow().isEnabled());
    EXPECT_TRUE (view.getExportArrow().isEnabled());
    selectRowWithId (view.getZarroList(), *ZarroProjectList::getInstance(), 3);
    pumpMessagesFor (30);
    EXPECT_TRUE (view.getInstrumentRenameButton().isEnabled());

    // Every key stops at the screen.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));

    // The CHORDSET screen needs no sign-in at all.
    signedIn = false;
    auto& chordsets = makeChordsetView();
    EXPECT_TRUE (chordsets.getInstrumentList().isEnabled());
    EXPECT_TRUE (chordsets.getComputerList().isEnabled());
    EXPECT_TRUE (chordsets.getImportArrow().isEnabled());
}

TEST_F (ScreenTest, ResultsFromTheEngineThreadReachTheBoxesAndEvents)
{
    auto& view = makeProjectView();
    std::thread engineThread (
        [&]
        {
            view.deleteProjectResponsed (2005);
            view.queryExportProjectResponsed (2001);
            view.getProjectInfoResponsed (176, false);
        });
    engineThread.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return boxes.boxes().size() == 2; }));
    EXPECT_EQ (boxes.boxes()[0].title, "Delete Project");
    EXPECT_EQ (boxes.boxes()[0].message, "Morlaine is busy.");
    EXPECT_EQ (boxes.boxes()[1].message, "Cannot load the project. Not enough space on Morlaine.");
    EXPECT_EQ (status, "Get Project Info | Communication Error (0176)");
    const auto events = queuedEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].id, 203);
    EXPECT_EQ (events[0].code, 4);
    EXPECT_EQ (events[1].id, 209);
    EXPECT_EQ (events[1].code, 4);

    view.importProjectDataRequestStarted();
    view.renameProjectRequestStarted();
    EXPECT_EQ (progressWindows, (juce::StringArray{"Import Project", "Rename Project"}));
}

TEST_F (ScreenTest, DeletingAFileAndExportingOneFollowTheirChecks)
{
    connect();
    const auto write = [&] (const juce::String& fileName, const char* name)
    {
        juce::MemoryBlock block (4096, true);
        auto* d = static_cast<juce::uint8*> (block.getData());
        d[0] = 0x83, d[1] = 0x49;
        std::memcpy (d + 4020, name, strlen (name));
        d[4092] = 3;
        const auto file = dataFolder.get().getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        return file;
    };
    const auto song = write ("Song.prj", "Song");
    const auto live = write ("Live.prj", "Live");

    auto& view = makeProjectView();
    auto& list = view.getPcList();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return list.getModel().getNumRows() == 2; }));
    fillProjects ({{42, "Live", 1, {}}});
    pumpMessagesFor (30);

    // Nothing selected: the arrow sends nothing and shows nothing.
    view.getExportArrow().triggerClick();
    pumpMessagesFor (30);
    EXPECT_FALSE (engine->getRequestor()->isPending (0x04));
    EXPECT_TRUE (boxes.boxes().empty());

    // A project of that name is on the instrument: refused with the file's project name.
    list.getTable().selectRow (list.getModel().findRowOfFile (live));
    view.getExportArrow().triggerClick();
    pumpMessagesFor (30);
    ASSERT_EQ (boxes.boxes().size(), 1u);
    EXPECT_EQ (boxes.boxes()[0].title, "");
    EXPECT_EQ (boxes.boxes()[0].message,
               "Could not load this project. A project with the same name already exists.");
    auto events = queuedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, 209);
    EXPECT_EQ (events[0].code, 1);
    EXPECT_EQ (events[0].strings, juce::StringArray ("Live"));

    // Otherwise the query goes out with the row's own pattern count.
    list.getTable().selectRow (list.getModel().findRowOfFile (song));
    view.getExportArrow().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x04) == 1; }));
    const auto query = transport.payloadsOf (0x04)[0];
    ASSERT_EQ (query.getSize(), 2u);
    EXPECT_EQ ((int)static_cast<const juce::uint8*> (query.getData())[1], 3);

    // DELETE asks, then removes the file and refreshes the list; Cancel leaves it.
    list.getTable().selectRow (list.getModel().findRowOfFile (song));
    view.onDeletePcProjectButton();
    ASSERT_NE (view.getComputerDeleteWindow(), nullptr);
    EXPECT_EQ (view.getComputerDeleteWindow()->getName(), "Delete Project");
    answer (view.getComputerDeleteWindow(), 0);
    EXPECT_TRUE (song.existsAsFile());
    list.getTable().selectRow (list.getModel().findRowOfFile (song));
    view.onDeletePcProjectButton();
    answer (view.getComputerDeleteWindow(), 1);
    EXPECT_FALSE (song.existsAsFile());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return list.getModel().getNumRows() == 1; }));
    events = queuedEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1].id, 206);
    EXPECT_EQ (events[1].code, 0);
}

TEST_F (ScreenTest, OnlyAShownConnectedScreenPollsAndItsFrameOpensUnderItsOwnTab)
{
    auto& projects = makeProjectView();
    auto& chordsets = makeChordsetView();
    projects.timerCallback(); // the first tick takes in the sign-in
    transport.clearSent();

    connect();
    transport.clearSent();
    projects.timerCallback();
    chordsets.timerCallback();
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (0x00) + transport.countSent (0x50), 0); // neither is shown

    projects.onTransitioned (true);
    projects.timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x00) == 1; }));
    EXPECT_EQ (transport.countSent (0x50), 0);

    signedIn = false;
    projects.timerCallback(); // the change of sign-in re-evaluates instead of polling
    projects.timerCallback(); // and nobody signed in: no poll
    chordsets.onTransitioned (true);
    chordsets.timerCallback(); // CHORDSET does not need a sign-in
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (0x00), 1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return transport.countSent (0x50) == 1; }));

    // The top border is open under the screen's own tab (x 1 to 98, or 101 to 198).
    const auto p = projects.createComponentSnapshot (projects.getLocalBounds());
    const auto c = chordsets.createComponentSnapshot (chordsets.getLocalBounds());
    const juce::Colour background (ItemView::kBackgroundColour), frame (ItemView::kFrameColour);
    EXPECT_EQ (p.getPixelAt (50, 0), background);
    EXPECT_EQ (p.getPixelAt (150, 0), frame);
    EXPECT_EQ (c.getPixelAt (50, 0), frame);
    EXPECT_EQ (c.getPixelAt (150, 0), background);
}

TEST_F (ScreenTest, TheRenameFieldTakesTheTypedKeysWhenTheWindowManagerActivatesTheDialog)
{
    // With a window manager the dialog's window is activated after it opened, when nothing in it
    // holds the focus yet; the platform then focuses its first control. That must be the name
    // field: typed letters otherwise reach a button and are lost.
    const auto file = dataFolder.get().getChildFile ("Kept_20260101_120000.prj");
    juce::MemoryBlock data (4096, true);
    auto* d = static_cast<juce::uint8*> (data.getData());
    d[0] = 0x83, d[1] = 0x49;
    std::memcpy (d + 4020, "Old", 3);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    connect();
    auto& projects = makeProjectView();
    auto& chordsets = makeChordsetView();
    fillProjects ({{3, "Song", 1, {}}});
    fillChordsets ({{4, "Chords", {}}});
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return projects.getPcList().getModel().getNumRows() == 1; }));
    projects.getPcList().getTable().selectRow (0);
    selectRowWithId (projects.getZarroList(), *ZarroProjectList::getInstance(), 3);
    selectRowWithId (chordsets.getZarroList(), *ZarroChordsetList::getInstance(), 4);

    const struct
    {
        const char* what;
        ItemView* view;
        std::function<void()> open;
        const char* shown;
    } cases[] = {
        {"instrument project", &projects, [&] { projects.onRenameZarroProjectButton(); }, "Song"},
        {"project file", &projects, [&] { projects.onRenamePcProjectButton(); }, "Old"},
        {"instrument chordset", &chordsets, [&] { chordsets.onRenameZarroChordsetButton(); },
         "Chords"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open();
        auto* window = c.view->getRenameWindow();
        ASSERT_NE (window, nullptr);
        pumpMessagesFor (30);
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);

        // What the window manager's activation does: nothing focused, then the window's own
        // focus event.
        juce::Component::unfocusAllComponents();
        peer->handleFocusGain();
        pumpMessagesFor (30);

        auto* editor = window->getTextEditor ("text");
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->hasKeyboardFocus (false));
        EXPECT_EQ (editor->getText(), c.shown);
        // The name shown is selected, so the first letter typed replaces it.
        peer->handleKeyPress (juce::KeyPress ('X', juce::ModifierKeys(), 'X'));
        EXPECT_EQ (editor->getText(), "X");
        answer (window, 0);
    }
}

namespace
{
juce::MemoryBlock itemBlock (int followingCount, const char* name)
{
    juce::MemoryBlock block (4096, true);
    auto* d = static_cast<juce::uint8*> (block.getData());
    d[0] = 0x83, d[1] = 0x49;
    std::memcpy (d + 4020, name, strlen (name));
    d[4092] = (juce::uint8)followingCount;
    return block;
}

juce::MemoryBlock nextBlock()
{
    juce::MemoryBlock block (4096, true);
    static_cast<char*> (block.getData())[0] = 's';
    static_cast<char*> (block.getData())[1] = 'e';
    return block;
}
} // namespace

TEST_F (ScreenTest, AfterTheUsersCancelATransferShowsNothingMoreButKeepsItsEvent)
{
    connect();
    const auto exportFile = dataFolder.get().getChildFile ("Out.prj");
    {
        auto content = itemBlock (2, "Out");
        content.append (nextBlock().getData(), 4096);
        content.append (nextBlock().getData(), 4096);
        ASSERT_TRUE (exportFile.replaceWithData (content.getData(), content.getSize()));
    }

    // A slow instrument: every message is answered 100 ms later, so the Cancel lands in the
    // middle; the abort the user asked for is answered "done". With refuse set, a transfer's
    // first message is answered with the status 0 (refused) instead.
    std::atomic<bool> refuse{false};
    transport.setReplyDelayMs (100);
    transport.setResponder (
        [&] (unsigned char cmd, const juce::MemoryBlock& p, juce::MemoryBlock& answer)
        {
            const auto* d = static_cast<const juce::uint8*> (p.getData());
            const bool start = p.getSize() == 2 && d[1] == 0;
            const juce::uint8 done = 1, refused = 0;
            if ((cmd == 0x03 || cmd == 0x53) && start && refuse)
                answer = juce::MemoryBlock (&refused, 1);
            else if (cmd == 0x03 && p.getSize() == 2 && d[1] != 2)
                answer = start ? itemBlock (2, "Song") : nextBlock();
            else if (cmd == 0x53 && start)
                answer = itemBlock (0, "Pop");
            else if (cmd == 0x00 || cmd == 0x50)
                return false; // the polls stay unanswered
            else
                answer = juce::MemoryBlock (&done, 1);
            return true;
        });

    auto& projects = makeProjectView();
    auto& chordsets = makeChordsetView();
    fillProjects ({{3, "Song", 3, {}}});
    fillChordsets ({{4, "Pop", {}}});
    selectRowWithId (projects.getZarroList(), *ZarroProjectList::getInstance(), 3);
    selectRowWithId (chordsets.getZarroList(), *ZarroChordsetList::getInstance(), 4);
    auto& files = projects.getPcList();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return files.getModel().getNumRows() == 1; }));
    files.getTable().selectRow (0);

    struct Case
    {
        const char* window;
        AppArrowButton& arrow;
        int event, code;
    };
    const Case cases[] = {
        {"Import Project", projects.getImportArrow(), 208, 2},
        {"Import Chordset", chordsets.getImportArrow(), 215, 2},
        {"Export Project", projects.getExportArrow(), 209, 3},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.window);
        progressWindows.clear();
        SaveLogThread::clearQueue();
        c.arrow.triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return progressWindows.contains (c.window); }));
        ASSERT_TRUE (cancelOfLastWindow != nullptr);
        cancelOfLastWindow(); // the window's Cancel

        ASSERT_TRUE (pumpMessagesUntil ([&] { return !queuedEvents().empty(); }));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->getRequestor()->isLinkFree(); }));
        pumpMessagesFor (100);
        EXPECT_TRUE (boxes.boxes().empty());
        const auto events = queuedEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].id, c.event);
        EXPECT_EQ (events[0].code, c.code);
        EXPECT_EQ (events[0].values, juce::Array<int> (177));
    }
    EXPECT_TRUE (dataFolder.get().findChildFiles (juce::File::findFiles, false, "*.chs").isEmpty());
    EXPECT_EQ (dataFolder.get().findChildFiles (juce::File::findFiles, false, "*.prj").size(), 1);

    // The quiet is for the cancelled transfer only: the next refusal shows its box again.
    refuse = true;
    fillProjects ({{3, "Song", 3, {}}});
    selectRowWithId (projects.getZarroList(), *ZarroProjectList::getInstance(), 3);
    projects.getImportArrow().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return boxes.boxes().size() == 1; }));
    EXPECT_EQ (boxes.boxes()[0].message, "Communication Error (0177)");
}

TEST_F (ScreenTest, TwoRequestsInARowCloseBothTheirProgressWindows)
{
    // The real progress windows, which look at their request once a second: the second delete
    // goes out right after the first has ended, before the first window has looked again.
    services.openProgressWindow = nullptr;
    connect();
    const juce::uint8 done = 3;
    transport.setReply (0x01, juce::MemoryBlock (&done, 1));
    transport.setReplyDelayMs (200);
    auto& view = makeProjectView();
    fillProjects ({{3, "Song", 1, {}}, {5, "Other", 1, {}}});

    for (int id : {3, 5})
    {
        selectRowWithId (view.getZarroList(), *ZarroProjectList::getInstance(), id);
        view.onDeleteZarroProjectButton();
        answer (view.getInstrumentDeleteWindow(), 1);
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return queuedEvents().size() == 2; }, 3000));
    EXPECT_EQ (transport.countSent (0x01), 2);

    // Each window closes after its own request's end (a look, then half a second).
    const bool allClosed =
        pumpMessagesUntil ([] { return AppProgressWindow::getNumOpenWindows() == 0; }, 4000);
    AppProgressWindow::closeAllOpenWindows();
    EXPECT_TRUE (allClosed);
    EXPECT_TRUE (boxes.boxes().empty());
}
