#include "online/service/OnlineIo.h"

#include "infra/TextTools.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace online
{
namespace
{
bool writeAll (int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

// The deepest nesting of arrays and objects outside strings.
bool nestingWithinLimit (const juce::String& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxJsonDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
} // namespace

bool writeWholeFile (const juce::File& file, const void* data, size_t size, int mode)
{
    const auto target = file.getFullPathName();
    if (target.isEmpty())
        return false;

    const auto temporary =
        target + ".tmp" +
        juce::String (juce::Random::getSystemRandom().nextInt (juce::Range<int> (100000, 999999)));
    const int fd =
        ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)mode);
    if (fd < 0)
        return false;

    bool ok = ::fchmod (fd, (mode_t)mode) == 0 && writeAll (fd, (const char*)data, size) &&
              ::fsync (fd) == 0;
    struct stat st
    {
    };
    ok = ok && ::fstat (fd, &st) == 0 && (size_t)st.st_size == size;
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (temporary.toRawUTF8(), target.toRawUTF8()) == 0;
    if (!ok)
        ::unlink (temporary.toRawUTF8());
    return ok;
}

bool writeWholeFile (const juce::File& file, const juce::String& text, int mode)
{
    return writeWholeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), mode);
}

bool makePrivateFolder (const juce::File& folder, int mode)
{
    if (!folder.isDirectory() && !folder.createDirectory())
        return false;
    return ::chmod (folder.getFullPathName().toRawUTF8(), (mode_t)mode) == 0;
}

juce::var parseJson (const juce::String& text)
{
    if (!nestingWithinLimit (text))
        return {};
    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

juce::var parseJson (const void* data, size_t size)
{
    return parseJson (infra::TextTools::fromUtf8Lossy (static_cast<const char*> (data), size));
}
} // namespace online
