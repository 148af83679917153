// The PATTERN screen's verdict on a dropped path: the bytes are the path as a drop carries it,
// taken as it is when it starts with '/', else below a small fixed tree of files, folders and
// links (a render folder below the temporary folder, links into it, a link loop, a dangling
// link, a folder and a pipe named .mid, ...). Nothing may assert, and the verdict and the file
// handed on must be those of the file the system opens for that path: the verdict is compared
// with one worked out independently over std::filesystem, an accepted file is the canonical path
// of the dropped one, a real regular .mid file outside the render folders, and judging the
// handed-on file again gives the same verdict and file.
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "screens/PatternScreenRules.h"

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace morlaine::fuzz;
using pattern_rules::eDropVerdict;
namespace fs = std::filesystem;

namespace
{
struct Tree
{
    juce::File root, temp;
};

const Tree& tree()
{
    static const Tree t = []
    {
        Tree made;
        made.root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                        .getChildFile ("drop-tree");
        made.temp = made.root.getChildFile ("Temp");
        const auto& root = made.root;
        auto file = [&] (const char* relative)
        {
            auto f = root.getChildFile (relative);
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("MThd");
        };
        auto link = [&] (const char* name, const char* target)
        { (void)::symlink (target, root.getChildFile (name).getFullPathName().toRawUTF8()); };
        file ("Temp/ab12/TRK03_PTN11_20240105_142233.mid");
        file ("Temp/own.mid");
        file ("music/song.mid");
        file ("music/Song.MID");
        file ("music/notes.txt");
        file ("ab12/TRK03_PTN11_20240105_142233.mid");
        root.getChildFile ("music/dir.mid").createDirectory();
        (void)::mkfifo (root.getChildFile ("music/pipe.mid").getFullPathName().toRawUTF8(), 0600);
        link ("r", "Temp/ab12");
        link ("m", "music");
        link ("l.mid", "music/song.mid");
        link ("rend.mid", "Temp/ab12/TRK03_PTN11_20240105_142233.mid");
        link ("fake.mid", "music/notes.txt");
        link ("loop.mid", "loop.mid");
        link ("gone.mid", "nothing.mid");
        link ("up", "..");
        link ("tl", "Temp");
        link ("TEMP", "Temp");
        return made;
    }();
    return t;
}

bool startsWithIgnoringCase (const std::string& text, const std::string& prefix)
{
    return juce::String (text).toLowerCase().startsWith (juce::String (prefix).toLowerCase());
}

// The verdict worked out over std::filesystem.
eDropVerdict expectedVerdict (const std::string& path, fs::path& real)
{
    if (path.empty() || path[0] != '/')
        return eDropVerdict::kNotAbsolute;
    std::error_code error;
    real = fs::canonical (fs::path (path), error);
    if (error || !fs::is_regular_file (real, error) || error)
        return eDropVerdict::kNotARegularFile;
    // The text after the last '.' of the name is "mid" in any letter case.
    const auto name = real.filename().string();
    const auto dot = name.rfind ('.');
    if (dot == std::string::npos || !juce::String (name.substr (dot + 1)).equalsIgnoreCase ("mid"))
        return eDropVerdict::kNotMidi;
    const auto temp = fs::canonical (fs::path (tree().temp.getFullPathName().toStdString()));
    if (startsWithIgnoringCase (real.parent_path().string(), temp.string() + "/"))
        return eDropVerdict::kRendered;
    return eDropVerdict::kAccepted;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size > 8192)
        return 0;
    const auto& t = tree();
    auto text = infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (data), size);
    const auto path = text.startsWithChar ('/') ? text : t.root.getFullPathName() + "/" + text;

    const auto dropped = pattern_rules::resolveDroppedPath (path, t.temp);
    require (pattern_rules::judgeDroppedPath (path, t.temp) == dropped.verdict,
             "the verdict alone differs");
    require ((dropped.verdict == eDropVerdict::kAccepted) == (dropped.file != juce::File()),
             "a file handed on without acceptance, or none with it");

    const auto bytes = path.toStdString();
    if (bytes.size() < PATH_MAX)
    {
        fs::path real;
        const auto expected = expectedVerdict (bytes, real);
        require (dropped.verdict == expected, "verdict " + juce::String ((int)dropped.verdict) +
                                                  ", expected " + juce::String ((int)expected) +
                                                  " for " + path);
        if (expected == eDropVerdict::kAccepted)
            require (dropped.file.getFullPathName().toStdString() == real.string(),
                     "the file handed on is not the file the path opens: " + path);
    }

    if (dropped.verdict == eDropVerdict::kAccepted)
    {
        const auto again =
            pattern_rules::resolveDroppedPath (dropped.file.getFullPathName(), t.temp);
        require (again.verdict == eDropVerdict::kAccepted && again.file == dropped.file,
                 "the handed-on file is judged differently");
        struct stat info;
        require (::lstat (dropped.file.getFullPathName().toRawUTF8(), &info) == 0 &&
                     S_ISREG (info.st_mode),
                 "the handed-on file is not itself a regular file");
    }
    return 0;
}
