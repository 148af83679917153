// Settings records: round trip through a value tree and a settings file, decode verdicts as bits,
// validity, sub-records, reset and copy; and the checked reading of value-tree data.
#include "InfraTestSupport.h"

#include "infra/ValueTreeConvertible.h"
#include "infra/ValueTreeTools.h"

#include <gtest/gtest.h>

using infra::ValueTreeConvertible;
using infra::ValueTreeTools;

namespace
{
// Converts records to juce::ValueTree and back, and feeds whole and damaged bytes to the reader
// that rebuilds such trees. A Setting with its Window sub-records registers fields by member
// pointer, and the values of sampleTree() differ from the registered defaults, so a loaded field
// can be told from a reset one. Data goes from record to tree to file and back through the same
// steps in reverse. Plain switches on the records stage version verdicts, invalidity and omission
// without needing special trees.
class Window final : public ValueTreeConvertible
{
public:
    Window() : ValueTreeConvertible ("Window")
    {
        addMember (&Window::width, "width", 835);
        addMember (&Window::title, "title", juce::String ("Morlaine Manager"));
    }
    int width = 0;
    juce::String title;
    // Not registered with addMember, so a reset or a decode leaves it alone and it stays in force
    // over several decodes in one test.
    int verdict = 0;
    // Ignores the tree and answers what the test has set. The bits are 2 for a minor mismatch, 4
    // for a major one and 8 for fatal; 0 means no objection.
    DecodeResult checkVersion (const juce::ValueTree&, DecodeOption&) const override
    {
        return verdict;
    }
};

class Setting final : public ValueTreeConvertible
{
public:
    explicit Setting (int numWindows = 1) : ValueTreeConvertible ("Setting")
    {
        // The value given here is the one a reset brings back, not the initializer of the member:
        // count starts at 0 but resets to 3, and flag starts true but resets to false.
        addMember (&Setting::dataDirectory, "dataDirectory",
                   juce::String ("/home/a/VESKAR/Morlaine"));
        addMember (&Setting::count, "count", 3);
        addMember (&Setting::flag, "flag", false);
        for (int i = 0; i < numWindows; ++i)
        {
            // The same pointer goes to two places: addSubRecord makes it part of the record, while
            // the windows array only lets the tests reach it.
            auto* w = new Window();
            windows.add (w);
            addSubRecord (w);
        }
    }

    juce::String dataDirectory;
    int count = 0;
    bool flag = true;
    int verdict = 0;
    bool valid = true;
    bool omit = false;
    // An Array of raw pointers does not delete its elements, so it has no part in the ownership of
    // the windows.
    juce::Array<Window*> windows;

    DecodeResult checkVersion (const juce::ValueTree&, DecodeOption&) const override
    {
        return verdict;
    }
    // Consulted in addition to the version verdict; false changes the result of a decode but does
    // not undo the loaded fields.
    bool checkValidity() override { return valid; }
    bool shouldOmitConverting() const override { return omit; }
};

// Builds a new tree on each call. A ValueTree is a handle to shared data, so with one common tree
// a property set in one test would show up in the others.
juce::ValueTree sampleTree()
{
    juce::ValueTree t ("Setting");
    t.setProperty ("dataDirectory", "/data/prj", nullptr);
    t.setProperty ("count", 9, nullptr);
    t.setProperty ("flag", true, nullptr);
    juce::ValueTree w ("Window");
    w.setProperty ("width", 400, nullptr);
    w.setProperty ("title", "Other", nullptr);
    t.addChild (w, -1, nullptr);
    return t;
}
} // namespace

