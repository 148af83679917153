// The file an import lands in: the bytes are the item name as the instrument reports it (any
// bytes) and the id. The file is always directly inside the data folder, with the import's
// extension, and the file-name form of the name is never a path.
#include "FuzzSupport.h"

#include "infra/TextTools.h"
#include "library/ItemFileName.h"

using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size < 1)
        return 0;
    const int id = data[0] == 0xff ? -1 : data[0];
    const auto itemName =
        infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (data + 1), size - 1);
    const auto fallback =
        library::fallbackItemFileName ((data[0] & 1) ? "project" : "chordset", id);

    const auto safe = library::sanitiseItemFileName (itemName, fallback);
    require (safe.isNotEmpty() && safe != "." && safe != "..", "empty or dot name");
    require (!safe.containsAnyOf ("/\\") && !safe.containsChar (0), "a separator in the name");
    require (safe.getNumBytesAsUTF8() <= 32 || safe == fallback, "longer than 32 bytes");

    const auto dataFolder = scratch().getChildFile ("data");
    const juce::String extension = (data[0] & 1) ? ".prj" : ".chs";
    const auto when = juce::Time (2025, 2, 3, 14, 5, 9);
    const auto target =
        library::importFileInFolder (dataFolder, itemName, fallback, extension, when);
    if (target == juce::File())
        return 0;
    require (target.getParentDirectory() == dataFolder, "not directly inside the data folder");
    require (target.getFileName().endsWith ("_20250303_140509" + extension),
             "not the time stamp and the extension");

    // A relative or root data folder gives no file or one directly inside it.
    const auto other =
        library::importFileInFolder (juce::File ("/"), itemName, fallback, extension, when);
    require (other == juce::File() || other.getParentDirectory() == juce::File ("/"),
             "outside the root");
    return 0;
}
