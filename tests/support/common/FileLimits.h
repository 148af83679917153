// Test helpers that make real writes fail or change the rights of new files, each undone when the
// object goes: a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so an oversized write returns
// a short count and then EFBIG instead of ending the process) and a umask.
//
// Both are process-wide: use them only while no other thread of the test program writes files.
#pragma once

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace morlaine::test
{
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = maxBytes;
        m_ok = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &m_old);
        std::signal (SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool isActive() const noexcept { return m_ok; }

private:
    struct rlimit m_old
    {
    };
    void (*m_oldHandler) (int) = SIG_DFL;
    bool m_ok = false;
};

class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : m_old (::umask (mask)) {}
    ~ScopedUmask() { ::umask (m_old); }
    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// The permission bits of a path (0 when it does not exist).
inline int permissionsOf (const char* path)
{
    struct stat st
    {
    };
    return ::lstat (path, &st) == 0 ? (int)(st.st_mode & 07777) : 0;
}
} // namespace morlaine::test
