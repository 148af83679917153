// Opens a file or a web address with the desktop's default application, safely.
//
// The framework's own openers pass the target through "/bin/sh -c" and run a target that has an
// execute bit. This one starts the desktop opener program (xdg-open) directly with an argument
// vector (no shell ever sees the target), opens only existing regular files that have no execute
// bit, and only "https:" and "http:" addresses with a host and without spaces or control
// characters. It never executes its target. The opener program runs detached (no zombie is left);
// openFile/openUrl return once it has been started, or with the reason it was not.
// Any thread. Every caller (manuals, registration page, announcement links) goes through here.
#pragma once

#include <juce_core/juce_core.h>

class PlatformOpener
{
public:
    enum eOpenResult
    {
        kOpened = 0,        // the opener program was started with the target
        kNotFound,          // no such file
        kNotRegularFile,    // a folder, device, socket, ...
        kExecutableRefused, // the file has an execute bit
        kAddressRefused,    // not an http(s) address, or a malformed one
        kOpenerMissing,     // no opener program on this machine
        kStartFailed        // the opener program could not be started
    };

    [[nodiscard]] static eOpenResult openFile (const juce::File& file);
    [[nodiscard]] static eOpenResult openUrl (const juce::String& address);

    // The checks alone, without starting anything.
    [[nodiscard]] static eOpenResult checkFile (const juce::File& file);
    [[nodiscard]] static bool isAllowedAddress (const juce::String& address);

    // A short English text for a result (for logs).
    static juce::String describe (eOpenResult result);

    // The opener program: the first executable "xdg-open" in an absolute folder of PATH, unless
    // replaced (a default File restores the search); for tests.
    static juce::File openerProgram();
    static void setOpenerProgramForTesting (const juce::File& program);
};
