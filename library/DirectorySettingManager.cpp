/*
 * Loads the data folder path from a small binary file, serves it under a lock and writes it back.
 * On construction the bytes go through readSettingFromData() and StrictTreeReader into m_current,
 * and content that fails a check leaves the default folder there. On destruction the shared
 * instance pointer is cleared first and the setting is saved afterwards. Two locks are in play:
 * m_lock guards the path inside one manager, and the lock in InstanceState guards the pointer to
 * the application's manager. Where both are needed, the InstanceState lock is taken first.
 */
#include "library/DirectorySettingManager.h"

#include "infra/AppConfig.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// These texts only label log entries. They are plain strings, so renaming a function does not
// change them.
constexpr const char* kConstructorSignature = "DirectorySettingManager::DirectorySettingManager()";
constexpr const char* kStreamSignature =
    "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &)";
constexpr const char* kFileSignature =
    "static ValueTree infra::ValueTreeTools::fileToValueTree(const File &)";
constexpr const char* kSaveSignature = "void DirectorySettingManager::saveSetting()";
constexpr const char* kWriteSignature =
    "static bool infra::ValueTreeTools::valueTreeToFile(const ValueTree &, const File &, const "
    "SerializeOption &)";

// The stream shape that the reader accepts: a few properties, no children.
constexpr int kMaxProperties = 64;

//==============================================================================
// A bounded reader over the bytes of the framework's value-tree stream format. Every count in the
// data is checked against what is left before it is used, so a corrupted file can neither make
// the reader allocate much nor keep it busy.
class StrictTreeReader
{
public:
    // Keeps the pointer and does not copy the bytes, so the buffer must outlive the reader.
    StrictTreeReader (const juce::uint8* data, size_t size) : m_data (data), m_size (size) {}

    // The tree, or an invalid tree when the bytes are not exactly one tree of the expected shape.
    juce::ValueTree read()
    {
        juce::String type;
        // A juce::Identifier must not be made from an empty string, so an empty type name is
        // refused before one is built.
        if (!readString (type) || type.isEmpty())
            return {};

        int numProperties = 0;
        if (!readCompressedInt (numProperties) || numProperties < 0 ||
            numProperties > kMaxProperties)
            return {};

        juce::ValueTree tree{juce::Identifier (type)};
        for (int i = 0; i < numProperties; ++i)
        {
            juce::String name;
            juce::var value;
            if (!readString (name) || name.isEmpty() || !readVar (value))
                return {};
            // If a name occurs twice, the later value replaces the earlier one.
            tree.setProperty (juce::Identifier (name), value, nullptr);
        }

        // The child count is present even when it is zero, so a tree without children ends with a
        // single 0 byte.
        int numChildren = 0;
        if (!readCompressedInt (numChildren) || numChildren != 0)
            return {};

        if (m_pos != m_size) // nothing may follow the tree
            return {};

        return tree;
    }

private:
    // Cannot wrap around, because m_pos is moved forward only after a check that the bytes are
    // there.
    size_t remaining() const noexcept { return m_size - m_pos; }

    // A NUL-terminated UTF-8 string.
    bool readString (juce::String& out)
    {
        const auto* start = m_data + m_pos;
        // The search stops at the end of the data, so a string without its NUL fails instead of
        // running past the buffer.
        const auto* nul = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
        if (nul == nullptr)
            return false;

        const auto length = (size_t)(nul - start);
        // Checked before the conversion, because fromUTF8() expects well-formed input.
        if (!juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (start),
                                                    (int)length))
            return false;

