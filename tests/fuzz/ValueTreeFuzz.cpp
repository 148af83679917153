// The settings-file reader: the bytes are a value-tree file, with or without its header. A tree
// that is read must write back to bytes that read as the same tree, through this reader and
// through the framework's own; the stream form must agree with the block form.
#include "FuzzSupport.h"

#include "infra/ValueTreeTools.h"

#include <vector>

using infra::ValueTreeTools;
using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    const std::vector<std::uint8_t> bytes (data, data + size); // exactly the input, no slack
    juce::String error;
    const auto tree = ValueTreeTools::fromData (bytes.data(), bytes.size(), &error);
    require (tree.isValid() != error.isNotEmpty(), "a reason exactly when the tree is invalid");

    const bool hasHeader = size >= 4 && std::memcmp (data, "vltr", 4) == 0;
    if (!hasHeader)
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        const auto streamed =
            size >= 4 ? ValueTreeTools::streamToValueTree (in) : juce::ValueTree();
        require (streamed.isValid() == (tree.isValid() && size >= 4), "stream and block disagree");
        if (streamed.isValid())
            require (ValueTreeTools::toData (streamed, false) ==
                         ValueTreeTools::toData (tree, false),
                     "stream and block trees differ");
    }

    if (!tree.isValid())
        return 0;

    const auto written = ValueTreeTools::toData (tree, false);
    // Compared as bytes: a NaN value is never equal to itself. Read back with the header, which
    // is unambiguous (a tree type may itself begin with the header's bytes).
    const auto again = ValueTreeTools::fromData (ValueTreeTools::toData (tree, true));
    require (again.isValid() && ValueTreeTools::toData (again, false) == written,
             "a read tree does not read back");
    const auto framework = juce::ValueTree::readFromData (written.getData(), written.getSize());
    require (ValueTreeTools::toData (framework, false) == written,
             "the framework reads the written tree differently");
    return 0;
}
