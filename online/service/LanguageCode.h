// The system's language as an ISO 639-1 code ("ja", "en"), for the Information page's first
// language choice.
//
// On this platform the framework gives a language name, not a code, so the code is read the way
// the C library chooses the messages' language: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty; its letters before "_", "." or "@", in lower case ("ja_JP.UTF-8" gives
// "ja"). "C", "POSIX" and anything that is not two or three letters give "" (no language).
//
// Any thread. The source of the three values can be replaced for tests.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace online
{
class LanguageCode
{
public:
    // The code from the three values, in the order LC_ALL, LC_MESSAGES, LANG.
    static juce::String fromLocaleVariables (const juce::String& lcAll,
                                             const juce::String& lcMessages,
                                             const juce::String& lang);

    // The code of this process's environment (or of the replaced source).
    static juce::String system();

    // Replaces the source of system() (empty: the environment again).
    using Source = std::function<juce::String()>;
    static void setSourceForTesting (Source source);
};
} // namespace online
