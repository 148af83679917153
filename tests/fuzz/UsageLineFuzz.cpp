// The usage log's line writer against its readers: the bytes make an object of texts (any code
// point up to 0x1FFFFF, surrogates and values above U+10FFFF included, as the framework's strings
// can hold them) and 64-bit integers. Every line written is printable ASCII that the application's
// JSON reader and a standard one (nlohmann's, as the log service reads it) both read back to the
// same members in the same order: integers as given, texts as given with each code point that is
// no character as U+FFFD, and exactly as given when they hold only characters.
#include "FuzzSupport.h"

#include "infra/JsonTools.h"
#include "usagelog/JsonLineWriter.h"

#include <nlohmann/json.hpp>

#include <vector>

using infra::JsonTools;
using namespace morlaine::fuzz;

namespace
{
class Bytes
{
public:
    Bytes (const std::uint8_t* data, size_t size) : m_data (data), m_size (size) {}
    bool done() const { return m_pos >= m_size; }
    std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    juce::String text()
    {
        std::vector<juce::juce_wchar> chars;
        const int length = next() % 24;
        for (int i = 0; i < length; ++i)
        {
            const auto a = next(), b = next(), c = next();
            juce::juce_wchar ch = 0;
            switch (a >> 6)
            {
            case 0:
                ch = b & 0x7f;
                break;
            case 1:
                ch = (juce::juce_wchar) ((b << 8) | c);
                break;
            case 2:
                ch = (juce::juce_wchar) (((a & 0x1f) << 16) | (b << 8) | c);
                break;
            default:
                ch = (juce::juce_wchar) (0xd800 + (((b << 8) | c) & 0x7ff));
                break;
            }
            chars.push_back (ch == 0 ? 1 : ch);
        }
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data()));
    }

    juce::int64 integer()
    {
        juce::uint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | next();
        return (juce::int64)v;
    }

private:
    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

bool onlyCharacters (const juce::String& text)
{
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    Bytes bytes (data, size);

    juce::DynamicObject object;
    juce::StringArray names, texts; // as written
    juce::Array<juce::var> values;
    while (!bytes.done() && object.getProperties().size() < 16)
    {
        const auto kind = bytes.next();
        auto name = bytes.text();
        if (name.isEmpty())
            name = "k";
        // Names that differ only in code points that are no character are written alike: the
        // writer's own names are plain ASCII, so the target keeps them apart.
        if (names.contains (JsonLineWriter::asWritten (name)) ||
            object.hasProperty (juce::Identifier (name)))
            continue;
        names.add (JsonLineWriter::asWritten (name));
        const juce::var value = (kind & 1) ? juce::var (bytes.text()) : juce::var (bytes.integer());
        object.setProperty (juce::Identifier (name), value);
        values.add (value);
    }

    const auto line = JsonLineWriter::write (object);
    require (isPrintableAscii (line), "a line that is not printable ASCII");

    juce::var parsed;
    const auto result = JsonTools::parse (line, parsed);
    require (result.wasOk(),
             "the reader refuses a written line (" + result.getErrorMessage() + ")");
    auto* read = parsed.getDynamicObject();
    require (read != nullptr && !parsed.isArray(), "a line that is not an object");
    require (read->getProperties().size() == values.size(), "members lost or added");

    const auto standard = nlohmann::json::parse (line.toStdString(), nullptr, false);
    require (standard.is_object() && standard.size() == (size_t)values.size(),
             "the standard reader refuses a written line");

    for (int i = 0; i < values.size(); ++i)
    {
        require (read->getProperties().getName (i).toString() == names[i],
                 "a name read back differs");
        const auto& value = values.getReference (i);
        const auto& back = read->getProperties().getValueAt (i);
        const auto found = standard.find (names[i].toStdString());
        require (found != standard.end(), "the standard reader lost a member");
        const auto& theirs = *found;
        if (value.isString())
        {
            const auto expected = JsonLineWriter::asWritten (value.toString());
            require (onlyCharacters (value.toString()) == (expected == value.toString()),
                     "a text of characters only is not written as it is");
            require (back.isString() && back.toString() == expected, "a text read back differs");
            require (theirs.is_string() && theirs.get<std::string>() == expected.toStdString(),
                     "the standard reader reads a text differently");
        }
        else
        {
            require ((back.isInt() || back.isInt64()) && (juce::int64)back == (juce::int64)value,
                     "an integer read back differs");
            require (theirs.is_number_integer() && theirs.get<std::int64_t>() == (juce::int64)value,
                     "the standard reader reads an integer differently");
        }
    }
    return 0;
}
