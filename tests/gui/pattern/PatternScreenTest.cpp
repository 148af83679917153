// The PATTERN screen over an engine with a fake transport: the selectors, the drag-out states
// with injected render results, the result tables of events 217 and 218, the drop filter, the
// poll, leaving the tab, the connection change and the disabled look.
#include "PatternScreenFixture.h"

#include "screens/PatternConvertingBar.h"
#include "screens/PatternFileDropArea.h"
#include "sequencer/PatternConversion.h"

#include <unistd.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
constexpr unsigned char kInfo = 0x30, kRender = 0x31, kQuery = 0x32;

const char* const kFirmwareOld =
    "The pattern data of Morlaine is old. Please upgrade the firmware of Morlaine.";
const char* const kManagerOld =
    "The pattern data of Morlaine Manager is old. Please upgrade Morlaine Manager.";
} // namespace

using PatternScreen = PatternScreenFixture;

//==============================================================================
TEST_F (PatternScreen, SelectorsOfferTheirLengthsStartAtEightBarsAndGiveTheNumberShown)
{
    auto& import = data().getImportSelector();
    auto& exportBox = data().getExportSelector();
    const juce::StringArray importTexts{"1 bar", "2 bar", "4 bar", "8 bar", "16 bar", "32 bar"};

    ASSERT_EQ (import.getNumItems(), 6);
    ASSERT_EQ (exportBox.getNumItems(), 4);
    EXPECT_EQ (import.getText(), "8 bar");
    EXPECT_EQ (exportBox.getText(), "8 bar");
    EXPECT_EQ (data().getIntImportLength(), 8);
    EXPECT_EQ (data().getIntExportLength(), 8);

    const int values[] = {1, 2, 4, 8, 16, 32};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (importTexts[i]);
        EXPECT_EQ (import.getItemText (i), importTexts[i]);
        import.setSelectedItemIndex (i, juce::dontSendNotification);
        EXPECT_EQ (data().getIntImportLength(), values[i]);
        if (i < 4)
        {
            EXPECT_EQ (exportBox.getItemText (i), importTexts[i]);
            exportBox.setSelectedItemIndex (i, juce::dontSendNotification);
            EXPECT_EQ (data().getIntExportLength(), values[i]);
        }
    }
}

//==============================================================================
// Drag-out
TEST_F (PatternScreen, ReleasingBeforeTheRenderEndsLeavesNoTraceAndTheNextPressRendersAgain)
{
    connect();
    reportNumbers (3, 11);

    press();
    dragTo (80);
    ASSERT_TRUE (waitSent (kRender, 1));
    EXPECT_EQ (store->m_importLength.load(), 8);
    EXPECT_TRUE (data().getConvertingBar().isVisible());
    EXPECT_FALSE (data().isDragReady());

    dragTo (90); // still rendering: nothing more is asked for
    release();
    EXPECT_FALSE (data().getConvertingBar().isVisible());
    EXPECT_TRUE (data().isDragReady());

    // The late result goes without a message or an event.
    data().importPatternDataResponsed (renderedFile ("late.mid"), 174);
    EXPECT_TRUE (data().getWaitingFile().isEmpty());
    EXPECT_FALSE (view->isDragAndDropActive());
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_TRUE (queuedEvents().empty());
    EXPECT_EQ (transport.countSent (kRender), 1);

    freeLink();
    press();
    dragTo (80);
    EXPECT_TRUE (waitSent (kRender, 2));
    release();
}

