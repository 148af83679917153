// The machine id: the text of ".machineID.bin" in the application data folder. It identifies the
// installation in every usage line and is key material for what the application stores for the
// user (the stored credential's key is the id followed by a 12-character secret), so it is made
// once and then never changed: a new id would change every later usage line's machine_id and
// make the stored credential unreadable.
//
// The one rule for the file's text, used by everyone who reads it:
// - read with a cap (kMaxFileBytes); white space around the text (blank, tab, line end, vertical
//   tab, form feed) is ignored, so an id written by hand or by another tool with a line end still
//   counts as the same id;
// - what remains is the id as it is when it is 1 to kMaxLength printable ASCII characters
//   (0x20 to 0x7E); ids made here are 32 lower-case hexadecimal digits of a random juce::Uuid;
// - a missing file, or one that is empty or holds only white space, has no id: readOrCreate makes
//   one, written to a hidden sibling and renamed into place (never an empty or cut file), private
//   (0600, in the 0700 application data folder);
// - any other file (longer than the cap, a NUL or another byte outside printable ASCII, a text
//   longer than kMaxLength, a file that cannot be read) is unusable: there is no id for the run
//   and the file is left exactly as it is, never replaced. kMaxLength keeps the credential key
//   (id and secret) within the 72 key bytes that Blowfish uses, so every byte of the secret counts.
//
// Any thread: readOrCreate is serialised by a lock of its own, so two callers in one run agree
// on one id. A file that cannot be written gives "" (and no file).
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
class MachineId
{
public:
    static constexpr int kLength = 32;         // an id made here
    static constexpr int kMaxLength = 60;      // the longest id read from a file
    static constexpr int kMaxFileBytes = 1024; // the most read from the file

    // <application data folder>/.machineID.bin
    static juce::File file();

    // True for 1 to kMaxLength printable ASCII characters without white space at either end.
    static bool isValid (const juce::String& text);

    // The id in the file by the rule above, or "" when the file is missing, empty or unusable.
    static juce::String read (const juce::File& machineIdFile);

    // The id in the file; when the file is missing or empty, a new one written into it (its
    // folder made private first). "" when the file is unusable (it is kept) or no id can be
    // stored.
    static juce::String readOrCreate (const juce::File& machineIdFile);
    static juce::String readOrCreate() { return readOrCreate (file()); }

    // 32 lower-case hexadecimal digits of a new random juce::Uuid.
    static juce::String makeNew();
};
} // namespace infra
