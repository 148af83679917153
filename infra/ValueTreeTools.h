// Value-tree helpers for settings files: the framework's value-tree stream format, optionally
// preceded by the 8 bytes "vltr" "non " (settings files written by this application carry them;
// files without them are read as well).
//
// The framework's own reader trusts the counts and sizes in its input, so trees are read here by
// this class itself: every count and size is held against the bytes left, every text must be
// well-formed UTF-8, nesting is limited and an array must fill exactly the size it declares. A
// broken or hostile file gives an invalid tree and a reason, never a crash or a huge allocation.
// Texts may hold the three-byte forms of surrogates (ED A0 80 ...): the framework's strings keep
// them, from a Linux file name for example, and write them so; a folder path holding them must
// read back as it was saved. The settings writer checks a tree against the same rules first
// (isWritable) and writes nothing the reader would refuse.
// Stateless; any thread.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace infra
{
// Typed reads of var values with an assertion line for a value of the wrong type.
class VarUtility
{
public:
    // Sets dst when src holds a string; otherwise reports "src.isString()" and leaves dst.
    static void fromVar (juce::String& dst, const juce::var& src);
};
} // namespace infra

namespace infra
{
class ValueTreeTools
{
public:
    static constexpr int kMaxDepth = 64;

    // The 8-byte header: "vltr" then "non ".
    static juce::MemoryBlock header();

    // The tree in stream format, with the header in front when withHeader is true.
    static juce::MemoryBlock toData (const juce::ValueTree& tree, bool withHeader = true);

    // Reads a tree from stream-format bytes with or without the header. Bad input gives an invalid
    // tree and, when error is given, a short reason.
    static juce::ValueTree fromData (const void* data, size_t numBytes,
                                     juce::String* error = nullptr);
    static juce::ValueTree fromData (const juce::MemoryBlock& data, juce::String* error = nullptr);

    // True when the reader takes every part of the tree once written: nesting within kMaxDepth,
    // texts in UTF-8 with surrogates (TextTools::isUtf8WithSurrogates), no object or method
    // values (the stream format has no form for them). Otherwise false, with a short reason.
    static bool isWritable (const juce::ValueTree& tree, juce::String* error = nullptr);

    // True when the bytes (without header) hold exactly one well-formed tree, nothing cut short.
    static bool isWellFormed (const void* data, size_t numBytes, juce::String* error = nullptr);

    // Reads a tree from the file; a missing, unreadable or broken file gives an invalid tree.
    // Files larger than maxBytes are refused.
    static juce::ValueTree readFromFile (const juce::File& file, juce::String* error = nullptr,
                                         juce::int64 maxBytes = 16 * 1024 * 1024);

    //==============================================================================
    // Settings-file operations with the assertion lines of the settings machinery.
    struct SerializeOption
    {
        bool withHeader = false; // settings files are written without the "vltr" "non " header
    };

    // The bytes that valueTreeToFile writes: the tree in stream format, with the header when the
    // option asks for it or when the tree's type begins with "vltr" (the header's first word).
    // Empty, with the reason, when the tree is not writable.
    static juce::MemoryBlock toFileData (const juce::ValueTree& tree, const SerializeOption& option,
                                         juce::String* error = nullptr);

    // Reads a settings file: "fin" when it cannot be opened; see streamToValueTree.
    static juce::ValueTree fileToValueTree (const juce::File& file);

    // Reads a tree from the stream: an optional "vltr" "non " header (another second word is
    // refused), then the tree, checked before it is read. Broken input gives an invalid tree.
    static juce::ValueTree streamToValueTree (juce::InputStream& in);
    // The same; headerOk says whether the header was acceptable (false: its line was written).
    static juce::ValueTree streamToValueTree (juce::InputStream& in, bool& headerOk);

    // The one writer of settings files: the bytes of toFileData go to a new hidden sibling
    // through the checked write (infra::CheckedFileWrite, 0600), which then replaces the file in
    // one rename, so the old file stays whole until the new one is complete on the disk. Missing
    // folders are made. A tree that is not writable is not written (the old file stays).
    // Returns whether it worked; a failure writes its assertion line.
    static bool valueTreeToFile (const juce::ValueTree& tree, const juce::File& file,
                                 const SerializeOption& option);

    // Copies every property of source into destination (existing names overwritten).
    static void copyProperties (juce::ValueTree& destination, const juce::ValueTree& source);
};
} // namespace infra