TEST_F (PatternScreen, ARenderDuringTheGestureIsRecordedAndTheNextMoveStartsTheFileDrag)
{
    connect();
    reportNumbers (3, 11);

    press();
    dragTo (80);
    ASSERT_TRUE (waitSent (kRender, 1));
    const auto file = renderedFile ("TRK03_PTN11_20240105_142233.mid");
    data().importPatternDataResponsed (file, 174);

    EXPECT_EQ (data().getWaitingFile(), file.getFullPathName());
    ASSERT_EQ (queuedEvents().size(), 1u);
    EXPECT_EQ (queuedEvents()[0].id, 217);
    EXPECT_EQ (queuedEvents()[0].errorCode, 0);
    EXPECT_EQ (queuedEvents()[0].str1, "8");
    EXPECT_TRUE (boxes.boxes().empty());
    EXPECT_FALSE (view->isDragAndDropActive()); // the drag waits for the next move

    dragTo (95);
    ASSERT_TRUE (view->isDragAndDropActive());
    EXPECT_EQ (view->getCurrentDragDescription().toString(), file.getFullPathName());
    EXPECT_FALSE (data().getConvertingBar().isVisible());

    // Leaving the window, the framework asks for the files to hand to the system.
    juce::DragAndDropTarget::SourceDetails details (file.getFullPathName(), &data(), {});
    juce::StringArray files;
    bool canMove = false;
    EXPECT_TRUE (view->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (juce::URL (files[0]).getLocalFile(), file);
    EXPECT_TRUE (canMove);

    release();
    EXPECT_TRUE (data().getWaitingFile().isEmpty());
    EXPECT_EQ (queuedEvents().size(), 1u);
}

TEST_F (PatternScreen, TwoQuickGesturesEachTakeOnlyTheRenderTheyAskedFor)
{
    connect();
    reportNumbers (3, 11);

    press();
    dragTo (80);
    ASSERT_TRUE (waitSent (kRender, 1));
    release();

    // The second gesture starts while the first one's render is still outstanding: it waits for
    // that render to be answered instead of taking its result.
    press();
    dragTo (80);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kRender), 1);
    EXPECT_TRUE (data().getConvertingBar().isVisible());

    freeLink();
    const auto first = renderedFile ("first.mid");
    data().importPatternDataResponsed (first, 174);
    EXPECT_TRUE (data().getWaitingFile().isEmpty());
    EXPECT_TRUE (queuedEvents().empty());
    ASSERT_TRUE (waitSent (kRender, 2)); // now the second gesture's own render

    const auto second = renderedFile ("second.mid");
    data().importPatternDataResponsed (second, 174);
    EXPECT_EQ (data().getWaitingFile(), second.getFullPathName());
    EXPECT_EQ (queuedEvents().size(), 1u);
    release();
}

TEST_F (PatternScreen, ARenderThatIsNeverAnsweredDoesNotHoldUpTheNextGesture)
{
    connect();
    reportNumbers (3, 11);
    struct Case
    {
        const char* what;
        std::function<void()> end; // how the first gesture's render ends without an answer
    };
    const Case cases[] = {
        {"transport error",
         [&] { data().receiveErrorOccurred (kRender, IHidTransport::kDataRecvTimeout); }},
        {"dropped by the engine", [&] { data().setLostRenderMs (0.0); }},
    };
    int renders = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        data().setLostRenderMs (PatternDataComponent::kLostRenderMs);
        press();
        dragTo (80);
        ASSERT_TRUE (waitSent (kRender, ++renders));
        release();
        freeLink(); // the engine holds nothing of it any more

        c.end();
        press();
        dragTo (80);
        EXPECT_TRUE (waitSent (kRender, ++renders));
        const auto file = renderedFile ("own.mid");
        data().importPatternDataResponsed (file, 174);
        EXPECT_EQ (data().getWaitingFile(), file.getFullPathName());
        release();
        freeLink();
    }
}

TEST_F (PatternScreen, ADragBeforeTheFirstPatternInformationDoesNothing)
{
    connect(); // connecting forgets the numbers
    ASSERT_EQ (store->m_currentTrack.load(), -1);

    press();
    dragTo (80);
    dragTo (100);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kRender), 0);
    EXPECT_TRUE (data().isDragReady());
    EXPECT_FALSE (data().getConvertingBar().isVisible());
    release();

    reportNumbers (2, 5);
    press();
    dragTo (80);
    EXPECT_TRUE (waitSent (kRender, 1));
    release();
}

TEST_F (PatternScreen, DraggingWhileNotConnectedDoesNothing)
{
    reportNumbers (3, 11);
    ASSERT_FALSE (data().isEnabled());
    press();
    dragTo (80);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kRender), 0);
    EXPECT_TRUE (data().isDragReady());
    release();
}

