// The small rules of the PATTERN screen that decide on outside input or on what the user reads,
// kept apart from the components so that one table test covers each:
// - the value of a length selector ("8 bar" is 8);
// - the text of the current track or pattern number ("--" while either is unknown, else two
//   digits);
// - which dropped file the screen takes: the dropped path is resolved once by the file system
//   (every symbolic link, "." and ".." followed) and only that real file is judged and handed
//   on: an existing regular file whose extension is "mid" in any letter case, that is not one of
//   the files this application rendered itself (those lie in folders of their own below the
//   temporary folder);
// - what a failed render, a refused send, an unreadable file or a failed transfer shows and
//   records (message box text, usage-event error code, whether the result goes into value1).
//
// Pure functions, any thread; the file rule only asks the file system for the real path and the
// kind of the file, it never opens or reads the file.
#pragma once

#include <juce_core/juce_core.h>

namespace pattern_rules
{
// The number at the start of a selector item's text once the trailing characters of " bar"
// (spaces, 'b', 'a', 'r') are trimmed off, read as a decimal integer: "8 bar" gives 8,
// "32 bar" 32; a text without a number gives 0.
int lengthFromSelectorText (const juce::String& text);

// The texts of the current track and pattern numbers: "--" for both while either is -1 (not
// reported yet), otherwise each number padded with "0" to two digits ("03", "11", "127").
struct NumberTexts
{
    juce::String track, pattern;
};
NumberTexts currentNumberTexts (int track, int pattern);

//==============================================================================
enum class eDropVerdict
{
    kAccepted,
    kNotARegularFile, // missing, a folder, or something else than a plain file
    kNotMidi,         // the extension is not "mid" (the name "mid" has no extension at all)
    kRendered,        // a file of a render folder below the temporary folder
    kNotAbsolute      // the path is not an absolute path
};

// The verdict on a dropped path and the file it names. The path is the text a drop carries; it
// is resolved by the file system (realpath) before anything is judged, so a symbolic link is
// judged by the file it leads to, "a/link/../x.mid" by the file the system would open, and a
// path that cannot be resolved is refused. The name, the kind and the folder judged are those of
// the resolved file, and the file handed back (only when accepted) is that same resolved file,
// the one to open. tempFolder is the application's temporary folder, resolved the same way (or
// taken as it is while it does not exist); a file is refused as rendered when the folder holding
// it lies below tempFolder (compared ignoring letter case).
struct DroppedFile
{
    eDropVerdict verdict = eDropVerdict::kNotARegularFile;
    juce::File file; // the resolved file when accepted, else juce::File()
};
DroppedFile resolveDroppedPath (const juce::String& path, const juce::File& tempFolder);

// resolveDroppedPath's verdict alone.
eDropVerdict judgeDroppedPath (const juce::String& path, const juce::File& tempFolder);

//==============================================================================
// What a failure shows and records: the text of the message box, the usage event's error code,
// and whether the result itself is recorded as value1.
struct Outcome
{
    juce::String message;
    int errorCode = 0;
    bool resultAsValue = false;
};

// A render that did not succeed (event 217).
Outcome renderFailure (int result);
// The instrument refused the pattern (event 218).
Outcome sendQueryFailure (int result);
// The dropped file cannot be turned into a pattern (event 218).
Outcome unreadableFile();
// The pattern transfer failed (event 218).
Outcome transferFailure (int result);

// The status-line text while the instrument or the screen cannot take a request now.
juce::String busyText();

// "Communication Error (" + the result as four digits + ")".
juce::String communicationError (int result);
} // namespace pattern_rules