TEST (ValueTreeConvertible, DecodesEveryFieldAfterResettingAndRoundTripsThroughAFile)
{
    infra::test::LogCapture log;
    Setting s;
    ValueTreeConvertible::DecodeOption option;
    EXPECT_EQ (s.fromValueTree (sampleTree(), option), ValueTreeConvertible::kOK);
    EXPECT_EQ (s.dataDirectory, "/data/prj");
    EXPECT_EQ (s.count, 9);
    EXPECT_TRUE (s.flag);
    EXPECT_EQ (s.windows[0]->width, 400);
    EXPECT_EQ (s.windows[0]->title, "Other");

    // A property missing from the tree keeps its default.
    juce::ValueTree partial ("Setting");
    partial.setProperty ("count", 4, nullptr);
    EXPECT_EQ (s.fromValueTree (partial, option), ValueTreeConvertible::kOK);
    EXPECT_EQ (s.dataDirectory, "/home/a/VESKAR/Morlaine");
    EXPECT_EQ (s.count, 4);
    EXPECT_EQ (s.windows[0]->width, 835); // no child: the sub-record is reset

    s.fromValueTree (sampleTree(), option);
    const auto file = log.folder().getChildFile ("sub").getChildFile ("Setting.bin");
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (s.toValueTree (true), file, {true}));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("vltrnon "));

    Setting back;
    EXPECT_EQ (back.fromValueTree (ValueTreeTools::readFromFile (file), option),
               ValueTreeConvertible::kOK);
    EXPECT_EQ (back.dataDirectory, "/data/prj");
    EXPECT_EQ (back.count, 9);
    EXPECT_TRUE (back.flag);
    EXPECT_EQ (back.windows[0]->width, 400);
}

