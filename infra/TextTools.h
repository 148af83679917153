// Small text helpers shared by the layers: bounded printf-style formatting into a juce::String,
// lossless-or-marked conversion of outside bytes to text, and hexadecimal dumps.
//
// Stateless; any thread. Nothing throws; bad input gives marked text ('?' for bytes that are not
// UTF-8), never a crash.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdarg>
#include <string>

#if defined(__GNUC__) || defined(__clang__)
#define TEXTTOOLS_PRINTF_FORMAT(formatIndex, firstArg)                                             \
    __attribute__ ((format (printf, formatIndex, firstArg)))
#else
#define TEXTTOOLS_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace infra
{
class TextTools
{
public:
    // printf-style formatting into a buffer of maxBytes (terminator included); longer output is cut
    // at a character boundary. Outside text belongs in the arguments, never in the format.
    static juce::String formatted (const char* format, ...) TEXTTOOLS_PRINTF_FORMAT (1, 2);
    static juce::String vformatted (size_t maxBytes, const char* format, va_list args)
        TEXTTOOLS_PRINTF_FORMAT (2, 0);

    // Bytes that should be UTF-8 as a juce::String: every byte that is not part of a valid UTF-8
    // sequence becomes '?'. With dropIncompleteTail, an incomplete sequence at the very end (left
    // by cutting a longer text) is dropped instead of marked.
    static juce::String fromUtf8Lossy (const char* bytes, size_t numBytes,
                                       bool dropIncompleteTail = false);

    // True when the bytes are well-formed UTF-8 throughout: no overlong form, no surrogate, nothing
    // above U+10FFFF, no sequence cut short. A NUL byte counts as a character.
    static bool isValidUtf8 (const char* bytes, size_t numBytes);

    // The same, except that the three-byte forms of the surrogates U+D800..U+DFFF are taken too
    // (ED A0 80 ... ED BF BF). The framework's strings hold them: its decoder reads such bytes (a
    // file name on Linux may have them) as the surrogate, and its encoder writes the surrogate
    // back as the same three bytes. Everything else isValidUtf8 refuses stays refused.
    static bool isUtf8WithSurrogates (const char* bytes, size_t numBytes);
    static bool isUtf8WithSurrogates (const juce::String& text);

    // Length of the longest prefix of bytes that does not end inside a UTF-8 sequence.
    static size_t utf8SafeCutLength (const char* bytes, size_t numBytes);

    // Upper-case hexadecimal with a separator between bytes ("" for none): "0A 1B".
    static juce::String toHex (const void* data, size_t numBytes, juce::StringRef separator = " ");
    static juce::String toHex (const juce::MemoryBlock& block, juce::StringRef separator = " ");

    // A result number as a four-digit text ("%04d"), as used in user-visible error messages.
    static juce::String fourDigits (int value);
};
} // namespace infra
