/*
 * Keeps a second process out by holding a write lock on a per-user file. enter() repeats
 * tryOnce(), which opens, checks and locks the file and stores the descriptor only on success;
 * exit() releases it when the last nested enter() is matched. The file itself stays on disk.
 */
#include "app/SingleInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void report (const juce::String& text)
{
    juce::Logger::outputDebugString ("SingleInstanceLock: " + text);
}
} // namespace

//==============================================================================
SingleInstanceLock::SingleInstanceLock (const juce::String& name, const juce::File& folder)
    : m_file (folder.getChildFile (juce::File::createLegalFileName (name)))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    // Forces the count to one so that exit() releases however many enter() calls are still open.
    m_reentrancy = 1;
    exit();
}

juce::File SingleInstanceLock::defaultFolder (const juce::String& applicationName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("VESKAR")
        .getChildFile (applicationName);
}

//==============================================================================
bool SingleInstanceLock::enter (int timeoutMs)
{
    if (isHeld())
    {
        ++m_reentrancy;
        return true;
    }

    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (tryOnce())
        {
            m_reentrancy = 1;
            return true;
        }
        // Zero tries once, a negative value waits without limit, and 25 gives up on the first
        // failed try at least 25 ms after the start. The unsigned difference also holds when the
        // counter wraps.
        if (timeoutMs == 0 || (timeoutMs > 0 && juce::Time::getMillisecondCounter() - start >=
                                                    (juce::uint32)timeoutMs))
            return false;
        juce::Thread::sleep (10);
    }
}

void SingleInstanceLock::exit()
{
    // After two enter() calls the first exit() lowers the count to 1 and keeps the lock.
    if (!isHeld() || --m_reentrancy > 0)
        return;

    struct flock fl
    {
    };
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fcntl (m_fd, F_SETLK, &fl);
    ::close (m_fd);
    m_fd = -1;
    m_reentrancy = 0;
}

bool SingleInstanceLock::tryOnce()
{
    const auto folder = m_file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
    {
        report ("cannot create " + folder.getFullPathName());
        return false;
    }

    // O_NOFOLLOW: a link planted under the lock's name is refused (ELOOP), never followed.
    const int fd = ::open (m_file.getFullPathName().toRawUTF8(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
    {
        report ("cannot open " + m_file.getFullPathName() + ": " +
                juce::String (std::strerror (errno)));
        return false;
    }

    struct stat st
    {
    };
    // Checks the open descriptor, not the path, so the file examined is the one locked.
    if (fstat (fd, &st) != 0 || !S_ISREG (st.st_mode) || st.st_uid != geteuid())
    {
        report (m_file.getFullPathName() + " is not a regular file of this user");
        ::close (fd);
        return false;
    }
    // The mode given to open() applies only to a new file; an existing 0644 leaves 0044 here and
    // is tightened.
    if ((st.st_mode & 0077) != 0)
        fchmod (fd, 0600);

    struct flock fl
    {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // the whole file

    // F_SETLK fails at once when another process holds the lock; the waiting is done in enter().
    if (fcntl (fd, F_SETLK, &fl) != 0)
    {
        ::close (fd);
        return false;
    }

    // Has to stay open, since closing it gives up the lock.
    m_fd = fd;
    return true;
}
