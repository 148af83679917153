// The bounded JSON reader: the bytes are a JSON text. What it accepts must write back (with the
// framework's writer) to a text that it reads again to the same value; nothing it accepts is
// nested deeper than its limit.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"

#include <vector>

using infra::JsonTools;
using namespace morlaine::fuzz;

namespace
{
int depthOf (const juce::var& v)
{
    int deepest = 0;
    if (auto* array = v.getArray())
        for (auto& item : *array)
            deepest = std::max (deepest, depthOf (item));
    else if (auto* object = v.getDynamicObject())
        for (auto& member : object->getProperties())
            deepest = std::max (deepest, depthOf (member.value));
    else
        return 0;
    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    const std::vector<std::uint8_t> bytes (data, data + size);
    juce::var value;
    const auto result = JsonTools::parseUtf8 (bytes.data(), bytes.size(), value);
    if (result.failed())
    {
        require (value.isVoid(), "a refused text left a value");
        return 0;
    }

    require (depthOf (value) <= JsonTools::kMaxDepth, "nested deeper than the limit");
    const auto text = juce::JSON::toString (value, true);
    juce::var again;
    require (JsonTools::parse (text, again).wasOk(), "the written form does not read back");
    require (juce::JSON::toString (again, true) == text, "the written form reads as another value");
    return 0;
}
