/*
 * Picks the sans-serif face by trying a fixed order of names against the list of installed faces.
 * The public calls fetch that list through installedNames(), which gives either the test list or
 * the framework's own, and chooseFrom() runs the search. An empty string travels back as "nothing
 * suitable" until a caller replaces or accepts it.
 */
#include "app/widgets/FontFallback.h"

const char* const FontFallback::kPreferredTypefaceName = "Hiragino Kaku Gothic ProN";

namespace
{
// Faces that cover Japanese, in order of preference after the preferred one.
const char* const kJapaneseFaces[] = {"IPAGothic",   "IPAPGothic", "Noto Sans CJK JP",
                                      "TakaoGothic", "VL Gothic",  "Droid Sans Fallback"};

juce::CriticalSection& namesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::StringArray& testNames()
{
    static juce::StringArray names;
    return names;
}

juce::StringArray installedNames()
{
    const juce::ScopedLock sl (namesLock());

    if (!testNames().isEmpty())
        return testNames();

    // Read on the first call that finds no test list, then kept, so a face installed while the
    // program runs is not noticed.
    static const juce::StringArray real = juce::Font::findAllTypefaceNames();
    return real;
}

// Returns the spelling from the list, not the wanted one: "ipagothic" finds "IPAGothic".
// isInstalled() needs the listed spelling because it compares exactly.
juce::String findIn (const juce::StringArray& names, const juce::String& wanted)
{
    for (auto& name : names)
        if (name.equalsIgnoreCase (wanted))
            return name;

    return {};
}
} // namespace

juce::String FontFallback::chooseFrom (const juce::StringArray& installed)
{
    if (auto preferred = findIn (installed, kPreferredTypefaceName); preferred.isNotEmpty())
        return preferred;

    for (auto* face : kJapaneseFaces)
        if (auto found = findIn (installed, face); found.isNotEmpty())
            return found;

    return {};
}

juce::String FontFallback::chooseSansSerifTypefaceName()
{
    return chooseFrom (installedNames());
}

bool FontFallback::isInstalled (const juce::String& typefaceName)
{
    // Exact: the framework's own face lookup compares family names exactly.
    return typefaceName.isNotEmpty() && installedNames().contains (typefaceName);
}

juce::String FontFallback::substituteFor (const juce::String&)
{
    // The argument is ignored: the substitute is the same for each missing face.
    auto chosen = chooseSansSerifTypefaceName();
    return chosen.isNotEmpty() ? chosen : juce::Font::getDefaultSansSerifFontName();
}

void FontFallback::applyDefaultTypeface (juce::LookAndFeel& lookAndFeel)
{
    // An empty name keeps the framework's own default sans-serif face.
    lookAndFeel.setDefaultSansSerifTypefaceName (chooseSansSerifTypefaceName());
}

void FontFallback::setInstalledNamesForTesting (const juce::StringArray& names)
{
    const juce::ScopedLock sl (namesLock());
    testNames() = names;
}
