/*
 * Makes file names out of item names and checks item names against the same set of forbidden
 * characters. importFileInFolder is the full path through the code: it sanitises the name, adds
 * time stamp and extension, and then tests the finished path against the folder. An empty
 * juce::File is its answer for failure, so callers must test for it.
 */
#include "library/ItemFileName.h"

#include "library/ItemBlock.h"

namespace library
{
namespace
{
constexpr const char* kForbiddenCharacters = "\\./:*?\"<>|~";

bool isForbidden (juce::juce_wchar c) noexcept
{
    for (auto* p = kForbiddenCharacters; *p != 0; ++p)
    {
        if ((juce::juce_wchar) (unsigned char)*p == c)
            return true;
    }
    return false;
}
} // namespace

bool isValidItemName (const juce::String& name)
{
    const auto utf8 = name.toRawUTF8();
    for (auto* b = reinterpret_cast<const unsigned char*> (utf8); *b != 0; ++b)
    {
        if (*b >= 0x80)
            return false;
        if (isForbidden (*b))
            return false;
    }
    return true;
}

juce::String fallbackItemFileName (const juce::String& kind, int id)
{
    // 0 counts as a known id: "project" with 0 gives "project_0", with -1 just "project".
    return id >= 0 ? kind + "_" + juce::String (id) : kind;
}

juce::String sanitiseItemFileName (const juce::String& itemName, const juce::String& fallback)
{
    // Each character is either kept or replaced, so the result keeps the name's length and
    // shape; "a/b" becomes "a_b", ".." becomes "__".
    juce::String out;
    bool keptAny = false;
    for (auto c : itemName)
    {
        const bool keep = c >= 0x20 && c < 0x7f && !isForbidden (c);
        out << (keep ? juce::String::charToString (c) : juce::String ("_"));
        keptAny = keptAny || (keep && c != ' ');
    }

    // Trimming comes before the cut, so leading blanks do not use up the 32 bytes; the cut can
    // expose a new blank at the end, hence the second trim.
    out = out.trim();
    if (out.length() > kMaxNameBytes) // printable ASCII only: one byte per character
        out = out.substring (0, kMaxNameBytes).trimEnd();

    // The call below passes an empty fallback, so the recursion goes one level deep at most and
    // ends at "item".
    if (keptAny && out.isNotEmpty())
        return out;

    // Nothing of the name is usable: the fallback, itself made safe.
    return fallback.isNotEmpty() ? sanitiseItemFileName (fallback, {}) : juce::String ("item");
}

juce::String importTimeStamp (juce::Time when)
{
    return when.formatted ("%Y%m%d_%H%M%S");
}

juce::File importFileInFolder (const juce::File& dataFolder, const juce::String& itemName,
                               const juce::String& fallback, const juce::String& extension,
                               juce::Time when)
{
    const auto folderPath = dataFolder.getFullPathName();
    if (folderPath.isEmpty() || !juce::File::isAbsolutePath (folderPath))
        return {};

    const auto fileName =
        sanitiseItemFileName (itemName, fallback) + "_" + importTimeStamp (when) + extension;
    // The extension is joined as given, so a separator inside it is caught here.
    if (fileName.containsAnyOf ("/\\") || fileName.startsWithChar ('.'))
        return {};

    const auto file = dataFolder.getChildFile (fileName);
    if (file.getParentDirectory() != dataFolder || !file.isAChildOf (dataFolder))
        return {};

    return file;
}
} // namespace library
