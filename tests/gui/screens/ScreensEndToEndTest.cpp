// Both screens end to end: the real protocol engine and USB HID transport, whose device layer is
// the socket bridge, talking to the instrument simulator program in a process of its own. The
// instrument lists fill from the program's replies; an import lands in the data folder as the
// program's own bytes under "<name>_<time>"; an exported file shows up in the instrument's list
// and comes back byte for byte; a rename and a delete change what the instrument reports.
#include "common/TestSupport.h"
#include "hid/HidDeviceManager.h"
#include "hid/pelora_HidManager.h"
#include "hid/pelora_socket_HidPlatform.h"
#include "library/ChordsetDataManager.h"
#include "library/DirectorySettingManager.h"
#include "library/ProjectDataManager.h"
#include "protocol/ZarroChordsetList.h"
#include "protocol/ZarroProjectList.h"
#include "screens/ChordsetView.h"
#include "screens/ProjectView.h"
#include "simulator/InstrumentSimulator.h"
#include "widgets/AppAlertWindow.h"

#include <gtest/gtest.h>

#if defined(MORLAINE_INSTRUMENT_SIM)

using instrument::InstrumentSimulator;
using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
constexpr int kStepMs = 15000;

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> blocks)
{
    juce::MemoryBlock all;
    for (auto& b : blocks)
        all.append (b.getData(), b.getSize());
    return all;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock b;
    file.loadFileAsData (b);
    return b;
}

int rowOf (const IInstrumentItemList& rows, const juce::String& name)
{
    for (int r = 0; r < rows.getNumRows(); ++r)
        if (rows.getNameOfRow (r) == name)
            return r;
    return -1;
}

// The row of the table that shows the item of that name (the table's order is the model's).
bool selectInstrumentItem (ItemView& view, const IInstrumentItemList& rows,
                           const juce::String& name)
{
    const int row = rowOf (rows, name);
    if (row < 0)
        return false;
    view.getInstrumentList().getTable().selectRow (row);
    return view.getInstrumentList().getSelectedItemName() == name;
}

bool selectFile (ItemView& view, const juce::String& name)
{
    auto& model = view.getComputerList().getModel();
    for (int r = 0; r < model.getNumRows(); ++r)
        if (model.getNameOfRow (r) == name)
        {
            view.getComputerList().getTable().selectRow (r);
            return view.getComputerList().getSelectedName() == name;
        }
    return false;
}

// The one file in the folder whose name matches "<name>_YYYYMMDD_HHMMSS<extension>".
juce::File importedFile (const juce::File& folder, const juce::String& name,
                         const juce::String& extension)
{
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, name + "_*" + extension))
    {
        const auto stamp =
            f.getFileNameWithoutExtension().fromLastOccurrenceOf (name + "_", false, false);
        if (stamp.length() == 15 && stamp[8] == '_' &&
            stamp.removeCharacters ("_").containsOnly ("0123456789"))
            return f;
    }
    return {};
}

void answer (juce::AlertWindow* window, int result, const juce::String& typed = {})
{
    ASSERT_NE (window, nullptr);
    if (auto* editor = window->getTextEditor ("text"))
        editor->setText (typed, true);
    window->exitModalState (result);
    pumpMessagesFor (30);
}

class ScreensEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZarroProjectList::getInstance()->clear();
        ZarroChordsetList::getInstance()->clear();
        socket = home.get().getChildFile ("instrument.sock");
        DirectorySettingManager::getInstance()->setDataDirectory (data.get().getFullPathName());

        ASSERT_TRUE (simulator.start (juce::StringArray{MORLAINE_INSTRUMENT_SIM, "--socket",
                                                        socket.getFullPathName(), "--projects", "3",
                                                        "--blocks", "2", "--chordsets", "2"},
                                      0));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return socket.exists(); }, 5000));

        pelora::HidManager::setPlatformFactory (
            pelora::makeSocketHidPlatformFactory (socket.getFullPathName()));
        transport =
            std::make_unique<HidDeviceManager> (HidDeviceManager::Settings::fromAppConfig());
        engine = std::make_unique<HidSequenceManager> (transport.get());
        transport->setListener (engine.get());
        transport->startTimer (200);

        services.engine = engine.get();
        services.isSignedIn = [] { return true; };
        services.dataFolder = data.get();
        services.openProgressWindow =
            [this] (const juce::String& title, const juce::String&, bool, std::function<void()>)
        { progressWindows.add (title); };
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->m_isConnected.load(); }, kStepMs));
    }

    void TearDown() override
    {
        projects.reset();
        chordsets.reset();
        if (transport != nullptr)
        {
            transport->stopTimer();
            transport->setListener (nullptr);
        }
        if (engine != nullptr)
            engine->detachTransport();
        transport.reset();
        engine.reset();
        pelora::HidManager::setPlatformFactory ({});
        simulator.kill();
        simulator.waitForProcessToFinish (5000);
        ZarroProjectList::getInstance()->clear();
        ZarroChordsetList::getInstance()->clear();
    }

    bool until (const std::function<bool()>& condition)
    {
        return pumpMessagesUntil (condition, kStepMs);
    }

    morlaine::test::ScopedTempFolder home, data;
    juce::File socket;
    juce::ChildProcess simulator;
    std::unique_ptr<HidDeviceManager> transport;
    std::unique_ptr<HidSequenceManager> engine;
    ItemView::Services services;
    juce::StringArray progressWindows;
    AppAlertWindow::ScopedCapture boxes;
    std::unique_ptr<ProjectView> projects;
    std::unique_ptr<ChordsetView> chordsets;
};
} // namespace

TEST_F (ScreensEndToEnd, ProjectsTravelBothWaysAndChangeOnTheInstrument)
{
    // A project of the computer's own, three blocks.
    const auto local = data.get().getChildFile ("Local_20260101_120000.prj");
    const auto localBytes = joined ({InstrumentSimulator::makeFirstBlock ("Local", 2, 91),
                                     InstrumentSimulator::makeFollowingBlock (92),
                                     InstrumentSimulator::makeFollowingBlock (93)});
    ASSERT_TRUE (local.replaceWithData (localBytes.getData(), localBytes.getSize()));

    projects = std::make_unique<ProjectView> (services);
    projects->setBounds (0, 0, 815, 348);
    projects->onTransitioned (true);
    auto& view = *projects;
    const auto& rows = *ZarroProjectList::getInstance();

    // The list fills from the instrument's reply.
    ASSERT_TRUE (until ([&] { return rows.getNumRows() == 3; }));
    ASSERT_TRUE (until ([&] { return view.getComputerList().getModel().getNumRows() == 1; }));
    // The room left, as the lines under the list show it: what each change takes and gives back.
    auto* store = ProjectDataManager::getInstance();
    const auto room = [store]
    {
        return juce::String (store->m_remainingProjects.load()) + "/" +
               juce::String (store->m_remainingPatterns.load());
    };
    ASSERT_TRUE (until ([&] { return store->m_remainingProjects.load() >= 0; }));
    const auto roomAtStart = room();
    const auto projectsAtStart = store->m_remainingProjects.load();
    const auto patternsAtStart = store->m_remainingPatterns.load();

    // Import: the instrument's own bytes under "<name>_<time>.prj".
    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Project2"); }));
    view.getImportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return importedFile (data.get(), "Project2", ".prj").exists(); }));
    EXPECT_TRUE (bytesOf (importedFile (data.get(), "Project2", ".prj")) ==
                 joined ({InstrumentSimulator::makeFirstBlock ("Project2", 2, 2),
                          InstrumentSimulator::makeFollowingBlock (2001),
                          InstrumentSimulator::makeFollowingBlock (2002)}));
    ASSERT_TRUE (until ([&] { return view.getComputerList().getModel().getNumRows() == 2; }));

    // Export: the file shows up on the instrument, and comes back byte for byte.
    ASSERT_TRUE (until ([&] { return selectFile (view, "Local"); }));
    view.getExportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return rowOf (rows, "Local") >= 0; }));
    const auto roomAfterExport = juce::String (projectsAtStart - 1) + "/" +
                                 juce::String (patternsAtStart - 2); // "Local" has two patterns
    EXPECT_TRUE (until ([&] { return room() == roomAfterExport; })) << room();
    ASSERT_TRUE (local.deleteFile());
    ASSERT_TRUE (until ([&] { return engine->getRequestor()->isLinkFree(); }));
    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Local"); }));
    view.getImportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return importedFile (data.get(), "Local", ".prj").exists(); }));
    EXPECT_TRUE (bytesOf (importedFile (data.get(), "Local", ".prj")) == localBytes);

    // Rename and delete reach the instrument: its next reply shows them.
    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Project1"); }));
    view.onRenameZarroProjectButton();
    answer (view.getRenameWindow(), 1, "Renamed");
    ASSERT_TRUE (
        until ([&] { return rowOf (rows, "Renamed") >= 0 && rowOf (rows, "Project1") < 0; }));
    EXPECT_EQ (rows.getIdOfRow (rowOf (rows, "Renamed")), 1);

    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Project3"); }));
    view.onDeleteZarroProjectButton();
    answer (view.getInstrumentDeleteWindow(), 1);
    ASSERT_TRUE (until ([&] { return rowOf (rows, "Project3") < 0; }));
    EXPECT_TRUE (until ([&] { return room() == roomAtStart; })) << room(); // Project3 had two

    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_EQ (progressWindows,
               (juce::StringArray{"Import Project", "Export Project", "Import Project",
                                  "Rename Project", "Delete Project"}));
}

