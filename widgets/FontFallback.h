// Chooses the default sans-serif typeface among the faces installed on this machine.
//
// The application's preferred face, "Hiragino Kaku Gothic ProN", is not found on most systems, and
// a typeface name that is not installed draws no text at all. So the preferred face is used when it
// is installed, otherwise a face that covers Latin and Japanese: first one with a bold style of
// its own (the framework fakes no bold here, so bold text in a face without one looks regular),
// proportional before fixed-width (Noto Sans CJK JP, then IPAPGothic, IPAGothic and a few other
// common ones); otherwise the system's default sans-serif face. The list of installed faces is
// read once; it includes the Noto Sans CJK JP collection when both of its files are found, although
// the framework's own list cannot read them (CollectionTypeface serves that face).
// Message thread (the framework's font list); no failure: the answer is always a usable name.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FontFallback
{
public:
    static const char* const kPreferredTypefaceName; // "Hiragino Kaku Gothic ProN"

    // The name to use for the default sans-serif face. An empty result means the system default.
    static juce::String chooseSansSerifTypefaceName();

    // The same choice made from the given list of installed faces and the families among them
    // that have a bold style (for tests).
    static juce::String chooseFrom (const juce::StringArray& installedNames,
                                    const juce::StringArray& familiesWithBold = {});

    // True when the installed family has a style of its own named "Bold".
    static bool hasBoldStyle (const juce::String& family);

    // True when a face of exactly that family name is installed.
    static bool isInstalled (const juce::String& typefaceName);

    // The face to draw a font of the given (not installed) typeface name with.
    static juce::String substituteFor (const juce::String& typefaceName);

    // The typeface of a family that the framework's font list cannot read (a face inside a font
    // collection file, see CollectionTypeface), in its bold or regular style; nullptr for every
    // other family.
    static juce::Typeface::Ptr collectionTypefaceFor (const juce::String& family, bool bold);

    // Sets the chosen face as the look-and-feel's default sans-serif typeface name.
    static void applyDefaultTypeface (juce::LookAndFeel& lookAndFeel);

    // Replaces the list of installed faces and of those with a bold style (an empty list of names
    // restores the real lists); for tests.
    static void setInstalledNamesForTesting (const juce::StringArray& names,
                                             const juce::StringArray& familiesWithBold = {});
};