        out = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int)length);
        // The extra one steps over the NUL.
        m_pos += length + 1;
        return true;
    }

    // The framework's compressed int: a size byte (bit 7 = negative, bits 0-6 = 0..4 bytes),
    // then that many little-endian bytes.
    bool readCompressedInt (int& out)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = m_data[m_pos++];
        // For example, the bytes 02 2C 01 give 0x2C + (0x01 << 8) = 300, and 82 2C 01 give -300. A
        // size byte of 0 stands alone and gives 0.
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t)numBytes)
            return false;

        juce::uint32 value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32)m_data[m_pos++] << (8 * i);

        // Keeps the cast and the negation below within the range of int. The magnitude 2147483648
        // is refused with either sign, so the smallest int cannot be read.
        if (value > (juce::uint32)std::numeric_limits<int>::max())
            return false;

        out = (sizeByte & 0x80) != 0 ? -(int)value : (int)value;
        return true;
    }

    // One var: its byte count, a type marker and the content. Strings, numbers and booleans are
    // decoded; any other kind (arrays, binary data) becomes a void value, which is no string.
    bool readVar (juce::var& out)
    {
        int numBytes = 0;
        if (!readCompressedInt (numBytes) || numBytes < 0 || remaining() < (size_t)numBytes)
            return false;

        // A void value is stored as a zero count with no marker, so p[0] must not be read in this
        // case.
        if (numBytes == 0)
        {
            out = juce::var();
            return true;
        }

        const auto* p = m_data + m_pos;
        const auto marker = p[0];
        // The count includes the marker byte: an int has a count of 5, one marker and four content
        // bytes.
        const auto contentSize = (size_t)numBytes - 1;
        const auto* content = p + 1;
        // Moves past the whole value before decoding it, so a kind that is not decoded still
        // leaves the reader at the next property.
        m_pos += (size_t)numBytes;

        switch (marker)
        {
        case 1: // int
            if (contentSize != 4)
                return false;
            out = (int)juce::ByteOrder::littleEndianInt (content);
            return true;
        case 2: // true
        case 3: // false
            out = (marker == 2);
            // The value is already assigned here, but read() drops it when the result is false.
            return contentSize == 0;
        case 4: // double
        {
            if (contentSize != 8)
                return false;
            const auto bits = juce::ByteOrder::littleEndianInt64 (content);
            double d;
            // Copies the bit pattern; reading the integer through a double pointer would break the
            // aliasing rules.
            std::memcpy (&d, &bits, sizeof (d));
            out = d;
            return true;
        }
        case 5: // string, its NUL included
        {
            // The string "ab" has a content size of 3: two letters and the final NUL, which gives
            // a length of 2 below.
            if (contentSize < 1 || content[contentSize - 1] != 0)
                return false;
            const auto length = contentSize - 1;
            // A NUL inside the text would cut the string short without notice, so it counts as
            // corrupt.
            if (std::memchr (content, 0, length) != nullptr ||
                !juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (content),
                                                        (int)length))
                return false;
            out = juce::String::fromUTF8 (reinterpret_cast<const char*> (content), (int)length);
            return true;
        }
        case 6: // int64
            if (contentSize != 8)
                return false;
            out = (juce::int64)juce::ByteOrder::littleEndianInt64 (content);
            return true;
        case 7: // array
        case 8: // binary
        case 9: // undefined
            // Reading goes on with a void value. If it belongs to the data folder property, the
            // binder in DirectorySetting finds that it is no string and leaves its field alone.
            out = juce::var();
            return true;
        default:
            return false;
        }
    }

    const juce::uint8* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

//==============================================================================
// Writes the bytes to a new file, flushes them to the disk and closes it.
bool writeWholeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    // O_TRUNC empties a leftover of an interrupted save, O_NOFOLLOW makes the open fail when the
    // name is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open (file.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;

    const auto* p = static_cast<const char*> (data.getData());
    size_t left = data.getSize();
    bool ok = true;
    while (left > 0)
    {
        // One call may take only part of the data. If 60 of 100 bytes are written, p moves on by
        // 60 and the next round offers the other 40. An interrupted call is repeated, and a result
        // of 0 counts as failure so that the loop cannot spin forever.
        const auto n = ::write (fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }

    // Without the flush, a success would only mean that the system has taken the bytes into
    // memory.
    if (ok && ::fsync (fd) != 0)
        ok = false;
    // The file is closed after a failure too, so the descriptor does not leak, and an error that
    // shows up only on closing still counts.
    if (::close (fd) != 0)
        ok = false;
    return ok;
}

// Makes a rename in the folder durable.
void syncFolder (const juce::File& folder)
{
    // A failure here is ignored, because the rename has already happened and only its durability
    // is at stake.
    const int fd =
        ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

//==============================================================================
namespace
{
// The application's manager, for currentDataDirectoryFile(): set when getInstance() creates it,
// cleared by its destructor, both under the lock.
struct InstanceState
{
    juce::CriticalSection lock;
    DirectorySettingManager* instance = nullptr;
    // Tells "destroyed" apart from "not yet created"; the pointer is null in both cases.
    bool deleted = false;
};

InstanceState& instanceState()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // source files are set up.
    static InstanceState s;
    return s;
}
} // namespace

DirectorySettingManager* DirectorySettingManager::getInstance()
{
    static DirectorySettingManager* const instance = []
    {
        // The constructor finishes before the pointer is published, so currentDataDirectoryFile()
        // cannot reach a half-built manager. The lock is not held while the file is read.
        auto* created = new DirectorySettingManager();
        auto& s = instanceState();
        const juce::ScopedLock sl (s.lock);
        s.instance = created;
        return created;
    }();
    return instance;
}