TEST_F (ScreensEndToEnd, ChordsetsTravelBothWaysAndChangeOnTheInstrument)
{
    const auto local = data.get().getChildFile ("Mine.chs");
    const auto localBytes = InstrumentSimulator::makeFirstBlock ("Mine", 0, 77);
    ASSERT_TRUE (local.replaceWithData (localBytes.getData(), localBytes.getSize()));

    chordsets = std::make_unique<ChordsetView> (services);
    chordsets->setBounds (0, 0, 815, 348);
    chordsets->onTransitioned (true);
    auto& view = *chordsets;
    const auto& rows = *ZarroChordsetList::getInstance();

    ASSERT_TRUE (until ([&] { return rows.getNumRows() == 2; }));
    ASSERT_TRUE (until ([&] { return view.getComputerList().getModel().getNumRows() == 1; }));
    auto* store = ChordsetDataManager::getInstance();
    ASSERT_TRUE (until ([&] { return store->m_remainingChordsets.load() >= 0; }));
    const auto roomAtStart = store->m_remainingChordsets.load();

    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Chordset2"); }));
    view.getImportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return importedFile (data.get(), "Chordset2", ".chs").exists(); }));
    EXPECT_TRUE (bytesOf (importedFile (data.get(), "Chordset2", ".chs")) ==
                 InstrumentSimulator::makeFirstBlock ("Chordset2", 0, 502));

    ASSERT_TRUE (until ([&] { return selectFile (view, "Mine"); }));
    view.getExportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return rowOf (rows, "Mine") >= 0; }));
    EXPECT_TRUE (until ([&] { return store->m_remainingChordsets.load() == roomAtStart - 1; }));
    ASSERT_TRUE (local.deleteFile());
    ASSERT_TRUE (until ([&] { return engine->getRequestor()->isLinkFree(); }));
    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Mine"); }));
    view.getImportArrow().triggerClick();
    ASSERT_TRUE (until ([&] { return importedFile (data.get(), "Mine", ".chs").exists(); }));
    EXPECT_TRUE (bytesOf (importedFile (data.get(), "Mine", ".chs")) == localBytes);

    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Chordset1"); }));
    view.onRenameZarroChordsetButton();
    answer (view.getRenameWindow(), 1, "FifteenCharsABC");
    ASSERT_TRUE (until ([&] { return rowOf (rows, "FifteenCharsABC") >= 0; }));

    ASSERT_TRUE (until ([&] { return selectInstrumentItem (view, rows, "Chordset2"); }));
    view.onDeleteZarroChordsetButton();
    answer (view.getInstrumentDeleteWindow(), 1);
    ASSERT_TRUE (until ([&] { return rowOf (rows, "Chordset2") < 0; }));
    EXPECT_TRUE (until ([&] { return store->m_remainingChordsets.load() == roomAtStart; }));

    EXPECT_TRUE (boxes.boxes().empty());
}

#else

TEST (ScreensEndToEnd, ProjectsTravelBothWaysAndChangeOnTheInstrument)
{
    GTEST_SKIP() << "needs the socket bridge and the instrument simulator program";
}

#endif