TEST_F (PatternScreen, EveryFailedRenderShowsItsTextAndRecords217UntilTheRelease)
{
    connect();
    reportNumbers (3, 11);

    struct Case
    {
        int result;
        juce::String text;
        int errorCode;
        juce::var value1; // void: none
    };
    const Case cases[] = {
        {2002, "Failed to convert pattern into MIDI file (2002)", 4, {}},
        {2003, "Failed to convert pattern into MIDI file (2003)", 4, {}},
        {2007, kManagerOld, 3, {}},
        {2006, kFirmwareOld, 2, {}},
        {175, "Communication Error (0175)", 1, 175},
        {176, "Communication Error (0176)", 1, 176},
    };

    int renders = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        boxes.clear();
        SaveLogThread::clearQueue();

        press();
        dragTo (80);
        ASSERT_TRUE (waitSent (kRender, ++renders));
        data().importPatternDataResponsed (juce::File(), c.result);

        ASSERT_EQ (boxes.boxes().size(), 1u);
        EXPECT_EQ (boxes.boxes()[0].iconType, AppAlertWindow::kIconWarning);
        EXPECT_TRUE (boxes.boxes()[0].title.isEmpty());
        EXPECT_EQ (boxes.boxes()[0].message, c.text);
        const auto events = queuedEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].id, 217);
        EXPECT_EQ (events[0].errorCode, c.errorCode);
        EXPECT_EQ (events[0].value1, c.value1);

        // A failed render stays in the rendering state until the release.
        dragTo (100);
        EXPECT_TRUE (data().getWaitingFile().isEmpty());
        EXPECT_FALSE (view->isDragAndDropActive());
        EXPECT_FALSE (data().isDragReady());
        release();
        freeLink();
    }
}

//==============================================================================
// Drop-in
TEST_F (PatternScreen, EverySendOutcomeShowsItsTextAndRecords218)
{
    struct Case
    {
        juce::String what;
        std::function<void()> result;
        juce::String text; // empty: no box
        int errorCode;     // -1: no event
        juce::var value1;
    };
    auto& d = data();
    const Case cases[] = {
        {"query accepted", [&] { d.queryExportPatternResponsed (174); }, {}, -1, {}},
        {"query 2007", [&] { d.queryExportPatternResponsed (2007); }, kManagerOld, 3, {}},
        {"query 2006", [&] { d.queryExportPatternResponsed (2006); }, kFirmwareOld, 2, {}},
        {"query 176", [&] { d.queryExportPatternResponsed (176); }, "Communication Error (0176)", 4,
         176},
        {"query 175", [&] { d.queryExportPatternResponsed (175); }, "Communication Error (0175)", 4,
         175},
        {"unreadable file",
         [&] { d.readSmfErrorOccurred(); },
         "Failed to convert MIDI file into pattern.",
         1,
         {}},
        {"send 177",
         [&] { d.exportPatternDataResponsed (177); },
         "Communication Error (0177)",
         5,
         {}},
        {"send 176",
         [&] { d.exportPatternDataResponsed (176); },
         "Communication Error (0176)",
         5,
         {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        boxes.clear();
        SaveLogThread::clearQueue();
        c.result();

        if (c.text.isEmpty())
        {
            EXPECT_TRUE (boxes.boxes().empty());
        }
        else
        {
            ASSERT_EQ (boxes.boxes().size(), 1u);
            EXPECT_EQ (boxes.boxes()[0].iconType, AppAlertWindow::kIconWarning);
            EXPECT_TRUE (boxes.boxes()[0].title.isEmpty());
            EXPECT_EQ (boxes.boxes()[0].message, c.text);
        }
        const auto events = queuedEvents();
        if (c.errorCode < 0)
        {
            EXPECT_TRUE (events.empty());
            continue;
        }
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].id, 218);
        EXPECT_EQ (events[0].errorCode, c.errorCode);
        EXPECT_TRUE (events[0].str1.isEmpty());
        EXPECT_EQ (events[0].value1, c.value1);
    }
}

