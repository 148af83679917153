// The bounded JSON reader: the bytes are a JSON text. What it accepts must write back to a
// standard JSON text that it reads again to the same value; nothing it accepts is nested deeper
// than its limit.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"

#include <cstdio>
#include <vector>

using infra::JsonTools;
using namespace morlaine::fuzz;

namespace
{
// Standard JSON of a parsed value (the framework's own writer uses escapes such as \a that JSON
// does not have). Doubles keep all their digits, so writing, reading and writing again must give
// the same text.
void write (juce::MemoryOutputStream& out, const juce::var& v)
{
    if (auto* array = v.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ',';
            write (out, array->getReference (i));
        }
        out << ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        out << '{';
        bool first = true;
        for (auto& member : object->getProperties())
        {
            if (!first)
                out << ',';
            first = false;
            write (out, member.name.toString());
            out << ':';
            write (out, member.value);
        }
        out << '}';
    }
    else if (v.isString())
    {
        out << '"';
        for (const auto* p = v.toString().toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char)*p;
            if (c == '"' || c == '\\')
                out << '\\' << (char)c;
            else if (c < 0x20)
                out << "\\u00" << juce::String::toHexString ((int)c).paddedLeft ('0', 2);
            else
                out.writeByte ((char)c);
        }
        out << '"';
    }
    else if (v.isBool())
        out << ((bool)v ? "true" : "false");
    else if (v.isDouble())
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.17g", (double)v);
        juce::String number (text);
        if (!number.containsAnyOf (".eE"))
            number << ".0";
        out << number;
    }
    else if (v.isInt() || v.isInt64())
        out << juce::String ((juce::int64)v);
    else
        out << "null";
}

juce::String toJson (const juce::var& v)
{
    juce::MemoryOutputStream out;
    write (out, v);
    return out.toString();
}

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
    const auto text = toJson (value);
    juce::var again;
    require (JsonTools::parse (text, again).wasOk(), "the written form does not read back");
    require (toJson (again) == text, "the written form reads as another value");
    return 0;
}
