#include "infra/ValueTreeTools.h"

#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/ZnqLog.h"

#include <cstring>

namespace infra
{
namespace
{
constexpr char kHeaderBytes[8] = {'v', 'l', 't', 'r', 'n', 'o', 'n', ' '};

// The markers of the framework's var stream format.
enum VarMarker
{
    kMarkerInt = 1,
    kMarkerBoolTrue = 2,
    kMarkerBoolFalse = 3,
    kMarkerDouble = 4,
    kMarkerString = 5,
    kMarkerInt64 = 6,
    kMarkerArray = 7,
    kMarkerBinary = 8,
    kMarkerUndefined = 9
};

// Walks stream-format bytes with bounds checks, mirroring what the framework's reader consumes.
class Checker
{
public:
    Checker (const unsigned char* data, size_t size) : m_data (data), m_size (size) {}

    bool checkTree (int depth, bool isRoot)
    {
        if (depth > ValueTreeTools::kMaxDepth)
            return fail ("nested too deeply");

        size_t typeLength = 0;
        if (!checkString (typeLength))
            return false;
        if (typeLength == 0)
            return isRoot ? fail ("no tree type") : fail ("child without a type");

        int numProps = 0;
        if (!readCount (numProps))
            return false;
        for (int i = 0; i < numProps; ++i)
        {
            size_t nameLength = 0;
            if (!checkString (nameLength))
                return false;
            if (nameLength == 0)
                return fail ("property without a name");
            if (!checkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (!readCount (numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (!checkTree (depth + 1, false))
                return false;

        return true;
    }

    bool atEnd() const { return m_pos == m_size; }
    const juce::String& error() const { return m_error; }

private:
    bool fail (const char* reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
        return false;
    }

    size_t remaining() const { return m_size - m_pos; }

    // The framework asserts on text that its UTF-8 reader does not accept.
    bool isValidText (size_t start, size_t length) const
    {
        if (length == 0)
            return true;
        if (length > 0x7ffffff0u)
            return false;
        return juce::CharPointer_UTF8::isValidString (
            reinterpret_cast<const char*> (m_data + start), (int)length);
    }

    bool checkString (size_t& length)
    {
        const void* end = std::memchr (m_data + m_pos, 0, remaining());
        if (end == nullptr)
            return fail ("text not terminated");
        length = (size_t)(static_cast<const unsigned char*> (end) - (m_data + m_pos));
        if (!isValidText (m_pos, length))
            return fail ("text is not UTF-8");
        m_pos += length + 1;
        return true;
    }

    bool readCompressedInt (int& value)
    {
        if (remaining() < 1)
            return fail ("cut short");
        const auto sizeByte = m_data[m_pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4)
            return fail ("bad number");
        if (remaining() < (size_t)numBytes)
            return fail ("cut short");
        juce::uint32 v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint32)m_data[m_pos + (size_t)i] << (8 * i);
        m_pos += (size_t)numBytes;
        if (v > 0x7fffffffu)
            return fail ("bad number");
        value = (sizeByte & 0x80) ? -(int)v : (int)v;
        return true;
    }

    // A count of items, each of which takes at least one byte.
    bool readCount (int& count)
    {
        if (!readCompressedInt (count))
            return false;
        if (count < 0 || (size_t)count > remaining())
            return fail ("count larger than the data");
        return true;
    }

    bool checkVar (int depth)
    {
        if (depth > ValueTreeTools::kMaxDepth)
            return fail ("nested too deeply");

        int numBytes = 0;
        if (!readCompressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return numBytes == 0 ? true : fail ("bad value size");
        if ((size_t)numBytes > remaining())
            return fail ("value larger than the data");

        const auto marker = m_data[m_pos];
        const auto start = m_pos;
        ++m_pos;

        switch (marker)
        {
        case kMarkerInt:
            return skipFixed (start, numBytes, 4);
        case kMarkerInt64:
            return skipFixed (start, numBytes, 8);
        case kMarkerDouble:
            return skipFixed (start, numBytes, 8);
        case kMarkerBoolTrue:
        case kMarkerBoolFalse:
            return skipFixed (start, numBytes, 0);
        case kMarkerString:
            if (!isValidText (start + 1, (size_t)numBytes - 1))
                return fail ("text is not UTF-8");
            m_pos = start + (size_t)numBytes;
            return true;
        case kMarkerBinary:
            m_pos = start + (size_t)numBytes;
            return true;
        case kMarkerArray:
        {
            int items = 0;
            if (!readCount (items))
                return false;
            for (int i = 0; i < items; ++i)
                if (!checkVar (depth + 1))
                    return false;
            if (m_pos > start + (size_t)numBytes)
                return fail ("array larger than its size");
            m_pos = start + (size_t)numBytes;
            return true;
        }
        default:
            m_pos = start + (size_t)numBytes; // skipped, as the framework's reader does
            return true;
        }
    }

    bool skipFixed (size_t start, int numBytes, int payload)
    {
        // The framework reads exactly the payload after the marker, whatever the size says.
        if ((size_t)payload > m_size - (start + 1))
            return fail ("cut short");
        if (numBytes != payload + 1)
            return fail ("bad value size");
        m_pos = start + 1 + (size_t)payload;
        return true;
    }

    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
    juce::String m_error;
};
} // namespace

juce::MemoryBlock ValueTreeTools::header()
{
    return juce::MemoryBlock (kHeaderBytes, sizeof (kHeaderBytes));
}

juce::MemoryBlock ValueTreeTools::toData (const juce::ValueTree& tree, bool withHeader)
{
    juce::MemoryOutputStream out;
    if (withHeader)
        out.write (kHeaderBytes, sizeof (kHeaderBytes));
    if (tree.isValid())
        tree.writeToStream (out);
    return out.getMemoryBlock();
}

bool ValueTreeTools::isWellFormed (const void* data, size_t numBytes, juce::String* error)
{
    if (data == nullptr || numBytes == 0)
    {
        if (error != nullptr)
            *error = "empty";
        return false;
    }

    Checker checker (static_cast<const unsigned char*> (data), numBytes);
    bool ok = checker.checkTree (0, true);
    juce::String reason = checker.error();
    if (ok && !checker.atEnd())
    {
        ok = false;
        reason = "trailing bytes";
    }

    if (!ok && error != nullptr)
        *error = reason;
    return ok;
}

juce::ValueTree ValueTreeTools::fromData (const void* data, size_t numBytes, juce::String* error)
{
    const auto* bytes = static_cast<const char*> (data);
    if (bytes != nullptr && numBytes >= sizeof (kHeaderBytes) &&
        std::memcmp (bytes, kHeaderBytes, sizeof (kHeaderBytes)) == 0)
    {
        bytes += sizeof (kHeaderBytes);
        numBytes -= sizeof (kHeaderBytes);
    }

    if (!isWellFormed (bytes, numBytes, error))
        return {};

    return juce::ValueTree::readFromData (bytes, numBytes);
}

juce::ValueTree ValueTreeTools::fromData (const juce::MemoryBlock& data, juce::String* error)
{
    return fromData (data.getData(), data.getSize(), error);
}

juce::ValueTree ValueTreeTools::readFromFile (const juce::File& file, juce::String* error,
                                              juce::int64 maxBytes)
{
    if (!file.existsAsFile())
    {
        if (error != nullptr)
            *error = "no such file";
        return {};
    }

    if (file.getSize() > maxBytes)
    {
        if (error != nullptr)
            *error = "file too large";
        return {};
    }

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
    {
        if (error != nullptr)
            *error = "cannot read the file";
        return {};
    }

    return fromData (data, error);
}

void VarUtility::fromVar (juce::String& dst, const juce::var& src)
{
    if (!src.isString())
    {
        ZnqLog::assertion ("static void infra::VarUtility::fromVar(String &, const var &)",
                           "src.isString()");
        return;
    }
    dst = src.toString();
}

namespace
{
constexpr const char* kFileToValueTreeSignature =
    "static ValueTree infra::ValueTreeTools::fileToValueTree(const File &)";
constexpr const char* kStreamToValueTreeSignature =
    "static ValueTree infra::ValueTreeTools::streamToValueTree(InputStream &)";
constexpr const char* kValueTreeToFileSignature =
    "static bool infra::ValueTreeTools::valueTreeToFile(const ValueTree &, const File &, const "
    "SerializeOption &)";
constexpr juce::int64 kMaxStreamBytes = 16 * 1024 * 1024;
} // namespace

juce::ValueTree ValueTreeTools::fileToValueTree (const juce::File& file)
{
    juce::FileInputStream fin (file);
    if (!fin.openedOk())
    {
        ZnqLog::assertion (kFileToValueTreeSignature, "fin");
        return {};
    }
    return streamToValueTree (fin);
}

juce::ValueTree ValueTreeTools::streamToValueTree (juce::InputStream& in)
{
    bool headerOk = true;
    return streamToValueTree (in, headerOk);
}

juce::ValueTree ValueTreeTools::streamToValueTree (juce::InputStream& in, bool& headerOk)
{
    headerOk = false;
    const auto start = in.getPosition();
    char header[4] = {};
    if (in.read (header, 4) != 4)
    {
        ZnqLog::assertion (kStreamToValueTreeSignature, "fin->read (header, 4)==4");
        return {};
    }

    if (std::memcmp (header, "vltr", 4) == 0)
    {
        char type[4] = {};
        if (in.read (type, 4) != 4)
        {
            ZnqLog::assertion (kStreamToValueTreeSignature, "fin->read (type, 4)==4");
            return {};
        }
        if (std::memcmp (type, "non ", 4) != 0)
        {
            ZnqLog::assertion (kStreamToValueTreeSignature, 1);
            return {};
        }
    }
    else if (!in.setPosition (start))
    {
        return {};
    }
    headerOk = true;

    juce::MemoryBlock data;
    const auto wanted = in.getNumBytesRemaining();
    if (wanted > kMaxStreamBytes)
        return {};
    in.readIntoMemoryBlock (data, wanted >= 0 ? (ssize_t)wanted : (ssize_t)kMaxStreamBytes + 1);
    if ((juce::int64)data.getSize() > kMaxStreamBytes)
        return {};

    if (!isWellFormed (data.getData(), data.getSize()))
        return {};
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

bool ValueTreeTools::valueTreeToFile (const juce::ValueTree& tree, const juce::File& file,
                                      const SerializeOption& option)
{
    if (!tree.isValid() || file == juce::File())
        return false;

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory() && !FileTools::createParents (folder, false))
    {
        ZnqLog::assertion (kValueTreeToFileSignature, "FileTools::createAnyhow (dst_file, false)");
        return false;
    }

    // A hidden sibling, synced, then renamed over the file: the file holds the old tree or the
    // new one at every moment, never a cut one.
    const auto data = toData (tree, option.withHeader);
    const auto written =
        CheckedFileWrite::replaceAtomically (file, data, CheckedFileWrite::Access::kPrivate);
    if (written.failed())
    {
        ZnqLog::print (written.getErrorMessage());
        ZnqLog::assertion (kValueTreeToFileSignature, "dst_file.moveFileTo (file)");
        return false;
    }
    return true;
}

void ValueTreeTools::copyProperties (juce::ValueTree& destination, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        destination.setProperty (name, source.getProperty (name), nullptr);
    }
}
} // namespace infra
