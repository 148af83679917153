// The bounded JSON reader: the bytes are a JSON text. It must read every text that a well-kept
// standard reader (nlohmann's) reads, to the same value, and refuse every text that one refuses,
// except where the reader says it differs: it takes one trailing comma in an array or object,
// skips members whose name is empty, refuses a NUL in a text and a byte order mark, and refuses
// whatever is nested deeper than its limit. What it accepts must also write back to a standard
// JSON text that it reads again to the same value.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "infra/TextTools.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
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

//==============================================================================
// The standard reader's view.
using Json = nlohmann::json;

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text without the trailing commas that the reader takes: a comma outside a text that follows
// the end of a value and comes before a closing bracket.
std::string withoutTrailingCommas (const std::string& text)
{
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            out.push_back (c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back (text[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == ',')
        {
            size_t before = out.size();
            while (before > 0 && isSpace (out[before - 1]))
                --before;
            size_t after = i + 1;
            while (after < text.size() && isSpace (text[after]))
                ++after;
            const bool endsValue =
                before > 0 &&
                std::string ("\"]}0123456789el").find (out[before - 1]) != std::string::npos;
            if (endsValue && after < text.size() && (text[after] == ']' || text[after] == '}'))
                continue;
        }
        out.push_back (c);
    }
    return out;
}

// The reader's value and the standard reader's are the same: numbers by value (an integer too
// large for 64 bits is a double to both), texts by their bytes, objects by their members (those
// with an empty name are skipped by the reader).
bool same (const juce::var& ours, const Json& theirs)
{
    switch (theirs.type())
    {
    case Json::value_t::null:
        return ours.isVoid();
    case Json::value_t::boolean:
        return ours.isBool() && (bool)ours == theirs.get<bool>();
    case Json::value_t::number_integer:
        return (ours.isInt() || ours.isInt64()) && (juce::int64)ours == theirs.get<std::int64_t>();
    case Json::value_t::number_unsigned:
    {
        const auto u = theirs.get<std::uint64_t>();
        if (ours.isInt() || ours.isInt64())
            return (juce::int64)ours >= 0 && (std::uint64_t) (juce::int64)ours == u;
        return ours.isDouble() && u > (std::uint64_t)std::numeric_limits<std::int64_t>::max() &&
               (double)ours == (double)u;
    }
    case Json::value_t::number_float:
    {
        const auto d = theirs.get<double>();
        return ours.isDouble() && (double)ours == d &&
               std::signbit ((double)ours) == std::signbit (d);
    }
    case Json::value_t::string:
        return ours.isString() &&
               ours.toString().toStdString() == theirs.get_ref<const std::string&>();
    case Json::value_t::array:
    {
        const auto* array = ours.getArray();
        if (array == nullptr || (size_t)array->size() != theirs.size())
            return false;
        for (size_t i = 0; i < theirs.size(); ++i)
            if (!same (array->getReference ((int)i), theirs[i]))
                return false;
        return true;
    }
    case Json::value_t::object:
    {
        auto* object = ours.isArray() ? nullptr : ours.getDynamicObject();
        if (object == nullptr)
            return false;
        int named = 0;
        for (const auto& [key, item] : theirs.items())
        {
            if (key.empty())
                continue;
            ++named;
            const juce::Identifier id (juce::String::fromUTF8 (key.data(), (int)key.size()));
            if (!object->hasProperty (id) || !same (object->getProperty (id), item))
                return false;
        }
        return named == object->getProperties().size();
    }
    default:
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    const std::vector<std::uint8_t> bytes (data, data + size);
    juce::var value;
    const auto result = JsonTools::parseUtf8 (bytes.data(), bytes.size(), value);

    // A NUL byte is no JSON (the standard reader takes it for the end of the text), and text
    // deeper than the limit is refused whatever else it is (the standard reader would take it).
    const std::string text (bytes.begin(), bytes.end());
    const bool utf8 = infra::TextTools::isValidUtf8 (text.data(), text.size());
    if (text.find ('\0') != std::string::npos ||
        (utf8 && JsonTools::nestingDepth (juce::String::fromUTF8 (text.data(), (int)text.size())) >
                     JsonTools::kMaxDepth))
    {
        require (result.failed(), "a text with a NUL or nested deeper than the limit was read");
        return 0;
    }

    const bool hasBom = text.rfind ("\xEF\xBB\xBF", 0) == 0;
    const auto standard = Json::parse (withoutTrailingCommas (text), nullptr, false);
    if (standard.is_discarded())
        require (result.failed(), "read a text that is not JSON");
    else if (result.failed())
        // A \u0000 anywhere is refused, also in a member that a later one of its name replaces.
        require (hasBom || (result.getErrorMessage() == "NUL in a text" &&
                            text.find ("\\u0000") != std::string::npos),
                 "refused standard JSON (" + result.getErrorMessage() + ")");
    else
        require (same (value, standard), "read a text to another value than the standard does");

    if (result.failed())
    {
        require (value.isVoid(), "a refused text left a value");
        return 0;
    }

    require (depthOf (value) <= JsonTools::kMaxDepth, "nested deeper than the limit");
    const auto written = toJson (value);
    juce::var again;
    require (JsonTools::parse (written, again).wasOk(), "the written form does not read back");
    require (toJson (again) == written, "the written form reads as another value");
    return 0;
}
