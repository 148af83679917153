#include "infra/JsonTools.h"

#include "infra/TextTools.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace infra
{
namespace
{
bool isJsonSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out.push_back ((char)c);
    else if (c < 0x800)
    {
        out.push_back ((char)(0xC0 | (c >> 6)));
        out.push_back ((char)(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back ((char)(0xE0 | (c >> 12)));
        out.push_back ((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back ((char)(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back ((char)(0xF0 | (c >> 18)));
        out.push_back ((char)(0x80 | ((c >> 12) & 0x3F)));
        out.push_back ((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back ((char)(0x80 | (c & 0x3F)));
    }
}

// Recursive descent over UTF-8 bytes; the depth is bounded, so the recursion is too.
class Parser
{
public:
    Parser (const char* data, size_t size) : m_p (data), m_end (data + size) {}

    juce::Result parseDocument (juce::var& result)
    {
        juce::var value;
        if (!parseValue (value, 0))
            return juce::Result::fail (m_error);
        skipSpace();
        if (m_p != m_end)
            return juce::Result::fail ("text after the value");
        result = std::move (value);
        return juce::Result::ok();
    }

private:
    bool fail (const char* reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
        return false;
    }

    void skipSpace()
    {
        while (m_p != m_end && isJsonSpace (*m_p))
            ++m_p;
    }

    bool match (const char* word)
    {
        const auto length = std::strlen (word);
        if ((size_t)(m_end - m_p) < length || std::memcmp (m_p, word, length) != 0)
            return false;
        m_p += length;
        return true;
    }

    bool parseValue (juce::var& out, int depth)
    {
        skipSpace();
        if (m_p == m_end)
            return fail ("value missing");

        switch (*m_p)
        {
        case '{':
            return parseObject (out, depth + 1);
        case '[':
            return parseArray (out, depth + 1);
        case '"':
        {
            std::string text;
            if (!parseString (text))
                return false;
            out = juce::String::fromUTF8 (text.data(), (int)text.size());
            return true;
        }
        case 't':
            if (!match ("true"))
                return fail ("syntax error");
            out = true;
            return true;
        case 'f':
            if (!match ("false"))
                return fail ("syntax error");
            out = false;
            return true;
        case 'n':
            if (!match ("null"))
                return fail ("syntax error");
            out = juce::var();
            return true;
        default:
            return parseNumber (out);
        }
    }

    bool parseObject (juce::var& out, int depth)
    {
        if (depth > JsonTools::kMaxDepth)
            return fail ("nested too deeply");
        ++m_p; // '{'

        auto* object = new juce::DynamicObject();
        juce::var result (object);

        skipSpace();
        if (m_p != m_end && *m_p == '}')
        {
            ++m_p;
            out = std::move (result);
            return true;
        }

        for (;;)
        {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return fail ("expected a member name");
            std::string name;
            if (!parseString (name))
                return false;

            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return fail ("expected ':'");
            ++m_p;

            juce::var value;
            if (!parseValue (value, depth))
                return false;

            // A member without a name cannot be an identifier: it is skipped. A repeated name
            // takes the later value in the first one's place; the framework's setter would keep
            // the earlier value whenever it takes the two as equal (1e-20 and 0.0, 1 and "1").
            if (!name.empty())
            {
                const juce::Identifier id (juce::String::fromUTF8 (name.data(), (int)name.size()));
                if (auto* existing = object->getProperties().getVarPointer (id))
                    *existing = std::move (value);
                else
                    object->setProperty (id, std::move (value));
            }

            skipSpace();
            if (m_p == m_end)
                return fail ("object not closed");
            if (*m_p == ',')
            {
                ++m_p;
                skipSpace();
                if (m_p != m_end && *m_p == '}') // a trailing comma, as hand-edited files have
                {
                    ++m_p;
                    out = std::move (result);
                    return true;
                }
                continue;
            }
            if (*m_p == '}')
            {
                ++m_p;
                out = std::move (result);
                return true;
            }
            return fail ("expected ',' or '}'");
        }
    }

    bool parseArray (juce::var& out, int depth)
    {
        if (depth > JsonTools::kMaxDepth)
            return fail ("nested too deeply");
        ++m_p; // '['

        juce::Array<juce::var> items;
        skipSpace();
        if (m_p != m_end && *m_p == ']')
        {
            ++m_p;
            out = std::move (items);
            return true;
        }

        for (;;)
        {
            juce::var value;
            if (!parseValue (value, depth))
                return false;
            items.add (std::move (value));

            skipSpace();
            if (m_p == m_end)
                return fail ("array not closed");
            if (*m_p == ',')
            {
                ++m_p;
                skipSpace();
                if (m_p != m_end && *m_p == ']') // a trailing comma
                {
                    ++m_p;
                    out = std::move (items);
                    return true;
                }
                continue;
            }
            if (*m_p == ']')
            {
                ++m_p;
                out = std::move (items);
                return true;
            }
            return fail ("expected ',' or ']'");
        }
    }

    bool readHex4 (juce::uint32& value)
    {
        if (m_end - m_p < 4)
            return fail ("bad escape");
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit =
                juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)*m_p++);
            if (digit < 0)
                return fail ("bad escape");
            value = (value << 4) | (juce::uint32)digit;
        }
        return true;
    }

    bool parseString (std::string& out)
    {
        ++m_p; // '"'
        for (;;)
        {
            if (m_p == m_end)
                return fail ("text not closed");
            const auto c = (unsigned char)*m_p++;
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail ("control character in a text");
            if (c != '\\')
            {
                out.push_back ((char)c);
                continue;
            }

            if (m_p == m_end)
                return fail ("text not closed");
            switch (*m_p++)
            {
            case '"':
                out.push_back ('"');
                break;
            case '\\':
                out.push_back ('\\');
                break;
            case '/':
                out.push_back ('/');
                break;
            case 'b':
                out.push_back ('\b');
                break;
            case 'f':
                out.push_back ('\f');
                break;
            case 'n':
                out.push_back ('\n');
                break;
            case 'r':
                out.push_back ('\r');
                break;
            case 't':
                out.push_back ('\t');
                break;
            case 'u':
            {
                juce::uint32 code = 0;
                if (!readHex4 (code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF)
                {
                    juce::uint32 low = 0;
                    if (!match ("\\u") || !readHex4 (low) || low < 0xDC00 || low > 0xDFFF)
                        return fail ("bad escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (code >= 0xDC00 && code <= 0xDFFF)
                    return fail ("bad escape");
                if (code == 0)
                    return fail ("NUL in a text"); // the framework's strings end at a NUL
                appendUtf8 (out, code);
                break;
            }
            default:
                return fail ("bad escape");
            }
        }
    }

    bool parseNumber (juce::var& out)
    {
        const char* start = m_p;
        const char* p = m_p;
        auto digitAt = [this] (const char* q) { return q != m_end && *q >= '0' && *q <= '9'; };

        if (p != m_end && *p == '-')
            ++p;
        if (!digitAt (p))
            return fail ("syntax error");
        if (*p == '0')
            ++p;
        else
            while (digitAt (p))
                ++p;

        bool integral = true;
        if (p != m_end && *p == '.')
        {
            integral = false;
            ++p;
            if (!digitAt (p))
                return fail ("syntax error in a number");
            while (digitAt (p))
                ++p;
        }
        if (p != m_end && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!digitAt (p))
                return fail ("syntax error in a number");
            while (digitAt (p))
                ++p;
        }
        m_p = p;

        if (integral)
        {
            juce::int64 value = 0;
            const auto [end, error] = std::from_chars (start, p, value);
            if (error == std::errc() && end == p)
            {
                if (value >= std::numeric_limits<int>::min() &&
                    value <= std::numeric_limits<int>::max())
                    out = (int)value;
                else
                    out = value;
                return true;
            }
            // Too large for 64 bits: read as a double below.
        }

        double value = 0.0;
        const auto [end, error] = std::from_chars (start, p, value);
        if (error == std::errc::result_out_of_range && end == p && isBelowOne (start, p))
        {
            // Closer to zero than the smallest double: zero, with its sign, as standard readers
            // give.
            out = *start == '-' ? -0.0 : 0.0;
            return true;
        }
        if (error == std::errc::result_out_of_range)
            return fail ("number out of range"); // no infinity: it has no JSON form
        if (end != p || error != std::errc())
            return fail ("syntax error in a number");
        out = value;
        return true;
    }

    // For a number already checked against the grammar: whether its first significant digit
    // stands after the decimal point once the exponent is applied, that is whether its magnitude
    // is below 1. A number out of range is either beyond the largest double or below half the
    // smallest, so this tells the two apart. A number without a significant digit is zero.
    static bool isBelowOne (const char* p, const char* end)
    {
        if (*p == '-')
            ++p;

        // The power of ten of the first significant digit, before the exponent.
        juce::int64 power = 0;
        bool found = false;
        juce::int64 integerDigits = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p, ++integerDigits)
            if (!found && *p != '0')
            {
                found = true;
                power = -integerDigits; // corrected by the number of integer digits below
            }
        if (found)
            power += integerDigits - 1;

        if (p != end && *p == '.')
            for (juce::int64 k = 1; ++p != end && *p >= '0' && *p <= '9'; ++k)
                if (!found && *p != '0')
                {
                    found = true;
                    power = -k;
                }
        if (!found)
            return true;

        juce::int64 exponent = 0;
        bool negative = false;
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                negative = *p++ == '-';
            for (; p != end && *p >= '0' && *p <= '9'; ++p)
                exponent = std::min<juce::int64> (exponent * 10 + (*p - '0'), 1000000000000LL);
        }
        return power + (negative ? -exponent : exponent) < 0;
    }

    const char* m_p;
    const char* m_end;
    juce::String m_error;
};
} // namespace

int JsonTools::nestingDepth (const juce::String& text, int limit)
{
    const auto* p = text.toRawUTF8();
    int depth = 0, deepest = 0;
    bool inString = false;

    for (; *p != 0; ++p)
    {
        const char c = *p;
        if (inString)
        {
            if (c == '\\' && p[1] != 0)
                ++p;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > deepest)
            {
                deepest = depth;
                if (deepest > limit)
                    return limit + 1;
            }
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

juce::Result JsonTools::parse (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (nestingDepth (text) > kMaxDepth)
        return juce::Result::fail ("nested deeper than " + juce::String (kMaxDepth) + " levels");

    Parser parser (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return parser.parseDocument (result);
}

juce::Result JsonTools::parseUtf8 (const void* data, size_t numBytes, juce::var& result)
{
    result = juce::var();
    const auto* bytes = static_cast<const char*> (data);
    if (numBytes > 0x7ffffff0u || !TextTools::isValidUtf8 (bytes, numBytes) ||
        (numBytes > 0 && std::memchr (bytes, 0, numBytes) != nullptr))
        return juce::Result::fail ("not UTF-8 text");
    return parse (juce::String::fromUTF8 (bytes, (int)numBytes), result);
}

juce::var JsonTools::parse (const juce::String& text)
{
    juce::var result;
    return parse (text, result).wasOk() ? result : juce::var();
}
} // namespace infra
