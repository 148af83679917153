// The one JSON reader for text from outside the application: config.json, service replies, the
// lines of the usage logs.
//
// The framework's own parser recurses once per nesting level without a limit, so a file of a few
// ten thousand '[' overflows the stack, and it asserts on an object member with an empty name.
// This reader is a bounded recursive-descent parser of standard JSON (RFC 8259) into the
// framework's var tree: objects become DynamicObjects, arrays Array<var>, integers that fit int
// become int, larger ones int64, other numbers double (a number too close to zero for a double
// is zero, as standard readers give; one too large for it is refused), null a void var. It
// refuses text nested deeper than a small limit (checked before anything is built), skips members
// whose name is empty, keeps the last value of a member named twice (in the first one's place,
// whatever the two values are), accepts one trailing comma in an array
// or object (hand-edited config.json files have them, and the framework's parser took them), and
// refuses anything else that is not JSON (single quotes, a NUL, a bad escape, half of a surrogate
// pair as an escape - it names no character, and standard readers refuse it too -, a number
// without its digits, a byte order mark, text after the value).
//
// Stateless; any thread. Nothing throws; bad input gives a failed Result with a short reason
// (never the input's content) and a void var.
#pragma once

#include <juce_core/juce_core.h>

namespace infra
{
class JsonTools
{
public:
    // Deepest nesting of arrays and objects accepted ("[[1]]" is 2).
    static constexpr int kMaxDepth = 64;

    // Parses one JSON value (any type at the top) from the text.
    static juce::Result parse (const juce::String& text, juce::var& result);

    // The same from bytes that must be UTF-8: other bytes fail before parsing.
    static juce::Result parseUtf8 (const void* data, size_t numBytes, juce::var& result);

    // The value, or a void var when the text does not parse.
    static juce::var parse (const juce::String& text);

    // The nesting depth of the text's arrays and objects, counted without parsing (brackets inside
    // strings are not counted); stops counting once past limit and returns limit + 1.
    static int nestingDepth (const juce::String& text, int limit = kMaxDepth);
};
} // namespace infra
