// What a file manager is told when it drags a file over the PATTERN screen's drop area: a real X
// client (xdnd_drag_probe) drags the file onto the screen's window on the virtual X server and
// reports the XDND status the window answers ("accepted" or "refused") and, after a drop, whether
// the window took it. The window must answer the verdict the screen applies, and a file it takes
// must be the resolved file that reaches the engine.
#include "PatternScreenFixture.h"
#include "XReadAhead.h"

#if defined(MORLAINE_XDND_DRAG_PROBE)

#include "screens/PatternFileDropArea.h"
#include "sequencer/PatternConversion.h"

#include <unistd.h>

using morlaine::test::pumpMessagesFor;
using morlaine::test::pumpMessagesUntil;

namespace
{
constexpr unsigned char kQuery = 0x32;

struct ProbeResult
{
    juce::String answer; // "accepted" or "refused"
    bool finishedAsTaken = false;
    bool ended = false;
};

class PatternDropAnswer : public PatternScreenFixture
{
protected:
    // Drags the file onto the drop area's middle with the probe while this thread keeps the
    // application's messages flowing; the probe gives up on its own after five seconds. With
    // readAhead, the probe's first messages are first read into Xlib's queue outside the
    // framework's reading loop, as the framework's own requests sometimes do.
    ProbeResult dragOnto (const juce::String& path, bool readAhead = false)
    {
        const auto centre = data().getDropArea().getScreenBounds().getCentre();
        juce::ChildProcess probe;
        EXPECT_TRUE (
            probe.start (juce::StringArray{MORLAINE_XDND_DRAG_PROBE, juce::String (centre.x),
                                           juce::String (centre.y), path, "5"}));
        if (readAhead) // the source's position comes last; it then waits for the answer
            EXPECT_TRUE (morlaine::test::readXMessageAhead ("XdndPosition", 5000));
        ProbeResult result;
        result.ended = pumpMessagesUntil ([&] { return !probe.isRunning(); }, 10000);
        const auto output = probe.readAllProcessOutput();
        juce::StringArray lines;
        lines.addLines (output);
        if (lines.contains ("accepted"))
            result.answer = "accepted";
        else if (lines.contains ("refused"))
            result.answer = "refused";
        result.finishedAsTaken = lines.contains ("finished 1");
        return result;
    }

    juce::File makeFile (const juce::String& name, const juce::String& text = "MThd")
    {
        auto f = folder.get().getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File makeLink (const juce::String& name, const juce::File& target)
    {
        auto link = folder.get().getChildFile (name);
        EXPECT_EQ (
            ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()),
            0);
        return link;
    }

    morlaine::test::ScopedTempFolder folder;
};
} // namespace

TEST_F (PatternDropAnswer, TheDragSourceIsToldTheVerdictTheScreenApplies)
{
    connect();
    const auto good = makeFile ("song.mid");
    const auto rendered = renderedFile ("TRK03_PTN11_20240105_142233.mid");
    // Read as text, "r/../a1b2c3/<name>" is a file beside the link; the file system opens the
    // rendered file through it.
    makeLink ("r", rendered.getParentDirectory());
    makeFile ("a1b2c3/" + rendered.getFileName());
    const auto throughLink =
        folder.get().getFullPathName() + "/r/../a1b2c3/" + rendered.getFileName();
    auto folderNamedMid = folder.get().getChildFile ("folder.mid");
    folderNamedMid.createDirectory();
    struct Case
    {
        juce::String what, dragged; // the path as the file manager sends it
        juce::String answer;
    };
    const Case cases[] = {
        {"a plain text file", makeFile ("notes.txt").getFullPathName(), "refused"},
        {"a rendered file", rendered.getFullPathName(), "refused"},
        {"a link to a rendered file", makeLink ("again.mid", rendered).getFullPathName(),
         "refused"},
        {"a rendered file reached through a link and ..", throughLink, "refused"},
        {"a link named .mid to a text file",
         makeLink ("fake.mid", makeFile ("real.txt")).getFullPathName(), "refused"},
        {"a folder named .mid", folderNamedMid.getFullPathName(), "refused"},
        {"a path above the root", "/../song.mid", "refused"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = dragOnto (c.dragged);
        ASSERT_TRUE (r.ended);
        EXPECT_EQ (r.answer, c.answer);
        EXPECT_FALSE (r.finishedAsTaken);
    }
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 0);

    // A good file is accepted, taken, and is the file the instrument is asked about; a second
    // file while that send is under way is refused, and the status line says why.
    auto r = dragOnto (good.getFullPathName());
    EXPECT_EQ (r.answer, "accepted");
    EXPECT_TRUE (r.finishedAsTaken);
    ASSERT_TRUE (waitSent (kQuery, 1));
    EXPECT_EQ (engine->getExportPatternFile(), good);

    statusTexts.clear();
    r = dragOnto (makeFile ("second.mid").getFullPathName());
    EXPECT_EQ (r.answer, "refused");
    EXPECT_FALSE (r.finishedAsTaken);
    EXPECT_TRUE (statusTexts.contains ("Morlaine is busy."));
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 1);
    freeLink();

    // Once the send is over the same file is taken again.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !engine->getRequestor()->isPending (kQuery); }));
    r = dragOnto (makeFile ("third.mid").getFullPathName());
    EXPECT_EQ (r.answer, "accepted");
    EXPECT_TRUE (r.finishedAsTaken);
    ASSERT_TRUE (waitSent (kQuery, 2));
    freeLink();
}

