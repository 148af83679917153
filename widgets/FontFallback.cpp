#include "widgets/FontFallback.h"

#include "widgets/CollectionTypeface.h"

const char* const FontFallback::kPreferredTypefaceName = "Hiragino Kaku Gothic ProN";

namespace
{
// Faces that cover Latin and Japanese, in order of preference after the preferred one:
// proportional faces before their fixed-width relatives. A face with a bold style of its own is
// taken before all of these (see chooseFrom).
const char* const kJapaneseFaces[] = {
    "Noto Sans CJK JP", "Source Han Sans JP", "IPAPGothic", "IPAGothic",          "TakaoPGothic",
    "TakaoGothic",      "VL PGothic",         "VL Gothic",  "Droid Sans Fallback"};

// The Latin and Japanese sans-serif face with both styles, shipped as two collection files that
// the framework's font list does not read; the folders where systems install them.
constexpr const char* kCollectionFamily = "Noto Sans CJK JP";
const char* const kCollectionRegularFile = "NotoSansCJK-Regular.ttc";
const char* const kCollectionBoldFile = "NotoSansCJK-Bold.ttc";
const char* const kCollectionFolders[] = {
    "/usr/share/fonts/opentype/noto", "/usr/share/fonts/opentype/noto-cjk",
    "/usr/share/fonts/noto-cjk", "/usr/share/fonts/google-noto-cjk"};

struct CollectionFiles
{
    juce::File regular, bold;
    bool isValid() const { return regular != juce::File() && bold != juce::File(); }
};

// Looked for once: both files present (their faces are read when the typefaces are opened).
const CollectionFiles& collectionFiles()
{
    static const CollectionFiles files = []
    {
        for (auto* folder : kCollectionFolders)
        {
            const juce::File dir (folder);
            const auto regular = dir.getChildFile (kCollectionRegularFile);
            const auto bold = dir.getChildFile (kCollectionBoldFile);

            if (regular.existsAsFile() && bold.existsAsFile())
                return CollectionFiles{regular, bold};
        }
        return CollectionFiles{};
    }();
    return files;
}

// The collection's two typefaces, opened on first use and released with the framework's other
// deleted-at-shutdown objects (before the framework's leak checks run).
class CollectionFaces : public juce::DeletedAtShutdown
{
public:
    ~CollectionFaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr get (bool bold)
    {
        auto& slot = bold ? m_bold : m_regular;
        if (slot == nullptr)
        {
            const auto& files = collectionFiles();
            slot = CollectionTypeface::open (bold ? files.bold : files.regular, kCollectionFamily,
                                             bold ? "Bold" : "Regular");
        }
        return slot;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (CollectionFaces)

private:
    juce::Typeface::Ptr m_regular, m_bold;
};

JUCE_IMPLEMENT_SINGLETON (CollectionFaces)

// Decided once: the files are there and the regular face opens (it is needed for the first text
// anyway, so opening it here costs nothing extra).
bool isCollectionUsable()
{
    static const bool usable =
        collectionFiles().isValid() && CollectionFaces::getInstance()->get (false) != nullptr;
    return usable;
}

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

juce::StringArray& testBoldFamilies()
{
    static juce::StringArray names;
    return names;
}

bool isTesting()
{
    const juce::ScopedLock sl (namesLock());
    return !testNames().isEmpty();
}

juce::StringArray installedNames()
{
    const juce::ScopedLock sl (namesLock());

    if (!testNames().isEmpty())
        return testNames();

    static const juce::StringArray real = []
    {
        auto names = juce::Font::findAllTypefaceNames();
        if (isCollectionUsable())
            names.addIfNotAlreadyThere (kCollectionFamily);
        return names;
    }();
    return real;
}

juce::String findIn (const juce::StringArray& names, const juce::String& wanted)
{
    for (auto& name : names)
        if (name.equalsIgnoreCase (wanted))
            return name;

    return {};
}
} // namespace

juce::String FontFallback::chooseFrom (const juce::StringArray& installed,
                                       const juce::StringArray& familiesWithBold)
{
    if (auto preferred = findIn (installed, kPreferredTypefaceName); preferred.isNotEmpty())
        return preferred;

    // Bold text (the selected tab, headings) is drawn with the face's own bold style; the
    // framework fakes none here, so a face without one shows bold text as regular.
    for (auto* face : kJapaneseFaces)
        if (auto found = findIn (installed, face);
            found.isNotEmpty() && familiesWithBold.contains (found, true))
            return found;

    for (auto* face : kJapaneseFaces)
        if (auto found = findIn (installed, face); found.isNotEmpty())
            return found;

    return {};
}

juce::String FontFallback::chooseSansSerifTypefaceName()
{
    const auto choose = [] (const juce::StringArray& installed)
    {
        juce::StringArray withBold;

        for (auto* face : kJapaneseFaces)
            if (auto found = findIn (installed, face); found.isNotEmpty() && hasBoldStyle (found))
                withBold.add (found);

        return chooseFrom (installed, withBold);
    };

    if (isTesting())
        return choose (installedNames());

    // The faces of this machine do not change while it runs: looked at once.
    static const juce::String real = choose (installedNames());
    return real;
}

bool FontFallback::hasBoldStyle (const juce::String& family)
{
    if (isTesting())
    {
        const juce::ScopedLock sl (namesLock());
        return testBoldFamilies().contains (family);
    }

    if (family == kCollectionFamily && isCollectionUsable())
        return true;

    for (auto& style : juce::Font::findAllTypefaceStyles (family))
        if (style.equalsIgnoreCase ("Bold"))
            return true;

    return false;
}

bool FontFallback::isInstalled (const juce::String& typefaceName)
{
    // Exact: the framework's own face lookup compares family names exactly.
    return typefaceName.isNotEmpty() && installedNames().contains (typefaceName);
}

juce::String FontFallback::substituteFor (const juce::String&)
{
    auto chosen = chooseSansSerifTypefaceName();
    return chosen.isNotEmpty() ? chosen : juce::Font::getDefaultSansSerifFontName();
}

juce::Typeface::Ptr FontFallback::collectionTypefaceFor (const juce::String& family, bool bold)
{
    if (family != kCollectionFamily || !installedNames().contains (family) || !isCollectionUsable())
        return nullptr;

    auto* faces = CollectionFaces::getInstance();
    // A bold file that cannot be read still leaves the text drawn, in the regular face.
    if (auto face = faces->get (bold))
        return face;
    return faces->get (false);
}

void FontFallback::applyDefaultTypeface (juce::LookAndFeel& lookAndFeel)
{
    // An empty name keeps the framework's own default sans-serif face.
    lookAndFeel.setDefaultSansSerifTypefaceName (chooseSansSerifTypefaceName());
}

void FontFallback::setInstalledNamesForTesting (const juce::StringArray& names,
                                                const juce::StringArray& familiesWithBold)
{
    const juce::ScopedLock sl (namesLock());
    testNames() = names;
    testBoldFamilies() = familiesWithBold;
}