TEST (ValueTreeConvertible, VersionVerdictsAreBitsAndARefusedOneLeavesTheRecordUntouched)
{
    using VTC = ValueTreeConvertible;
    struct Case
    {
        const char* name;
        int verdict;
        bool allowMajor, allowMinor;
        int expected;
        bool loaded;
    };
    // Each mismatch bit needs its own permission: verdict 6 is 4 | 2, so allowing major alone
    // still refuses it because of the 2. Fatal overrides the options and hides the other bits: 8 |
    // 2 is reported as 8, not 10.
    const std::vector<Case> cases{
        {"ok", 0, false, false, VTC::kOK, true},
        {"minor refused", 2, false, false, 2, false},
        {"minor allowed", 2, false, true, 2, true},
        {"major refused", 4, false, true, 4, false},
        {"major allowed", 4, true, false, 4, true},
        {"both, minor refused", 6, true, false, 6, false},
        {"both allowed", 6, true, true, 6, true},
        {"fatal always refused", 8, true, true, VTC::kFatal, false},
        {"fatal among others", 8 | 2, true, true, VTC::kFatal, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Setting s;
        // 77 is neither the default 3 nor the tree's 9, so a refused decode that had already reset
        // the record would be noticed.
        s.count = 77;
        s.verdict = c.verdict;
        VTC::DecodeOption option;
        option.decodeDespiteMajorMismatch = c.allowMajor;
        option.decodeDespiteMinorMismatch = c.allowMinor;
        EXPECT_EQ (s.fromValueTree (sampleTree(), option), c.expected);
        EXPECT_EQ (s.count, c.loaded ? 9 : 77);
    }
}

TEST (ValueTreeConvertible, SubRecordVerdictsAreCombinedAsBitsNeverAdded)
{
    // Two sub-records each answering 4: added they would look fatal (8); combined they are 4.
    Setting s (2);
    s.windows[0]->verdict = 4;
    s.windows[1]->verdict = 4;
    juce::ValueTree tree ("Setting");
    tree.addChild (juce::ValueTree ("Window"), -1, nullptr);
    ValueTreeConvertible::DecodeOption option;
    option.decodeDespiteMajorMismatch = true;
    EXPECT_EQ (s.fromValueTree (tree, option), 4);

    // A fatal sub-record stops decoding and is reported as fatal.
    s.windows[0]->verdict = 8;
    // Only the fatal bit is tested, since the other window still answers 4 and the remaining bits
    // are left open.
    EXPECT_NE (s.fromValueTree (tree, option) & ValueTreeConvertible::kFatal, 0);

    // Sub-records are left alone when the option says so.
    option.decodeSubRecords = false;
    s.windows[0]->width = 1;
    // The first window's verdict is still 8, so kOK also shows that sub-records were not even
    // asked for their version.
    EXPECT_EQ (s.fromValueTree (tree, option), ValueTreeConvertible::kOK);
    EXPECT_EQ (s.windows[0]->width, 835); // reset with the record, not loaded
}

TEST (ValueTreeConvertible, InvalidRecordDecodesWithResultOneAndItsFieldsLoaded)
{
    Setting s;
    s.valid = false;
    ValueTreeConvertible::DecodeOption option;
    // The fields are loaded although the result is not kOK, so a caller has to look at the result
    // and cannot judge by the contents.
    EXPECT_EQ (s.fromValueTree (sampleTree(), option), ValueTreeConvertible::kInvalid);
    EXPECT_EQ (s.count, 9);
}

TEST (ValueTreeConvertible, OmittedRecordGivesAnInvalidTree)
{
    Setting s;
    s.omit = true;
    EXPECT_FALSE (s.toValueTree (true).isValid());
}

TEST (ValueTreeConvertible, ResetAndCopyCoverFieldsAndSubRecords)
{
    Setting a, b;
    ValueTreeConvertible::DecodeOption option;
    a.fromValueTree (sampleTree(), option);

    b.copyFrom (a, true);
    EXPECT_EQ (b.dataDirectory, "/data/prj");
    EXPECT_EQ (b.windows[0]->title, "Other");

    // The flag decides whether sub-records take part: with false, count returns from 9 to 3 while
    // the window keeps the title it was given by the copy.
    b.reset (false);
    EXPECT_EQ (b.count, 3);
    EXPECT_EQ (b.windows[0]->title, "Other"); // sub-records kept
    b.reset (true);
    EXPECT_EQ (b.windows[0]->title, "Morlaine Manager");

    juce::MemoryOutputStream dump;
    a.dump (dump);
    EXPECT_TRUE (dump.toString().contains ("count = 9"));
    // The width belongs to the window, so this shows that a dump descends into sub-records.
    EXPECT_TRUE (dump.toString().contains ("width = 400"));
}

TEST (ValueTreeConvertible, CopyFromASourceWithoutTheSubRecordIsReportedAndStops)
{
    infra::test::LogCapture log;
    Setting withTwo (2), withOne (1);
    // 5 differs from the default 835, so finding it in the target proves that the first window was
    // copied before the missing second one was met.
    withOne.windows[0]->width = 5;
    withTwo.copyFrom (withOne, true);
    EXPECT_EQ (withTwo.windows[0]->width, 5);
    EXPECT_EQ (log.count ("void infra::ValueTreeConvertible::copyFrom(const ValueTreeConvertible "
                          "&, bool) - ZNQ_EXISTS (src_sub)"),
               1);
}

//==============================================================================
TEST (ValueTreeTools, ReadsTreesWithAndWithoutTheHeader)
{
    const auto tree = sampleTree();
    for (bool withHeader : {true, false})
    {
        SCOPED_TRACE (withHeader);
        const auto data = ValueTreeTools::toData (tree, withHeader);
        // The reader is not told which form it gets; it has to recognise the header by itself.
        const auto back = ValueTreeTools::fromData (data);
        ASSERT_TRUE (back.isValid());
        // Compares contents. The == operator of ValueTree asks whether both handles share the same
        // data, which is not so for a tree that was read back.
        EXPECT_TRUE (back.isEquivalentTo (tree));
    }
}

TEST (ValueTreeTools, EveryKindOfValueReadsBackAsTheFrameworkWroteIt)
{
    auto tree = sampleTree();
    tree.setProperty ("big", (juce::int64)1 << 40, nullptr);
    tree.setProperty ("ratio", -0.125, nullptr);
    tree.setProperty ("off", false, nullptr);
    tree.setProperty ("blob", juce::MemoryBlock ("\0\1\2", 3), nullptr);
    tree.setProperty ("none", juce::var(), nullptr);
    tree.setProperty ("text", juce::String::fromUTF8 ("Caf\xC3\xA9 \xF0\x9F\x8E\xB9"), nullptr);
    juce::Array<juce::var> inner{1, "two", juce::Array<juce::var>{3.5, juce::Array<juce::var>()}};
    tree.setProperty ("list", inner, nullptr);
    tree.getChild (0).appendChild (juce::ValueTree ("Leaf"), nullptr);

    const auto data = ValueTreeTools::toData (tree, false);
    juce::String error;
    const auto back = ValueTreeTools::fromData (data, &error);
    ASSERT_TRUE (back.isValid()) << error;
    EXPECT_TRUE (back.isEquivalentTo (tree));
    EXPECT_TRUE (
        back.isEquivalentTo (juce::ValueTree::readFromData (data.getData(), data.getSize())));
    EXPECT_TRUE (back["big"].isInt64());
    EXPECT_TRUE (back["blob"].isBinaryData());
    EXPECT_EQ (back["list"][2][0], juce::var (3.5));
}

TEST (ValueTreeTools, BrokenOrHostileDataGivesAnInvalidTreeWithoutAssertingOrCrashing)
{
    const auto good = ValueTreeTools::toData (sampleTree(), false);
    auto bytes = [] (std::initializer_list<int> list)
    {
        juce::MemoryBlock b;
        for (auto v : list)
            b.append (&v, 1);
        return b;
    };
    auto cut = [&] (size_t n) { return juce::MemoryBlock (good.getData(), n); };
    juce::MemoryBlock deep;
    for (int i = 0; i < 200; ++i)
    {
        deep.append ("T", 2);      // type "T"
        deep.append ("\0\1\1", 3); // no properties, one child
    }
    juce::MemoryBlock trailing (good);
    trailing.append ("junk", 4);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    const std::vector<Case> cases{
        {"empty", {}},
        {"header only", ValueTreeTools::header()},
        {"cut in the middle", cut (good.getSize() / 2)},
        {"cut by one byte", cut (good.getSize() - 1)},
        {"type not terminated", bytes ({'T', 'y', 'p'})},
        // "T", then a property count of 0x7fffffff.
        {"huge property count", bytes ({'T', 0, 4, 0xff, 0xff, 0xff, 0x7f})},
        // "T", no properties, a child count of 0x7fffffff.
        {"huge child count", bytes ({'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f})},
        {"negative count", bytes ({'T', 0, 0x81, 5, 0})},
        {"number of more than four bytes", bytes ({'T', 0, 5, 1, 1, 1, 1, 1})},
        // One property "a" whose value claims 2^31-1 bytes.
        {"huge value size", bytes ({'T', 0, 1, 'a', 0, 4, 0xff, 0xff, 0xff, 0x7f, 5, 'x', 0, 0})},
        {"nested too deeply", deep},
        {"type not UTF-8", bytes ({'T', 0xff, 0xfe, 0, 0, 0})},
        // One property "a" holding the string "\xC3\xFF" (a lead byte without its continuation).
        {"string value not UTF-8", bytes ({'T', 0, 1, 'a', 0, 1, 4, 5, 0xC3, 0xff, 0, 0})},
        {"trailing bytes", trailing},
        // An array value "a" declaring 7 bytes but holding no item: the framework's reader goes on
        // right after the item count and would take the padding for a child count of 2^31-1.
        {"array padded past its items",
         bytes ({'T', 0, 1, 1, 'a', 0, 1, 7, 7, 0, 4, 0xff, 0xff, 0xff, 0x7f, 0})},
        // An array declaring 3 bytes whose one item needs 6.
        {"array item past its size",
         bytes ({'T', 0, 1, 1, 'a', 0, 1, 3, 7, 1, 1, 1, 5, 1, 0, 0, 0, 0, 0})},
        // Overlong forms pass the framework's own UTF-8 check.
        {"overlong form in a name", bytes ({'T', 0, 1, 1, 'a', 0xC0, 0x8C, 0, 0, 0})},
        {"overlong form in a string value",
         bytes ({'T', 0, 1, 1, 'a', 0, 1, 4, 5, 0xC0, 0xAF, 0, 0})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_FALSE (ValueTreeTools::fromData (c.data, &error).isValid());
        EXPECT_TRUE (error.isNotEmpty());
    }

    // The same shapes well formed: an empty array of the size it declares, a plain name.
    EXPECT_TRUE (
        ValueTreeTools::fromData (bytes ({'T', 0, 1, 1, 'a', 0, 1, 2, 7, 0, 0})).isValid());
    EXPECT_TRUE (ValueTreeTools::fromData (bytes ({'T', 0, 1, 1, 'a', 0, 0, 0})).isValid());
}

TEST (ValueTreeTools, MissingOrOversizedFilesAreRefused)
{
    infra::test::LogCapture log;
    juce::String error;
    EXPECT_FALSE (
        ValueTreeTools::readFromFile (log.folder().getChildFile ("none.bin"), &error).isValid());
    EXPECT_EQ (error, "no such file");

    const auto big = log.folder().getChildFile ("big.bin");
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), big, {true}));
    EXPECT_FALSE (ValueTreeTools::readFromFile (big, &error, 10).isValid());
    EXPECT_EQ (error, "file too large");
    EXPECT_TRUE (ValueTreeTools::readFromFile (big, &error).isValid());
}

TEST (ValueTreeTools, SettingsFileRoundTripReplacesAnExistingFileWhole)
{
    infra::test::LogCapture log;
    const auto file = log.folder().getChildFile ("deep/DirectorySetting.bin");
    const auto hidden = file.getSiblingFile (".DirectorySetting.bin");
    ValueTreeTools::SerializeOption option;

    for (int round = 0; round < 2; ++round) // first a new file, then over the existing one
    {
        SCOPED_TRACE (round);
        auto tree = sampleTree();
        tree.setProperty ("count", round, nullptr);
        ASSERT_TRUE (ValueTreeTools::valueTreeToFile (tree, file, option));
        EXPECT_FALSE (hidden.exists());
        EXPECT_FALSE (file.loadFileAsString().startsWith ("vltr")); // written without the header

        const auto back = ValueTreeTools::fileToValueTree (file);
        ASSERT_TRUE (back.isValid());
        EXPECT_TRUE (back.isEquivalentTo (tree));
    }

    // The header form is read as well.
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {true}));
    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (sampleTree()));
    EXPECT_TRUE (log.lines().empty());
}

