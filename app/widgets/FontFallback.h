// Chooses the default sans-serif typeface among the faces installed on this machine.
//
// The application's preferred face, "Hiragino Kaku Gothic ProN", is not found on most systems, and
// a typeface name that is not installed draws no text at all. So the preferred face is used when it
// is installed, otherwise a face that covers Japanese (IPAGothic, then a few other common ones),
// otherwise the system's default sans-serif face. The list of installed faces is read once.
// Message thread (the framework's font list); no failure: the answer is always a usable name.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FontFallback
{
public:
    static const char* const kPreferredTypefaceName; // "Hiragino Kaku Gothic ProN"

    // The name to use for the default sans-serif face. An empty result means the system default.
    static juce::String chooseSansSerifTypefaceName();

    // The same choice made from the given list of installed faces (for tests).
    static juce::String chooseFrom (const juce::StringArray& installedNames);

    // True when a face of exactly that family name is installed.
    static bool isInstalled (const juce::String& typefaceName);

    // The face to draw a font of the given (not installed) typeface name with.
    static juce::String substituteFor (const juce::String& typefaceName);

    // Sets the chosen face as the look-and-feel's default sans-serif typeface name.
    static void applyDefaultTypeface (juce::LookAndFeel& lookAndFeel);

    // Replaces the list of installed faces (an empty array restores the real list); for tests.
    static void setInstalledNamesForTesting (const juce::StringArray& names);
};
