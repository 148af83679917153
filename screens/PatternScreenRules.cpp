#include "screens/PatternScreenRules.h"

#include <filesystem>
#include <system_error>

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
eDropVerdict judgeDroppedPath (const juce::String& path, const juce::File& tempFolder)
{
    // juce::File takes absolute paths only; a drop never carries anything else, but a wrong one
    // must not reach it.
    if (!juce::File::isAbsolutePath (path))
        return eDropVerdict::kNotAbsolute;

    const juce::File file (path);

    std::error_code error;
    if (!std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error))
        return eDropVerdict::kNotARegularFile;

    // getFileExtension() is empty for a name without a dot, so a file called "mid" is no MIDI
    // file.
    if (!file.getFileExtension().equalsIgnoreCase (".mid"))
        return eDropVerdict::kNotMidi;

    // The rendered files lie in folders of their own below the temporary folder; giving one back
    // would only send the instrument its own pattern again.
    const auto temp = tempFolder.getFullPathName().toLowerCase();
    if (temp.isNotEmpty())
    {
        const auto holder = file.getParentDirectory().getFullPathName().toLowerCase();
        const auto prefix = temp.endsWithChar (juce::File::getSeparatorChar())
                                ? temp
                                : temp + juce::File::getSeparatorChar();
        if (holder.startsWith (prefix))
            return eDropVerdict::kRendered;
    }

    return eDropVerdict::kAccepted;
}

//==============================================================================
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