TEST (ValueTreeTools, TextsHoldingSurrogatesReadBackAsTheFrameworkWroteThem)
{
    // The framework's strings keep ED A0 80 (from a Linux file name, say) as U+D800 and write it
    // back as those bytes; a tree holding such texts anywhere reads back unchanged.
    const juce::String high (juce::CharPointer_UTF8 ("/home/me/a\xed\xa0\x80"
                                                     "b"));
    const juce::String pair (juce::CharPointer_UTF8 ("\xed\xa0\xbd\xed\xb8\x80 \xed\xbf\xbf"));
    juce::ValueTree tree (
        juce::Identifier (juce::String (juce::CharPointer_UTF8 ("T\xed\xb0\x80"))));
    tree.setProperty ("dataDirectory", high, nullptr);
    tree.setProperty (juce::Identifier (pair), juce::Array<juce::var>{pair, 1}, nullptr);
    tree.appendChild (juce::ValueTree (juce::Identifier (pair)), nullptr);
    ASSERT_TRUE (ValueTreeTools::isWritable (tree));

    for (bool withHeader : {false, true})
    {
        SCOPED_TRACE (withHeader);
        const auto data = ValueTreeTools::toFileData (tree, {withHeader});
        juce::String error;
        const auto back = ValueTreeTools::fromData (data, &error);
        ASSERT_TRUE (back.isValid()) << error;
        EXPECT_EQ (ValueTreeTools::toData (back, false), ValueTreeTools::toData (tree, false));
        EXPECT_EQ (back["dataDirectory"].toString().toStdString(), high.toStdString());

        juce::MemoryInputStream in (data, false);
        EXPECT_TRUE (ValueTreeTools::streamToValueTree (in).isEquivalentTo (tree));
    }

    // What is no UTF-8 even so stays refused.
    auto bytes = [] (std::initializer_list<int> list)
    {
        juce::MemoryBlock b;
        for (auto v : list)
            b.append (&v, 1);
        return b;
    };
    EXPECT_TRUE (ValueTreeTools::fromData (bytes ({'T', 0xed, 0xa0, 0x80, 0, 0, 0})).isValid());
    EXPECT_FALSE (ValueTreeTools::fromData (bytes ({'T', 0xed, 0xa0, 0, 0, 0})).isValid());
    EXPECT_FALSE (ValueTreeTools::fromData (bytes ({'T', 0xed, 0xc0, 0x80, 0, 0, 0})).isValid());
    EXPECT_FALSE (
        ValueTreeTools::fromData (bytes ({'T', 0xf4, 0x90, 0x80, 0x80, 0, 0, 0})).isValid());
    EXPECT_FALSE (ValueTreeTools::fromData (bytes ({'T', 0xe0, 0x9f, 0xbf, 0, 0, 0})).isValid());
}