TEST_F (PatternScreen, ASuccessfulSendRecordsTheLengthTakenAtItsDrop)
{
    connect();
    morlaine::test::ScopedTempFolder folder;
    const auto first = folder.get().getChildFile ("first.mid");
    const auto second = folder.get().getChildFile ("second.mid");
    first.replaceWithText ("MThd");
    second.replaceWithText ("MThd");

    data().getExportSelector().setSelectedId (3, juce::dontSendNotification); // "4 bar"
    data().getDropArea().filesDropped (juce::StringArray (first.getFullPathName()), 500, 100);
    ASSERT_TRUE (waitSent (kQuery, 1));
    EXPECT_EQ (store->m_exportLength.load(), 4);
    EXPECT_EQ (engine->getExportPatternFile(), first);

    // Changed meanwhile, and a second drop while the first send is under way: neither changes
    // what the first send records.
    data().getExportSelector().setSelectedId (2, juce::dontSendNotification); // "2 bar"
    data().getDropArea().filesDropped (juce::StringArray (second.getFullPathName()), 500, 100);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 1);

    data().exportPatternDataResponsed (174);
    const auto events = queuedEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, 218);
    EXPECT_EQ (events[0].errorCode, 0);
    EXPECT_EQ (events[0].str1, "4");
    EXPECT_TRUE (boxes.boxes().empty());
}

TEST_F (PatternScreen, TheDropAreaTakesOnlyTheFirstFileAndOnlyAGoodMidFileWhileEnabled)
{
    connect();
    morlaine::test::ScopedTempFolder folder;
    auto make = [&] (const juce::String& name)
    {
        auto f = folder.get().getChildFile (name);
        f.replaceWithText ("MThd");
        return f.getFullPathName();
    };
    const auto good = make ("song.MID");
    const auto other = make ("other.mid");
    folder.get().getChildFile ("x.mid").createDirectory();
    const auto rendered = renderedFile ("TRK03_PTN11_20240105_142233.mid").getFullPathName();

    struct Case
    {
        juce::StringArray files;
        bool accepted;
    };
    const Case cases[] = {
        {{good}, true},
        {{make ("song.midi")}, false},
        {{make ("song.mid.txt")}, false},
        {{make ("mid")}, false},
        {{folder.get().getChildFile ("x.mid").getFullPathName()}, false},
        {{rendered}, false},
        {{make ("notes.txt"), good}, false}, // only the first file counts
        {{good, make ("notes2.txt")}, true},
        {{}, false},
    };
    auto& area = data().getDropArea();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.files.joinIntoString (" "));
        EXPECT_EQ (area.isInterestedInFileDrag (c.files), c.accepted);
    }

    // Of several files only the first is sent.
    area.filesDropped (juce::StringArray (other, good), 500, 100);
    ASSERT_TRUE (waitSent (kQuery, 1));
    EXPECT_EQ (engine->getExportPatternFile().getFullPathName(), other);
    freeLink();

    // Disabled (not connected): every drop is refused.
    transport.disconnect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !data().isEnabled(); }));
    EXPECT_FALSE (area.isInterestedInFileDrag (juce::StringArray (good)));
    area.filesDropped (juce::StringArray (good), 500, 100);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 1);
}

TEST_F (PatternScreen, AFileLargerThanTheReaderTakesIsRefusedWithoutAsking)
{
    connect();
    morlaine::test::ScopedTempFolder folder;
    const auto big = folder.get().getChildFile ("big.mid");
    const auto limit = folder.get().getChildFile ("limit.mid");
    ASSERT_TRUE (big.create());
    ASSERT_TRUE (limit.create());
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), sequencer::kMaxMidiFileSize + 1), 0);
    ASSERT_EQ (::truncate (limit.getFullPathName().toRawUTF8(), sequencer::kMaxMidiFileSize), 0);

    data().getDropArea().filesDropped (juce::StringArray (big.getFullPathName()), 500, 100);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }));
    EXPECT_EQ (boxes.boxes()[0].message, "Failed to convert MIDI file into pattern.");
    ASSERT_EQ (queuedEvents().size(), 1u);
    EXPECT_EQ (queuedEvents()[0].id, 218);
    EXPECT_EQ (queuedEvents()[0].errorCode, 1);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 0);

    // A file of the reader's size goes to the instrument's query as usual.
    data().getDropArea().filesDropped (juce::StringArray (limit.getFullPathName()), 500, 100);
    EXPECT_TRUE (waitSent (kQuery, 1));
}

