#include "usagelog/JsonLineWriter.h"

namespace
{
constexpr juce::juce_wchar kReplacement = 0xfffd;

// A Unicode scalar value: what a standard reader can read back from a \u escape.
bool isCharacter (juce::juce_wchar c)
{
    return (c < 0xd800 || c > 0xdfff) && c <= 0x10ffff;
}
} // namespace

void JsonLineWriter::writeString (juce::OutputStream& out, const juce::String& text)
{
    auto writeEscaped = [&out] (unsigned int value)
    { out << "\\u" << juce::String::toHexString ((int)value).paddedLeft ('0', 4); };

    out << '"';
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        auto c = t.getAndAdvance();
        if (!isCharacter (c))
            c = kReplacement;

        switch (c)
        {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\b':
            out << "\\b";
            break;
        case '\f':
            out << "\\f";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\n':
            out << "\\n";
            break;
        default:
            if (c >= 32 && c < 127)
            {
                out << (char)c;
            }
            else if (c > 0xffff)
            {
                const auto v = (unsigned int)c - 0x10000u;
                writeEscaped (0xd800u + (v >> 10));
                writeEscaped (0xdc00u + (v & 0x3ffu));
            }
            else
            {
                writeEscaped ((unsigned int)c);
            }
            break;
        }
    }
    out << '"';
}

juce::String JsonLineWriter::write (juce::DynamicObject& object)
{
    juce::MemoryOutputStream out;
    out << '{';
    const auto& props = object.getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        if (i > 0)
            out << ", ";
        writeString (out, props.getName (i).toString());
        out << ": ";
        const auto& value = props.getValueAt (i);
        if (value.isString())
            writeString (out, value.toString());
        else
            out << juce::String ((juce::int64)value);
    }
    out << '}';
    return out.toString();
}

juce::String JsonLineWriter::asWritten (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        result += juce::String::charToString (isCharacter (c) ? c : kReplacement);
    }
    return result;
}
