// The instrument-side list components and their table models: columns, cell texts, the sort after
// a refill, selection and its action messages, and the frame.
#include "common/TestSupport.h"
#include "library/ProjectDataManager.h"
#include "screens/ZarroChordsetListComponent.h"
#include "screens/ZarroProjectListComponent.h"

#include <gtest/gtest.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
// Records the models' action messages in the order of delivery.
class MessageLog : public juce::ActionListener
{
public:
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

juce::MemoryBlock reply (int tag)
{
    const juce::uint8 b[] = {(juce::uint8)tag, 1, 2, 3, 4};
    return juce::MemoryBlock (b, sizeof (b));
}

class ProjectList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Project 42 counts as the one in use for each test of this fixture, which is why
        // selecting a row with that id is reported as invalid.
        ProjectDataManager::getInstance()->m_currentProjectId = 42; // the project in use
        model.addActionListener (&log);
        component.setBounds (0, 0, 330, 300);
    }
    // The log is the last member and so the first to be destroyed, which means the model has to
    // let go of it beforehand.
    void TearDown() override { model.removeActionListener (&log); }

    // Puts rows in as a real refill would: the list gets the data first, then the component is
    // told to update, and finally the loop runs so that the sort takes effect. Reading the rows
    // before the pump could show them in the order given.
    void fill (const juce::Array<ProjectItem>& rows)
    {
        list.refill (reply (rows.size()), rows);
        component.updateList();
        pumpMessagesFor (50); // the header's sort request arrives asynchronously
    }

    // Joins name and id as "Song2#1", so that rows whose names differ only in case can still be
    // told apart by id.
    juce::StringArray names()
    {
        juce::StringArray n;
        for (int i = 0; i < model.getNumRows(); ++i)
            n.add (model.getItem (i)->name + "#" + juce::String (model.getItem (i)->id));
        return n;
    }

    // The order of these members matters. The list takes the store's pointer, the model refers to
    // the list and the component to the model, so each is built after what it uses and destroyed
    // before it.
    std::unique_ptr<ProjectDataManager> store = std::make_unique<ProjectDataManager>();
    ZarroProjectList list{store.get()};
    ZarroProjectListModel model{list};
    ZarroProjectListComponent component{model};
    MessageLog log;
};
} // namespace

TEST_F (ProjectList, ColumnsAndTableSettingsAreThoseOfTheScreen)
{
    auto& table = component.getTable();
    auto& header = table.getHeader();
    EXPECT_EQ (component.getNumChildComponents(), 1);
    EXPECT_EQ (table.getName(), "");
    EXPECT_EQ (table.getHeaderHeight(), 23);
    EXPECT_EQ (table.getRowHeight(), 21);
    EXPECT_FALSE (table.getModel() == nullptr);
    EXPECT_FALSE (header.isPopupMenuActive());
    EXPECT_FALSE (component.getWantsKeyboardFocus());
    EXPECT_FALSE (component.getMouseClickGrabsKeyboardFocus());

    struct Column
    {
        int id;
        const char* title;
        int width;
    };
    // Columns stand in display order, which is not the order of their ids: the name comes first
    // with id 2, and the ID column comes last with id 1. Sorting and cellText() go by id, not by
    // position.
    const Column columns[] = {{2, "Project Name", 230}, {3, "Patterns", 60}, {1, "ID", 30}};
    ASSERT_EQ (header.getNumColumns (true), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (columns[i].title);
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].title);
        EXPECT_EQ (header.getColumnWidth (columns[i].id), columns[i].width);
    }
    // A frame of one pixel is left on every side: 330 - 2 = 328 wide and 300 - 2 = 298 high.
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (1, 1, 328, 298));
}

TEST_F (ProjectList, ARefillIsShownInAscendingNaturalNameOrder)
{
    // The rows are given out of order on purpose. A plain text comparison would put Song10 before
    // Song2, whereas natural order compares 10 with 2 as numbers, and case does not separate Song2
    // from song2.
    fill ({ProjectItem{3, "Song10", 1, {}}, ProjectItem{1, "Song2", 2, {}},
           ProjectItem{7, "song2", 3, {}}, ProjectItem{42, "Alpha", 4, {}}});
    EXPECT_EQ (names().joinIntoString (" "), "Alpha#42 Song2#1 song2#7 Song10#3");
    EXPECT_EQ (component.getTable().getHeader().getSortColumnId(), 2);
    EXPECT_TRUE (component.getTable().getHeader().isSortedForwards());

    // The user sorts by ID backwards; the next update puts the name order back.
    component.getTable().getHeader().setSortColumnId (1, false);
    pumpMessagesFor (50);
    // Backwards by id gives 42, 7, 3, 1, an order that differs from the name order, so the change
    // is visible.
    EXPECT_EQ (names().joinIntoString (" "), "Alpha#42 song2#7 Song10#3 Song2#1");
    component.updateList();
    pumpMessagesFor (50);
    EXPECT_EQ (names()[0], "Alpha#42");

    // After the name sort row 1 is Song2 with id 1. Ids are padded to three digits, so 1 becomes
    // "001" and 100 stays as it is, while the pattern count in column 3 is not padded.
    EXPECT_EQ (ZarroProjectListModel::cellText (*model.getItem (1), 1), "001");
    EXPECT_EQ (ZarroProjectListModel::cellText ({7, "x", 5, {}}, 1), "007");
    EXPECT_EQ (ZarroProjectListModel::cellText ({100, "x", 5, {}}, 1), "100");
    EXPECT_EQ (ZarroProjectListModel::cellText ({7, "x", 5, {}}, 3), "5");
    EXPECT_EQ (ZarroProjectListModel::cellText ({7, "x", 5, {}}, 2), "x");
}

