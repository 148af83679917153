// The writer of the usage log's JSON lines: an object of texts and integers on one line, "{",
// members as "key": value separated by ", ", then "}" (the framework's one-line layout).
//
// The framework's JSON writer turns U+0007 into "\a", which JSON does not know; this one follows
// the framework's rules otherwise: quotes and backslash escaped, \b \f \t \r \n, other control
// characters and every non-ASCII character as \uXXXX (a UTF-16 pair above the basic plane), so a
// line is plain ASCII whatever it carries. A text can hold code points that are no character (a
// surrogate, which the framework's strings keep from bytes such as ED A0 80, or a value above
// U+10FFFF); JSON has no form for them that a standard reader takes (a lone "\ud800" is refused by
// this application's reader, infra::JsonTools, and by the log service's), so each is written as
// U+FFFD, the replacement character. Every line written therefore reads back with
// infra::JsonTools to the same members: integers as written, texts as given with each such code
// point replaced.
//
// Stateless; any thread. Never fails.
#pragma once

#include <juce_core/juce_core.h>

class JsonLineWriter
{
public:
    // The one-line JSON of the object (not changed; the framework's getter is not const): string
    // members as texts, every other member as the decimal of its 64-bit integer value.
    static juce::String write (juce::DynamicObject& object);

    // The quoted, escaped JSON form of the text.
    static void writeString (juce::OutputStream& out, const juce::String& text);

    // The text as a line reads it back: each code point that is no character becomes U+FFFD.
    static juce::String asWritten (const juce::String& text);
};
