// The one way this application writes a file: every byte reaches the file or the write reports
// failure. The framework's buffered output stream drops the result of its buffer write and a
// partial write sets no error, so a full disk or a file-size limit would leave a cut file
// reported as written; here each write is a POSIX loop that retries short writes, then the file
// is synced to the disk and its size compared with what was meant to be there.
//
// Forms:
// - writeWhole: the file holds exactly the bytes afterwards (created or truncated first).
// - append: the bytes go after the file's end; a failure cuts the file back to its old length,
//   so a half block never stays behind.
// - writeAt: the bytes replace the file's bytes at an offset (the file is never truncated or
//   grown past offset + size; it must exist).
// - replaceAtomically: the bytes go to a new hidden sibling in the same folder, which is synced
//   and then renamed over the file in one step, and the folder synced: a reader sees the old file
//   or the new one, never a missing or half-written one. A failure leaves the old file as it was
//   and no sibling behind. The sibling is named "." + the file's name + "." + 16 lower-case hex
//   digits (random); one left by a crash before the rename is removed by the start-up tidy
//   (removeStaleTemporarySiblings), which knows it by exactly that name.
//
// Access: kPrivate files are made (or turned) 0600, for what the application keeps in its own
// data folder (ids, settings, logs); kShared files get 0666 less the user's umask, for the user's
// own documents (projects, chordsets, rendered MIDI files).
//
// Stateless, any thread (each call touches only its own file). Errors come back as a failed
// juce::Result whose message names the file and the cause; nothing is logged here.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace infra
{
class CheckedFileWrite
{
public:
    enum class Access
    {
        kPrivate, // 0600
        kShared   // 0666 less the umask
    };

    // kSynced forces the bytes to the disk before the size is checked. kUnsynced leaves that to
    // the system: for a temporary file that is read back at once and worth nothing after a crash
    // (a rendered MIDI file handed to a drag), where the sync would cost more than making it, and
    // for the lines of the diagnostic log, which may come from any thread, the message thread
    // included, and must not wait for the disk.
    enum class Durability
    {
        kSynced,
        kUnsynced
    };

    [[nodiscard]] static juce::Result writeWhole (const juce::File& file, const void* data,
                                                  size_t size, Access access,
                                                  Durability durability = Durability::kSynced);
    [[nodiscard]] static juce::Result writeWhole (const juce::File& file,
                                                  const juce::MemoryBlock& data, Access access,
                                                  Durability durability = Durability::kSynced);
    [[nodiscard]] static juce::Result writeWhole (const juce::File& file, const juce::String& text,
                                                  Access access); // UTF-8, no byte order mark

    [[nodiscard]] static juce::Result append (const juce::File& file, const void* data, size_t size,
                                              Access access,
                                              Durability durability = Durability::kSynced);

    [[nodiscard]] static juce::Result writeAt (const juce::File& file, juce::int64 offset,
                                               const void* data, size_t size);

    [[nodiscard]] static juce::Result replaceAtomically (const juce::File& file, const void* data,
                                                         size_t size, Access access);
    [[nodiscard]] static juce::Result
    replaceAtomically (const juce::File& file, const juce::MemoryBlock& data, Access access);
    [[nodiscard]] static juce::Result replaceAtomically (const juce::File& file,
                                                         const juce::String& text, Access access);

    // Writes every byte to an open descriptor, retrying short and interrupted writes. A write that
    // makes no progress (0 bytes) or fails ends it; the result says how far it got.
    [[nodiscard]] static juce::Result writeAllToDescriptor (int fd, const void* data, size_t size);
    // The same at an offset of an open file (pwrite), then synced: for a caller that checks the
    // file and writes into it through one descriptor.
    [[nodiscard]] static juce::Result writeAllToDescriptorAt (int fd, juce::int64 offset,
                                                              const void* data, size_t size);

    //==============================================================================
    // True for a name that replaceAtomically gives its temporary siblings: ".", a file's name,
    // ".", 16 lower-case hex digits.
    static bool isTemporarySiblingName (const juce::String& name);

    // A sibling changed this long ago or longer can belong to no write under way (a write takes
    // well under a second).
    static constexpr int kStaleSiblingMinutes = 5;

    // Start-up tidy of a folder the application replaces files in (not below it): removes each
    // regular file (never a link, a folder or anything else) whose name is a temporary sibling's
    // and whose last change lies at least kStaleSiblingMinutes before now. Everything else stays.
    // Returns how many were removed. The application calls it while it holds the single-instance
    // lock, before it writes anything there.
    static int removeStaleTemporarySiblings (const juce::File& folder, juce::Time now);

    //==============================================================================
    // Makes a write past the process's file-size limit fail with EFBIG, which the forms above
    // report, instead of ending the process with SIGXFSZ. The application calls it once at start.
    static void reportFileSizeLimitAsFailure();

    // How many files the forms above have synced to the disk in this process (any thread): lets a
    // test see which writes wait for the disk.
    static juce::int64 getSyncCount() noexcept;

    //==============================================================================
    // For tests: called by replaceAtomically once the sibling is complete and synced, just before
    // the rename. Returning false makes the replace fail there (the sibling is removed). Set it
    // only while no other thread replaces files.
    using BeforeRenameHook =
        std::function<bool (const juce::File& sibling, const juce::File& file)>;
    static void setBeforeRenameHookForTests (BeforeRenameHook hook);
};
} // namespace infra