juce::File DirectorySettingManager::currentDataDirectoryFile()
{
    {
        auto& s = instanceState();
        const juce::ScopedLock sl (s.lock);
        if (s.deleted)
            return {};
        // The path is read with the lock still held. The destructor needs the same lock to clear
        // the pointer, so the manager cannot go away during the call.
        if (s.instance != nullptr)
            return s.instance->getDataDirectoryFile();
    }
    // The lock must be released by now. getInstance() takes it during its static initialisation,
    // and a thread that held it while waiting for that initialisation would deadlock with the
    // thread running it.
    return getInstance()->getDataDirectoryFile();
}

juce::File DirectorySettingManager::dirSettingFile()
{
    static const juce::File file =
        infra::AppConfig::applicationDataFolder().getChildFile ("DirectorySetting.bin");
    return file;
}

DirectorySettingManager::DirectorySettingManager() : DirectorySettingManager (dirSettingFile()) {}

DirectorySettingManager::DirectorySettingManager (const juce::File& settingFile)
    : m_settingFile (settingFile)
{
    // Must come first, because the folder created below is the one named by the file.
    readSettingFile();

    // Make sure that the data folder exists, as a folder.
    const auto folder = getDataDirectoryFile();
    // No listener can be registered yet, so the call below only brings m_previous level with
    // m_current. If the folder cannot be made, m_previous keeps the default.
    if (folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory())
        directorySettingChanged();
}

DirectorySettingManager::~DirectorySettingManager()
{
    {
        auto& s = instanceState();
        const juce::ScopedLock sl (s.lock);
        // A manager over another settings file is not the registered one and leaves the shared
        // state as it is.
        if (s.instance == this)
        {
            s.instance = nullptr;
            s.deleted = true;
        }
    }
    // Done after the shared lock is released, so that slow disk work does not hold up callers of
    // currentDataDirectoryFile(). They already get juce::File() by then.
    saveSetting();
}

//==============================================================================
bool DirectorySettingManager::readSettingFromData (const juce::MemoryBlock& content,
                                                   DirectorySetting& setting)
{
    // Each failure leaves through here, so a partly decoded record does not reach the caller.
    auto unreadable = [&setting]
    {
        setting.reset (true);
        return false;
    };

    const auto size = content.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (content.getData());

    if ((juce::int64)size > kMaxSettingFileSize)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "size <= kMaxSettingFileSize");
        return unreadable();
    }

    // The comparison below needs four bytes. No valid tree is lost, since the shortest one has
    // exactly four: a one-letter name, its NUL and two zero counts.
    if (size < 4)
    {
        infra::ZnqLog::assertion (kStreamSignature, "fin->read (header, 4)==4");
        return unreadable();
    }

    size_t offset = 0;
    // Without the prefix the type name starts at the first byte, so a file written by
    // saveSetting() begins with "Dire" and is read from offset 0.
    if (std::memcmp (bytes, "vltr", 4) == 0)
    {
        if (size < 8)
        {
            infra::ZnqLog::assertion (kStreamSignature, "fin->read (type, 4)==4");
            return unreadable();
        }
        if (std::memcmp (bytes + 4, "non ", 4) != 0)
        {
            infra::ZnqLog::assertion (kStreamSignature, 1);
            return unreadable();
        }
        offset = 8;
    }

    // With a prefix and nothing after it the length is 0; the reader then finds no type name and
    // gives an invalid tree.
    const auto tree = StrictTreeReader (bytes + offset, size - offset).read();
    if (!tree.isValid())
    {
        infra::ZnqLog::assertion (kConstructorSignature, "tree.isValid()");
        return unreadable();
    }

    infra::ValueTreeConvertible::DecodeOption option{true, true, true};
    const auto res = setting.fromValueTree (tree, option);
    if (res != infra::ValueTreeConvertible::kOK)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "res == ValueTreeConvertible::kOK");
        return unreadable();
    }

    // An empty or relative folder would put imports somewhere unforeseen.
    if (setting.dataDirectory.isEmpty() || !juce::File::isAbsolutePath (setting.dataDirectory))
    {
        infra::ZnqLog::assertion (kConstructorSignature, "File::isAbsolutePath (dataDirectory)");
        return unreadable();
    }

    return true;
}

juce::MemoryBlock DirectorySettingManager::settingToData (const DirectorySetting& setting)
{
    juce::MemoryBlock data;
    const auto tree = const_cast<DirectorySetting&> (setting).toValueTree (false);
    if (tree.isValid())
    {
        // The stream sets the block to its final size when it is destroyed, so it must go out of
        // scope before data is returned.
        juce::MemoryOutputStream out (data, false);
        tree.writeToStream (out);
    }
    return data;
}

