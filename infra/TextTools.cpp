#include "infra/TextTools.h"

#include <cstdio>
#include <vector>

namespace infra
{
namespace
{
// Length of the valid UTF-8 sequence starting at p (0 when it is not valid or incomplete). With
// withSurrogates, the three-byte forms of U+D800..U+DFFF count as valid.
size_t validSequenceLength (const unsigned char* p, size_t available, bool withSurrogates = false)
{
    const unsigned char b = p[0];

    if (b < 0x80)
        return 1;

    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;

    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF)
    {
        length = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED && !withSurrogates)
            hi = 0x9F;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        length = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    }
    else
        return 0;

    if (available < length)
        return 0;

    if (p[1] < lo || p[1] > hi)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;

    return length;
}
} // namespace

juce::String TextTools::formatted (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    auto result = vformatted (1024, format, args);
    va_end (args);
    return result;
}

juce::String TextTools::vformatted (size_t maxBytes, const char* format, va_list args)
{
    if (format == nullptr || maxBytes == 0)
        return {};

    std::vector<char> buffer (maxBytes, 0);
    va_list copy;
    // vsnprintf uses up the list it is given, so it works on a copy and the caller's list stays
    // usable.
    va_copy (copy, args);
    const int written = std::vsnprintf (buffer.data(), buffer.size(), format, copy);
    va_end (copy);

    if (written < 0)
        return {};

    // vsnprintf returns the length the full text would have had. With maxBytes 8 and a 12-byte
    // text, 7 bytes are kept, and fewer if the cut fell inside a character.
    const bool cut = (size_t)written >= maxBytes;
    const size_t length = cut ? maxBytes - 1 : (size_t)written;
    return fromUtf8Lossy (buffer.data(), length, cut);
}

size_t TextTools::utf8SafeCutLength (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr || numBytes == 0)
        return 0;

    // Walk back over at most three continuation bytes to the start of the last sequence.
    size_t start = numBytes;
    for (int i = 0; i < 4 && start > 0; ++i)
    {
        --start;
        const auto c = (unsigned char)bytes[start];
        if ((c & 0xC0) != 0x80)
            break;
    }

    const auto lead = (unsigned char)bytes[start];
    size_t expected = 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        expected = 3;
    else if (lead >= 0xF0)
        expected = 4;

    // For "ab" followed by 0xE2 0x82, start is 2 and a three-byte sequence is expected; only two
    // bytes are there, so the result is 2.
    return (numBytes - start < expected) ? start : numBytes;
}

namespace
{
bool isWellFormed (const char* bytes, size_t numBytes, bool withSurrogates)
{
    if (numBytes == 0)
        return true;
    if (bytes == nullptr)
        return false;

    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < numBytes;)
    {
        const auto length = validSequenceLength (p + i, numBytes - i, withSurrogates);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
} // namespace

bool TextTools::isValidUtf8 (const char* bytes, size_t numBytes)
{
    return isWellFormed (bytes, numBytes, false);
}

bool TextTools::isUtf8WithSurrogates (const char* bytes, size_t numBytes)
{
    return isWellFormed (bytes, numBytes, true);
}

bool TextTools::isUtf8WithSurrogates (const juce::String& text)
{
    return isUtf8WithSurrogates (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String TextTools::fromUtf8Lossy (const char* bytes, size_t numBytes, bool dropIncompleteTail)
{
    if (bytes == nullptr || numBytes == 0)
        return {};

    if (dropIncompleteTail)
        numBytes = utf8SafeCutLength (bytes, numBytes);

    std::string clean;
    clean.reserve (numBytes);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t i = 0; i < numBytes;)
    {
        // A zero byte ends the text, even when numBytes goes further.
        if (p[i] == 0)
            break;

        const auto length = validSequenceLength (p + i, numBytes - i);
        if (length == 0)
        {
            clean.push_back ('?');
            ++i;
            continue;
        }

        clean.append (bytes + i, length);
        i += length;
    }

    return juce::String (juce::CharPointer_UTF8 (clean.c_str()));
}

juce::String TextTools::toHex (const void* data, size_t numBytes, juce::StringRef separator)
{
    juce::String result;
    const auto* p = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes && p != nullptr; ++i)
    {
        if (i > 0)
            result << separator;
        // The padding keeps two digits for small bytes: 10 becomes "a", then "0a", then "0A".
        result << juce::String::toHexString ((int)p[i]).paddedLeft ('0', 2).toUpperCase();
    }

    return result;
}

juce::String TextTools::toHex (const juce::MemoryBlock& block, juce::StringRef separator)
{
    return toHex (block.getData(), block.getSize(), separator);
}

juce::String TextTools::fourDigits (int value)
{
    // The width is a minimum: 7 gives "0007", but 12345 keeps its five digits.
    return formatted ("%04d", value);
}
} // namespace infra
