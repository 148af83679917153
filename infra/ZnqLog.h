// The diagnostic log: messages to the debug output and, for the important ones, time-stamped lines
// appended to the text file log.txt beside the executable.
//
// print and printf write to the debug output only; fprintf also appends one line to log.txt
// (unless the process runs under a debugger) and is what every assertion line uses. Formatting goes
// into a 1024-byte buffer: a longer message is cut at 1023 bytes (at a character boundary), never
// written past the buffer. Outside text must be passed as an argument ("%s"), never as the format.
// All operations may be called from any thread; appends to the file are serialised so that each
// line is written whole. A line is not synced to the disk (the system writes it out soon after):
// whoever logs, the message thread included, never waits for the disk. Nothing here reports a
// failure or throws.
//
// For tests the debug-output sink, the log file, the clock and the debugger probe can be replaced.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdarg>
#include <functional>

#if defined(__GNUC__) || defined(__clang__)
#define ZNQ_PRINTF_FORMAT(formatIndex, firstArg)                                                   \
    __attribute__ ((format (printf, formatIndex, firstArg)))
#else
#define ZNQ_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace infra
{
class ZnqLog
{
public:
    // Size of the formatting buffer; a formatted message is at most kBufferSize - 1 bytes.
    static constexpr int kBufferSize = 1024;
    // A log.txt of this size or more is deleted before the next line is written (more than 1 MiB).
    static constexpr juce::int64 kDeleteAtSize = 1048577;

    //==============================================================================
    // Writes the text as one line to the debug output.
    static void print (juce::StringRef text);

    // Formats by the C printf rules into the bounded buffer, then prints the result.
    static void printf (const char* format, ...) ZNQ_PRINTF_FORMAT (1, 2);
    static void vprintf (const char* format, va_list args) ZNQ_PRINTF_FORMAT (1, 0);

    // Formats likewise, appends one time-stamped line to log.txt (not under a debugger), then
    // prints the message (without the time stamp) to the debug output.
    static void fprintf (const char* format, ...) ZNQ_PRINTF_FORMAT (1, 2);
    static void vfprintf (const char* format, va_list args) ZNQ_PRINTF_FORMAT (1, 0);

    //==============================================================================
    // Assertion lines: "%s - %s" (signature, failed expression) and "%s - %d" (signature, 1).
    static void assertion (const char* signature, const char* expression);
    static void assertion (const char* signature, int value = 1);

    //==============================================================================
    // The formatting step alone: bounded, cut at a character boundary, invalid UTF-8 bytes shown
    // as '?'. Exposed for tests and for callers that want the same rules.
    static juce::String format (const char* format, ...) ZNQ_PRINTF_FORMAT (1, 2);
    static juce::String vformat (const char* format, va_list args) ZNQ_PRINTF_FORMAT (1, 0);

    // The file line for a message: optional "\r\n\r\n" (first line of the run), the time stamp
    // "%m/%d %H:%M:%S: ", the message and "\r\n".
    static juce::String makeFileLine (const juce::String& message, juce::Time when,
                                      bool firstLineOfRun);

    //==============================================================================
    // Injection points (mainly for tests). Passing an empty function / default File restores the
    // normal behaviour.
    using Sink = std::function<void (const juce::String&)>;
    using Clock = std::function<juce::Time()>;
    using DebuggerProbe = std::function<bool()>;

    static void setDebugOutputSink (Sink sink);
    static void
    setLogFile (const juce::File& file); // also starts a new run (first-line flag false)
    static void setClock (Clock clock);
    static void setDebuggerProbe (DebuggerProbe probe);
    static void resetFirstLineFlag();

    // The file that fprintf appends to: log.txt in the executable's folder unless replaced.
    static juce::File getLogFile();
    static juce::File getDefaultLogFile();

private:
    static void appendToFile (const juce::String& message);
};
} // namespace infra