TEST (ValueTreeTools, TheSettingsWriterWritesNothingTheReaderWouldRefuse)
{
    infra::test::LogCapture log;
    const auto file = log.folder().getChildFile ("DirectorySetting.bin");
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {}));
    const auto before = file.loadFileAsString();

    auto deepTree = [] (int levels)
    {
        juce::ValueTree root ("T");
        auto at = root;
        for (int i = 0; i < levels; ++i)
        {
            juce::ValueTree child ("C");
            at.appendChild (child, nullptr);
            at = child;
        }
        return root;
    };
    auto deepArray = [] (int levels)
    {
        juce::var v = 1;
        for (int i = 0; i < levels; ++i)
            v = juce::Array<juce::var>{v};
        juce::ValueTree tree ("T");
        tree.setProperty ("a", v, nullptr);
        return tree;
    };
    juce::ValueTree notUtf8 ("T");
    notUtf8.setProperty ("a", juce::String (juce::CharPointer_UTF8 ("\xc0\xaf")), nullptr);
    juce::ValueTree withObject ("T");
    withObject.setProperty ("a", juce::var (new juce::DynamicObject()), nullptr);

    struct Case
    {
        const char* name;
        juce::ValueTree tree;
    };
    const std::vector<Case> cases{
        {"children nested past the limit", deepTree (ValueTreeTools::kMaxDepth + 1)},
        {"arrays nested past the limit", deepArray (ValueTreeTools::kMaxDepth)},
        {"an overlong form in a text", notUtf8},
        {"an object value", withObject},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        EXPECT_FALSE (ValueTreeTools::isWritable (c.tree));
        EXPECT_FALSE (ValueTreeTools::valueTreeToFile (c.tree, file, {}));
        EXPECT_EQ (file.loadFileAsString(), before); // the old file stays
        EXPECT_FALSE (log.lines().empty());
    }

    // At the limits the trees are written, and read back.
    for (const auto& tree :
         {deepTree (ValueTreeTools::kMaxDepth), deepArray (ValueTreeTools::kMaxDepth - 1)})
    {
        ASSERT_TRUE (ValueTreeTools::valueTreeToFile (tree, file, {}));
        EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (tree));
    }

    // A type beginning with the header's first word is written with the header, so it is not
    // taken for a header of another kind.
    const juce::ValueTree vltr ("vltrzlib");
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (vltr, file, {}));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("vltrnon vltrzlib"));
    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (vltr));
}

