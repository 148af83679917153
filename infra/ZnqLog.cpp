#include "infra/ZnqLog.h"

#include "infra/CheckedFileWrite.h"

#include "infra/TextTools.h"

namespace infra
{
namespace
{
struct LogState
{
    juce::CriticalSection lock; // guards everything below and serialises file appends
    ZnqLog::Sink sink;
    ZnqLog::Clock clock;
    ZnqLog::DebuggerProbe debuggerProbe;
    juce::File file;
    bool fileReplaced = false;
    bool firstLineWritten = false;
};

LogState& state()
{
    // Created once, safely, on first use, and never destroyed: objects destroyed during static
    // destruction may still write to the log.
    static LogState* s = new LogState();
    return *s;
}
} // namespace

//==============================================================================
void ZnqLog::print (juce::StringRef text)
{
    // The sink runs with the lock held, so it must not wait for another thread that is logging.
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.sink)
        s.sink (juce::String (text));
    else
        juce::Logger::outputDebugString (juce::String (text));
}

void ZnqLog::printf (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    vprintf (format, args);
    va_end (args);
}

void ZnqLog::vprintf (const char* format, va_list args)
{
    print (vformat (format, args));
}

void ZnqLog::fprintf (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    vfprintf (format, args);
    va_end (args);
}

void ZnqLog::vfprintf (const char* format, va_list args)
{
    // Formatted once, since a va_list cannot be walked twice; file and debug output get the same
    // text. The lock is released between the two, so lines from several threads may be ordered
    // differently in each.
    const auto message = vformat (format, args);

    bool underDebugger = false;
    {
        auto& s = state();
        const juce::ScopedLock sl (s.lock);
        underDebugger =
            s.debuggerProbe ? s.debuggerProbe() : juce::Process::isRunningUnderDebugger();
    }

    if (!underDebugger)
        appendToFile (message);

    print (message);
}

void ZnqLog::assertion (const char* signature, const char* expression)
{
    // A null pointer for "%s" is undefined, hence the empty text. Percent signs inside the
    // arguments are printed as they are.
    fprintf ("%s - %s", signature != nullptr ? signature : "",
             expression != nullptr ? expression : "");
}

void ZnqLog::assertion (const char* signature, int value)
{
    fprintf ("%s - %d", signature != nullptr ? signature : "", value);
}

//==============================================================================
juce::String ZnqLog::format (const char* fmt, ...)
{
    va_list args;
    va_start (args, fmt);
    auto result = vformat (fmt, args);
    va_end (args);
    return result;
}

juce::String ZnqLog::vformat (const char* fmt, va_list args)
{
    return TextTools::vformatted ((size_t)kBufferSize, fmt, args);
}

juce::String ZnqLog::makeFileLine (const juce::String& message, juce::Time when,
                                   bool firstLineOfRun)
{
    juce::String line;
    if (firstLineOfRun)
        line << "\r\n\r\n";
    line << when.formatted ("%m/%d %H:%M:%S: ") << message << "\r\n";
    return line;
}

void ZnqLog::appendToFile (const juce::String& message)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    const auto file = s.fileReplaced ? s.file : getDefaultLogFile();
    if (file == juce::File())
        return;

    const auto now = s.clock ? s.clock() : juce::Time::getCurrentTime();
    const auto line = makeFileLine (message, now, !s.firstLineWritten);
    s.firstLineWritten = true;

    if (file.existsAsFile() && file.getSize() >= kDeleteAtSize)
        file.deleteFile();

    // A line that cannot be written whole is taken off again; the message still goes to the
    // debug output.
    std::string bytes; // every bare line feed becomes "\r\n"
    const auto utf8 = line.toStdString();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            bytes += '\r';
        bytes += utf8[i];
    }
    // Not synced: a debug line must not make its thread (the message thread, often) wait for the
    // disk while every other thread that logs waits for the lock.
    (void)CheckedFileWrite::append (file, bytes.data(), bytes.size(),
                                    CheckedFileWrite::Access::kPrivate,
                                    CheckedFileWrite::Durability::kUnsynced);
}

//==============================================================================
void ZnqLog::setDebugOutputSink (Sink sink)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.sink = std::move (sink);
}

void ZnqLog::setLogFile (const juce::File& file)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.file = file;
    // A default File clears the flag, which sends later lines back to getDefaultLogFile().
    s.fileReplaced = (file != juce::File());
    s.firstLineWritten = false;
}

void ZnqLog::setClock (Clock clock)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.clock = std::move (clock);
}

void ZnqLog::setDebuggerProbe (DebuggerProbe probe)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.debuggerProbe = std::move (probe);
}

void ZnqLog::resetFirstLineFlag()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.firstLineWritten = false;
}

juce::File ZnqLog::getLogFile()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    return s.fileReplaced ? s.file : getDefaultLogFile();
}

juce::File ZnqLog::getDefaultLogFile()
{
    // Worked out once and reused; the location is the executable of the running process, even when
    // this code is loaded into it as a library.
    static const juce::File file = juce::File::getSpecialLocation (juce::File::hostApplicationPath)
                                       .getParentDirectory()
                                       .getChildFile ("log.txt");
    return file;
}
} // namespace infra
