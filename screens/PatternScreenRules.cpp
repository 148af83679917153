#include "screens/PatternScreenRules.h"

#include "infra/TextTools.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace pattern_rules
{
int lengthFromSelectorText (const juce::String& text)
{
    return text.trimCharactersAtEnd (" bar").getIntValue();
}

NumberTexts currentNumberTexts (int track, int pattern)
{
    if (track == -1 || pattern == -1)
        return {"--", "--"};
    return {juce::String (track).paddedLeft ('0', 2), juce::String (pattern).paddedLeft ('0', 2)};
}

//==============================================================================
namespace
{
// The real path of an absolute path (every link, "." and ".." resolved), or empty when the
// system cannot resolve it (a part missing, a loop of links, too long) or when the real path is
// not well-formed UTF-8 (a link may lead to any bytes; such a path could not be named again).
juce::String realPathOf (const juce::String& path)
{
    char resolved[PATH_MAX];
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return {};
    const auto length = std::strlen (resolved);
    if (!infra::TextTools::isValidUtf8 (resolved, length))
        return {};
    return juce::String::fromUTF8 (resolved, (int)length);
}
} // namespace

DroppedFile resolveDroppedPath (const juce::String& path, const juce::File& tempFolder)
{
    // A drop carries absolute paths only. The text itself never becomes a juce::File (which
    // asserts on forms such as "/../a.mid"); only the resolved path does, and that is canonical.
    if (!path.startsWithChar ('/'))
        return {eDropVerdict::kNotAbsolute, {}};

    const auto real = realPathOf (path);
    if (real.isEmpty() || !real.startsWithChar ('/'))
        return {eDropVerdict::kNotARegularFile, {}};

    struct stat info;
    if (::stat (real.toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return {eDropVerdict::kNotARegularFile, {}};

    const juce::File file (real);

    // getFileExtension() is empty for a name without a dot, so a file called "mid" is no MIDI
    // file.
    if (!file.getFileExtension().equalsIgnoreCase (".mid"))
        return {eDropVerdict::kNotMidi, {}};

    // The rendered files lie in folders of their own below the temporary folder; giving one back
    // would only send the instrument its own pattern again. Both sides are real paths, so no link
    // leads around the rule.
    auto temp = tempFolder.getFullPathName();
    if (temp.startsWithChar ('/'))
    {
        if (const auto realTemp = realPathOf (temp); realTemp.isNotEmpty())
            temp = realTemp;
        temp = temp.toLowerCase();
        const auto holder = file.getParentDirectory().getFullPathName().toLowerCase();
        const auto prefix = temp.endsWithChar ('/') ? temp : temp + "/";
        if (holder.startsWith (prefix))
            return {eDropVerdict::kRendered, {}};
    }

    return {eDropVerdict::kAccepted, file};
}

eDropVerdict judgeDroppedPath (const juce::String& path, const juce::File& tempFolder)
{
    return resolveDroppedPath (path, tempFolder).verdict;
}

//==============================================================================
juce::String busyText()
{
    return "Morlaine is busy.";
}

juce::String communicationError (int result)
{
    return "Communication Error (" + juce::String::formatted ("%04d", result) + ")";
}

namespace
{
const char* const kManagerPatternOld =
    "The pattern data of Morlaine Manager is old. Please upgrade Morlaine Manager.";
const char* const kDevicePatternOld =
    "The pattern data of Morlaine is old. Please upgrade the firmware of Morlaine.";
} // namespace

Outcome renderFailure (int result)
{
    switch (result)
    {
    case 2002: // the render did not end
    case 2003: // nothing recorded, or the file could not be written
        return {"Failed to convert pattern into MIDI file (" +
                    juce::String::formatted ("%04d", result) + ")",
                4, false};
    case 2007:
        return {kManagerPatternOld, 3, false};
    case 2006:
        return {kDevicePatternOld, 2, false};
    default:
        return {communicationError (result), 1, true};
    }
}

Outcome sendQueryFailure (int result)
{
    switch (result)
    {
    case 2007:
        return {kManagerPatternOld, 3, false};
    case 2006:
        return {kDevicePatternOld, 2, false};
    default:
        return {communicationError (result), 4, true};
    }
}

Outcome unreadableFile()
{
    return {"Failed to convert MIDI file into pattern.", 1, false};
}

Outcome transferFailure (int result)
{
    return {communicationError (result), 5, false};
}
} // namespace pattern_rules