TEST (ValueTreeTools, UnreadableSettingsStreamsAreReportedWithTheirLines)
{
    infra::test::LogCapture log;
    const juce::String stream (
        "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &)");
    const auto tree = ValueTreeTools::toData (sampleTree(), false);
    // The eighth byte is 'e' where the header has a space, and a good tree follows, so only the
    // second word can be the reason for the refusal.
    juce::MemoryBlock otherType ("vltrnone", 8);
    otherType.append (tree.getData(), tree.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        juce::String line;
    };
    // The rows stop one step later each time: 2 of the first 4 bytes, then the first word and 2
    // bytes of the second, then a full but different second word, then a good header followed by a
    // type without its terminating zero.
    const std::vector<Case> cases{
        {"shorter than four bytes", juce::MemoryBlock ("ab", 2),
         stream + " - fin->read (header, 4)==4"},
        {"header cut short", juce::MemoryBlock ("vltrno", 6), stream + " - fin->read (type, 4)==4"},
        {"another second word", otherType, stream + " - 1"},
        {"broken tree", juce::MemoryBlock ("vltrnon T", 9), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        // With false the stream reads the row's block in place instead of copying it, so the block
        // must outlive the stream.
        juce::MemoryInputStream in (c.data, false);
        EXPECT_FALSE (ValueTreeTools::streamToValueTree (in).isValid());
        // The broken tree names no line, so for that row only the invalid result counts and the
        // log is not compared.
        if (c.line.isNotEmpty())
        {
            EXPECT_EQ (log.lines(), (std::vector<juce::String>{c.line}));
        }
    }

    log.clear();
    EXPECT_FALSE (
        ValueTreeTools::fileToValueTree (log.folder().getChildFile ("missing.bin")).isValid());
    EXPECT_EQ (log.lines(),
               (std::vector<juce::String>{
                   "static ValueTree infra::ValueTreeTools::fileToValueTree(const File &) - fin"}));
}

// The number 12 is not turned into text. The target keeps what it had, so a stored value of the
// wrong type leaves the default in place and is reported once.
TEST (VarUtility, OnlyAStringSetsAString)
{
    infra::test::LogCapture log;
    juce::String dst ("default");
    infra::VarUtility::fromVar (dst, juce::var (12));
    EXPECT_EQ (dst, "default");
    EXPECT_EQ (
        log.count (
            "static void infra::VarUtility::fromVar(String &, const var &) - src.isString()"),
        1);
    infra::VarUtility::fromVar (dst, juce::var ("/data"));
    EXPECT_EQ (dst, "/data");
}