//==============================================================================
// Poll, numbers, tab and connection
TEST_F (PatternScreen, ThePollAsksOnlyWhileShownAndConnectedAndItsResultReachesTheStatusLine)
{
    view->timerCallback(); // not connected
    pumpMessagesFor (30);
    EXPECT_EQ (transport.countSent (kInfo), 0);

    connect();
    view->timerCallback();
    ASSERT_TRUE (waitSent (kInfo, 1));
    freeLink();

    view->onTransitioned (false);
    view->timerCallback();
    pumpMessagesFor (30);
    EXPECT_EQ (transport.countSent (kInfo), 1);

    statusTexts.clear();
    data().getPatternInfoResponsed (175);
    data().getPatternInfoResponsed (9);
    data().getPatternInfoResponsed (174);
    EXPECT_EQ (statusTexts,
               juce::StringArray ("Get Pattern Info | Communication Error (0175)",
                                  "Get Pattern Info | Communication Error (0009)", ""));
}

TEST_F (PatternScreen, ShowingTheTabConnectingAndDisconnectingForgetTheNumbers)
{
    struct Case
    {
        const char* what;
        std::function<void()> action;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"connect", [&] { connect(); }, true},
        {"show", [&] { view->onTransitioned (true); }, true},
        {"disconnect",
         [&]
         {
             transport.disconnect();
             ASSERT_TRUE (pumpMessagesUntil ([&] { return !data().isEnabled(); }));
         },
         false},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reportNumbers (3, 11);
        c.action();
        EXPECT_EQ (store->m_currentTrack.load(), -1);
        EXPECT_EQ (store->m_currentPattern.load(), -1);
        EXPECT_EQ (data().isEnabled(), c.enabledAfter);
    }
}

TEST_F (PatternScreen, DisconnectingHidesTheConvertingBar)
{
    connect();
    reportNumbers (3, 11);
    press();
    dragTo (80);
    ASSERT_TRUE (data().getConvertingBar().isVisible());
    transport.disconnect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !data().isEnabled(); }));
    EXPECT_FALSE (data().getConvertingBar().isVisible());
    release();
}

TEST_F (PatternScreen, LeavingTheTabDropsOnlyItsOwnWaitingPoll)
{
    connect();
    // The link stays busy with an exchange that is never answered, so reservations wait.
    engine->requestGetVersionInfo();
    ASSERT_TRUE (waitSent (0x81, 1));
    auto* requestor = engine->getRequestor();

    engine->requestGetPatternInfo();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return requestor->getReservedCommand() == kInfo; }));
    view->onTransitioned (false);
    EXPECT_EQ (requestor->getReservedCommand(), kNoSequenceCommand);

    // What another screen reserved stays.
    juce::MemoryBlock payload;
    ASSERT_TRUE (requestor->setReservation (0x03, payload, 2));
    view->onTransitioned (true);
    view->onTransitioned (false);
    EXPECT_EQ (requestor->getReservedCommand(), 0x03);
    requestor->clearReservation();
}

namespace
{
// Calls the view's connectionChanged() on a thread of its own, as the engine does; when
// stopping is set the thread has been asked to stop first (shut-down).
class ConnectionCaller : public juce::Thread
{
public:
    ConnectionCaller (PatternView& view, bool stopping)
        : juce::Thread ("ConnectionCaller"), m_view (view), m_stopping (stopping)
    {
    }
    void run() override
    {
        if (m_stopping)
            signalThreadShouldExit();
        m_view.connectionChanged();
    }

private:
    PatternView& m_view;
    bool m_stopping;
};
} // namespace

TEST_F (PatternScreen, AConnectionChangeOnAThreadThatIsStoppingTouchesNothing)
{
    connect();
    reportNumbers (3, 11);
    engine->m_isConnected = false; // the engine's word, not yet passed on

    {
        ConnectionCaller caller (*view, true);
        ASSERT_TRUE (caller.startThread());
        // The message thread stays busy here, as it is while the application shuts down.
        ASSERT_TRUE (caller.waitForThreadToExit (5000));
    }
    EXPECT_TRUE (data().isEnabled());
    EXPECT_EQ (store->m_currentTrack.load(), 3);

    // A thread that is not stopping gets the lock and the screen follows the engine.
    ConnectionCaller caller (*view, false);
    ASSERT_TRUE (caller.startThread());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !caller.isThreadRunning(); }));
    EXPECT_FALSE (data().isEnabled());
    EXPECT_EQ (store->m_currentTrack.load(), -1);
    engine->m_isConnected = true;
}

