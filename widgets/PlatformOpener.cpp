#include "widgets/PlatformOpener.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kMaxAddressLength = 8192;
constexpr unsigned int kCloseRangeCloexec = 4; // CLOSE_RANGE_CLOEXEC
constexpr int kMaxFdToClose = 4096;

juce::CriticalSection& programLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& programOverride()
{
    static juce::File program;
    return program;
}

bool isExecutableFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           ::access (path.toRawUTF8(), X_OK) == 0;
}

bool isHostCharacter (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '[' || c == ']' || c == ':';
}

// Starts the opener program with one argument, detached: an intermediate child starts the opener
// in a new session and exits at once, so no zombie is left behind. No shell is involved: the
// argument reaches the opener as one element of its argument vector. Only async-signal-safe calls
// run between fork and exec.
PlatformOpener::eOpenResult startDetached (const juce::File& program, const juce::String& argument)
{
    std::string programPath = program.getFullPathName().toStdString();
    std::string argumentText = argument.toStdString();
    char* argv[] = {programPath.data(), argumentText.data(), nullptr};

    int errorPipe[2];

    if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
        return PlatformOpener::kStartFailed;

    const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = ::fork();

    if (child < 0)
    {
        ::close (errorPipe[0]);
        ::close (errorPipe[1]);

        if (devNull >= 0)
            ::close (devNull);

        return PlatformOpener::kStartFailed;
    }

    if (child == 0)
    {
        ::setsid();
        const pid_t grandchild = ::fork();

        if (grandchild != 0)
        {
            if (grandchild < 0)
            {
                const int error = errno;
                [[maybe_unused]] auto written = ::write (errorPipe[1], &error, sizeof (error));
            }
            ::_exit (0);
        }

        if (devNull >= 0)
            ::dup2 (devNull, STDIN_FILENO);

        // The opener and what it starts get none of this process's other files (the display
        // connection, the log files, sockets): everything above the standard three is closed on
        // exec, the error pipe included, whose closing tells the parent that exec succeeded.
        if (::syscall (SYS_close_range, 3u, ~0u, kCloseRangeCloexec) != 0)
            for (int fd = 3; fd < kMaxFdToClose; ++fd)
                ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        ::execv (argv[0], argv);
        const int error = errno;
        [[maybe_unused]] auto written = ::write (errorPipe[1], &error, sizeof (error));
        ::_exit (127);
    }

    ::close (errorPipe[1]);

    if (devNull >= 0)
        ::close (devNull);

    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    // The pipe closes without data once exec succeeded (close-on-exec).
    int error = 0;
    ssize_t got = 0;

    do
        got = ::read (errorPipe[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    ::close (errorPipe[0]);
    return got == (ssize_t)sizeof (error) ? PlatformOpener::kStartFailed : PlatformOpener::kOpened;
}
} // namespace

//==============================================================================
PlatformOpener::eOpenResult PlatformOpener::checkFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return kNotFound;

    char resolved[PATH_MAX];

    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return kNotFound;

    struct stat info
    {
    };

    if (::stat (resolved, &info) != 0)
        return kNotFound;

    if (!S_ISREG (info.st_mode))
        return kNotRegularFile;

    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return kExecutableRefused;

    return kOpened;
}

bool PlatformOpener::isAllowedAddress (const juce::String& address)
{
    if (address.isEmpty() || address.length() > kMaxAddressLength)
        return false;

    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f))
            return false;
    }

    juce::String rest;

    if (address.startsWithIgnoreCase ("https://"))
        rest = address.substring (8);
    else if (address.startsWithIgnoreCase ("http://"))
        rest = address.substring (7);
    else
        return false;

    const int end = rest.indexOfAnyOf ("/?#");
    auto authority = end < 0 ? rest : rest.substring (0, end);
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.isEmpty() || authority.startsWithChar (':'))
        return false;

    for (auto p = authority.getCharPointer(); !p.isEmpty(); ++p)
        if (!isHostCharacter (*p))
            return false;

    return true;
}

PlatformOpener::eOpenResult PlatformOpener::openFile (const juce::File& file)
{
    const auto checked = checkFile (file);

    if (checked != kOpened)
        return checked;

    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return kNotFound;

    const auto program = openerProgram();

    if (!isExecutableFile (program))
        return kOpenerMissing;

    // An absolute path: it never starts with '-', so the opener cannot take it for an option.
    return startDetached (program, juce::String (juce::CharPointer_UTF8 (resolved)));
}

PlatformOpener::eOpenResult PlatformOpener::openUrl (const juce::String& address)
{
    if (!isAllowedAddress (address))
        return kAddressRefused;

    const auto program = openerProgram();

    if (!isExecutableFile (program))
        return kOpenerMissing;

    return startDetached (program, address);
}

juce::String PlatformOpener::describe (eOpenResult result)
{
    switch (result)
    {
    case kOpened:
        return "opened";
    case kNotFound:
        return "no such file";
    case kNotRegularFile:
        return "not a regular file";
    case kExecutableRefused:
        return "refused: the file is executable";
    case kAddressRefused:
        return "refused: not an http(s) address";
    case kOpenerMissing:
        return "no opener program (xdg-open) installed";
    case kStartFailed:
        return "the opener program could not be started";
    }

    return "unknown";
}

juce::File PlatformOpener::openerProgram()
{
    {
        const juce::ScopedLock sl (programLock());

        if (programOverride() != juce::File())
            return programOverride();
    }

    const auto path =
        juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        if (!juce::File::isAbsolutePath (folder))
            continue; // a relative PATH entry would depend on the current folder

        const auto candidate = juce::File (folder).getChildFile ("xdg-open");

        if (isExecutableFile (candidate))
            return candidate;
    }

    return juce::File ("/usr/bin/xdg-open");
}

void PlatformOpener::setOpenerProgramForTesting (const juce::File& program)
{
    const juce::ScopedLock sl (programLock());
    programOverride() = program;
}