TEST_F (ProjectList, SelectingTheProjectInUseIsInvalidAndClearingSendsNothing)
{
    // By name, Alpha (42, the project in use) lands in row 0 and Beta in row 1.
    fill ({ProjectItem{42, "Alpha", 4, {}}, ProjectItem{5, "Beta", 1, {}}});
    // With nothing selected the id is -1 and the name is empty.
    EXPECT_EQ (component.getSelectedProjectId(), -1);
    EXPECT_EQ (component.getSelectedProjectName(), "");

    component.getTable().selectRow (0);
    EXPECT_EQ (component.getSelectedProjectId(), 42);
    component.getTable().selectRow (1);
    EXPECT_EQ (component.getSelectedProjectName(), "Beta");
    component.getTable().deselectAllRows();
    // Two messages are awaited, and the further 50 ms give an unwanted third one, from the
    // deselection, time to arrive before the exact comparison.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.messages.size() >= 2; }, 2000));
    pumpMessagesFor (50);
    EXPECT_EQ (log.messages.joinIntoString (" "), "InvalidRowsChange ValidRowsChange");

    // An update clears the selection; an emptied list yields nothing.
    component.getTable().selectRow (1);
    component.updateList();
    EXPECT_EQ (component.getSelectedProjectId(), -1);
    // Clearing the model also empties the list's oldData, which is checked at the end.
    model.clear();
    component.updateList();
    EXPECT_EQ (model.getNumRows(), 0);
    EXPECT_TRUE (list.oldData.isEmpty());
}

TEST_F (ProjectList, TheFrameIsBlackAndGreyWhenDisabled)
{
    fill ({ProjectItem{1, "A", 1, {}}});
    auto image = component.createComponentSnapshot (component.getLocalBounds());
    // x = 0 lies in the one-pixel frame and y = 150 is halfway down, clear of the corners.
    EXPECT_EQ (image.getPixelAt (0, 150).getARGB(), juce::Colours::black.getARGB());

    component.setEnabled (false);
    image = component.createComponentSnapshot (component.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 150).getARGB(), 0xff7d7d7du);

    // A selected row is painted light blue.
    component.setEnabled (true);
    component.getTable().selectRow (0);
    image = component.createComponentSnapshot (component.getLocalBounds());
    // The sampled height is 1 for the frame, 23 for the header and 10 to reach the middle of the
    // 21-pixel first row. x = 200 falls within the 230-pixel name column.
    EXPECT_EQ (image.getPixelAt (200, 1 + 23 + 10).getARGB(), juce::Colours::lightblue.getARGB());
}

TEST (ChordsetList, ColumnsSortAndSelectionFollowTheProjectList)
{
    // The list is built without a data manager here, so the test covers display and selection
    // alone.
    ZarroChordsetList list (nullptr);
    ZarroChordsetListModel model (list);
    ZarroChordsetListComponent component (model);
    component.setBounds (0, 0, 300, 200);
    MessageLog log;
    model.addActionListener (&log);

    auto& header = component.getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 2);
    EXPECT_EQ (header.getColumnName (2), "Chordset Name");
    EXPECT_EQ (header.getColumnName (1), "ID");

    // "b" and "B" differ only in case and are given with the higher id first; after the sort 4
    // stands before 9, and "a" with id 2 leads.
    list.refill (reply (1),
                 {ChordsetItem{9, "b", {}}, ChordsetItem{4, "B", {}}, ChordsetItem{2, "a", {}}});
    component.updateList();
    pumpMessagesFor (50);
    EXPECT_EQ (model.getItem (0)->id, 2);
    EXPECT_EQ (model.getItem (1)->id, 4);
    EXPECT_EQ (model.getItem (2)->id, 9);

    component.getTable().selectRow (0);
    EXPECT_EQ (component.getSelectedChordsetId(), 2);
    EXPECT_EQ (component.getSelectedChordsetName(), "a");
    // Exactly one message is expected for one selection, and it is the valid kind.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.messages.size() == 1; }, 2000));
    EXPECT_EQ (log.messages[0], "ValidRowsChange");
    // The log is declared after the model and destroyed before it, so it is taken off the model
    // first.
    model.removeActionListener (&log);
}