TEST_F (PatternScreen, ExternalDragsHandOverOnlyAnExistingFile)
{
    const auto file = renderedFile ("TRK01_PTN02_20240105_142233.mid");
    struct Case
    {
        juce::String description;
        bool handedOver;
    };
    const Case cases[] = {
        {file.getFullPathName(), true},
        {file.getSiblingFile ("gone.mid").getFullPathName(), false},
        {{}, false},
        {"relative.mid", false},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        juce::DragAndDropTarget::SourceDetails details (c.description, &data(), {});
        juce::StringArray files;
        bool canMove = false;
        EXPECT_EQ (view->shouldDropFilesWhenDraggedExternally (details, files, canMove),
                   c.handedOver);
        EXPECT_EQ (files.size(), c.handedOver ? 1 : 0);
        EXPECT_EQ (canMove, c.handedOver);
    }

    // What the drop target receives is a line of a URI list: a file URI with the space of the
    // settings folder's name (and any other reserved character) escaped, naming the file.
    const auto spaced = file.getSiblingFile ("with space#1.mid");
    ASSERT_TRUE (spaced.replaceWithText ("MThd"));
    for (const auto& f : {file, spaced})
    {
        SCOPED_TRACE (f.getFullPathName());
        juce::DragAndDropTarget::SourceDetails details (f.getFullPathName(), &data(), {});
        juce::StringArray files;
        bool canMove = false;
        ASSERT_TRUE (view->shouldDropFilesWhenDraggedExternally (details, files, canMove));
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (files[0].startsWith ("file:///"));
        EXPECT_FALSE (files[0].containsAnyOf (" #\r\n"));
        EXPECT_EQ (juce::URL (files[0]).getLocalFile(), f);
    }
    EXPECT_TRUE (file.getFullPathName().containsChar (' ')); // what the first line checks
}

TEST_F (PatternScreen, NotConnectedOnlyTheFadedPictureIsDrawnAndEverythingElseIsGrey)
{
    auto& d = data();
    const int w = d.getWidth(), h = d.getHeight();
    // Areas: the MIDI-file icon, the "Current Pattern" text, the drop icon, the instrument picture.
    const juce::Rectangle<int> icon (w / 2 - 70, h - 115, 48, 60), title (235, 60, 110, 20),
        drop (3 * w / 4 - 87, 40, 173, 100), picture (40, 40, 170, 100);
    auto inked = [&] (const juce::Rectangle<int>& area)
    {
        const auto image = d.createComponentSnapshot (d.getLocalBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != juce::Colours::white)
                    return true;
        return false;
    };
    auto pixel = [&] (int x, int y)
    { return d.createComponentSnapshot (d.getLocalBounds()).getPixelAt (x, y); };

    ASSERT_FALSE (d.isEnabled());
    EXPECT_FALSE (inked (icon));
    EXPECT_FALSE (inked (title));
    EXPECT_FALSE (inked (drop));
    EXPECT_TRUE (inked (picture));
    EXPECT_EQ (pixel (0, h / 2), juce::Colour (PatternDataComponent::kDisabledColour));
    EXPECT_EQ (pixel (w / 2, h / 2), juce::Colour (PatternDataComponent::kDisabledColour));

    connect();
    EXPECT_TRUE (inked (icon));
    EXPECT_TRUE (inked (title));
    EXPECT_TRUE (inked (drop));
    EXPECT_EQ (pixel (0, h / 2), juce::Colours::black);
    EXPECT_EQ (pixel (w / 2, h / 2), juce::Colours::black);
}

TEST_F (PatternScreen, TheScreenHoldsTheKeyboardFocusAgainOnceADragHasEnded)
{
    // The framework's drag image takes the keyboard focus for its own Escape key and leaves none
    // behind; the tab bar's keys then reach nothing until the next click.
    connect();
    reportNumbers (3, 11);
    view->grabKeyboardFocus();
    pumpMessagesFor (30);
    ASSERT_TRUE (view->hasKeyboardFocus (true));

    press();
    dragTo (80);
    ASSERT_TRUE (waitSent (kRender, 1));
    data().importPatternDataResponsed (renderedFile ("TRK03_PTN11_20240105_142233.mid"), 174);
    dragTo (95);
    ASSERT_TRUE (view->isDragAndDropActive());
    release();
    pumpMessagesFor (200);

    EXPECT_FALSE (view->isDragAndDropActive());
    EXPECT_TRUE (view->hasKeyboardFocus (true));
}