void DirectorySettingManager::readSettingFile()
{
    if (!m_settingFile.existsAsFile())
        return; // the default folder, no line written

    const juce::ScopedLock sl (m_lock);

    juce::FileInputStream in (m_settingFile);
    if (!in.openedOk())
    {
        infra::ZnqLog::assertion (kFileSignature, "fin");
        m_current.reset (true);
        return;
    }

    // Never more than the limit: a larger file counts as unreadable without being loaded.
    if (in.getTotalLength() > kMaxSettingFileSize)
    {
        infra::ZnqLog::assertion (kConstructorSignature, "size <= kMaxSettingFileSize");
        m_current.reset (true);
        return;
    }

    juce::MemoryBlock content;
    // Asks for one byte more than the limit. If the file has grown since the length check, the
    // block holds 65537 bytes and is refused, instead of a cut-off piece being decoded as if it
    // were whole.
    in.readIntoMemoryBlock (content, (ssize_t)kMaxSettingFileSize + 1);
    // The result needs no check, because a failure has already put the default folder into
    // m_current.
    readSettingFromData (content, m_current);
}

//==============================================================================
void DirectorySettingManager::directorySettingChanged()
{
    // Must run before the copy below, or listeners would see the same folder twice. They get
    // references to the live records, so one that needs the old path later has to copy it.
    m_listeners.call ([this] (IDirectorySettingListener& l)
                      { l.onDirectorySettingChanged (m_current, m_previous); });

    const juce::ScopedLock sl (m_lock);
    m_previous.copyFrom (m_current, true);
}

bool DirectorySettingManager::saveSetting()
{
    juce::MemoryBlock data;
    {
        // Only the conversion to bytes runs under the lock. The disk work follows without it, so
        // getDataDirectory() does not wait for a flush.
        const juce::ScopedLock sl (m_lock);
        const auto tree = m_current.toValueTree (false);
        if (!tree.isValid())
        {
            infra::ZnqLog::assertion (kSaveSignature, "tree.isValid()");
            return false;
        }
        juce::MemoryOutputStream out (data, false);
        tree.writeToStream (out);
    }

    // The new content goes into the hidden sibling first and replaces the file in one rename, so
    // that the file holds either the old or the new setting at every moment.
    const auto hidden = m_settingFile.getSiblingFile ("." + m_settingFile.getFileName());
    // The expression is only text for the log. The hidden file is removed so that a failed save
    // leaves no partial copy behind.
    auto fail = [&] (const char* expression)
    {
        infra::ZnqLog::assertion (kWriteSignature, expression);
        hidden.deleteFile();
        infra::ZnqLog::assertion (
            kSaveSignature, "ValueTreeTools::valueTreeToFile (tree, dirSettingFile(), false)");
        return false;
    };

    if (!infra::FileTools::createParents (m_settingFile.getParentDirectory(), false))
        return fail ("FileTools::createAnyhow (dst_file, false)");

    // The bytes are on the disk before the rename. In the other order, a crash could leave the new
    // name pointing at incomplete content.
    if (!writeWholeFile (hidden, data))
        return fail ("fout && fout->setPosition (0) && fout->truncate()");

    // Both names are in the same folder and thus on one file system, where a POSIX rename replaces
    // an existing target in a single step.
    if (std::rename (hidden.getFullPathName().toRawUTF8(),
                     m_settingFile.getFullPathName().toRawUTF8()) != 0)
        return fail ("dst_file.moveFileTo (file)");

    syncFolder (m_settingFile.getParentDirectory());
    ::sync();
    // True means that the file has been replaced; the folder sync before it reports no errors.
    return true;
}

//==============================================================================
juce::String DirectorySettingManager::getDataDirectory() const
{
    // Held until the returned string has been built, so a setDataDirectory() on another thread
    // cannot change the field halfway through.
    const juce::ScopedLock sl (m_lock);
    return m_current.dataDirectory;
}

juce::File DirectorySettingManager::getDataDirectoryFile() const
{
    // Tests and converts one local copy, so both steps see the same path even if the setting
    // changes in between. A path that is not absolute gives juce::File().
    const auto path = getDataDirectory();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void DirectorySettingManager::setDataDirectory (const juce::String& fullPath)
{
    // Only stores the path: it is not checked, no listener is called and nothing is written. The
    // caller follows up with directorySettingChanged() where listeners matter, and the destructor
    // saves the value at the latest. An empty or relative path would be refused at the next start
    // and replaced by the default.
    const juce::ScopedLock sl (m_lock);
    m_current.dataDirectory = fullPath;
}