TEST_F (PatternDropAnswer, TheSourceIsAnsweredAlsoWhenItsMessagesWereReadAhead)
{
    connect();
    const auto r = dragOnto (makeFile ("song.mid").getFullPathName(), true);
    EXPECT_EQ (r.answer, "accepted");
    EXPECT_TRUE (r.finishedAsTaken);
    ASSERT_TRUE (waitSent (kQuery, 1));
    freeLink();
}

TEST_F (PatternDropAnswer, ALinkIsTakenAsTheFileItLeadsToAndThatFileIsSent)
{
    connect();
    const auto real = makeFile ("take one.MID");
    const auto link = makeLink ("link.mid", real);
    const auto r = dragOnto (link.getFullPathName());
    EXPECT_EQ (r.answer, "accepted");
    EXPECT_TRUE (r.finishedAsTaken);
    ASSERT_TRUE (waitSent (kQuery, 1));
    EXPECT_EQ (engine->getExportPatternFile().getFullPathName(), real.getFullPathName());
    freeLink();
}

TEST_F (PatternDropAnswer, NoDropIsAcceptedBehindAMessageBoxOrWithoutTheInstrument)
{
    connect();
    const auto good = makeFile ("song.mid");

    {
        // A message box of the application (modal) covers the screen.
        juce::Component box;
        box.setBounds (0, 0, 100, 50);
        box.addToDesktop (0);
        box.setVisible (true);
        box.enterModalState (false);
        const auto r = dragOnto (good.getFullPathName());
        EXPECT_EQ (r.answer, "refused");
        EXPECT_FALSE (r.finishedAsTaken);
        box.exitModalState (0);
    }
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 0);

    transport.disconnect();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !data().isEnabled(); }));
    const auto r = dragOnto (good.getFullPathName());
    EXPECT_EQ (r.answer, "refused");
    EXPECT_FALSE (r.finishedAsTaken);
    pumpMessagesFor (50);
    EXPECT_EQ (transport.countSent (kQuery), 0);
}

TEST_F (PatternDropAnswer, AFileTooLargeToReadIsTakenAndAnsweredWithTheBoxOfAnUnreadableFile)
{
    connect();
    const auto big = makeFile ("big.mid");
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), sequencer::kMaxMidiFileSize + 1), 0);
    const auto r = dragOnto (big.getFullPathName());
    EXPECT_EQ (r.answer, "accepted");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !boxes.boxes().empty(); }));
    EXPECT_EQ (boxes.boxes()[0].message, "Failed to convert MIDI file into pattern.");
    EXPECT_EQ (transport.countSent (kQuery), 0);
}

#else

TEST (PatternDropAnswer, TheDragSourceIsToldTheVerdictTheScreenApplies)
{
    GTEST_SKIP() << "needs the X drag probe";
}

#endif
