#include "infra/ValueTreeTools.h"

#include "infra/CheckedFileWrite.h"
#include "infra/FileTools.h"
#include "infra/TextTools.h"
#include "infra/ZnqLog.h"

#include <cstring>

namespace infra
{
namespace
{
// Eight characters with no terminating zero, so each use passes sizeof (kHeaderBytes) instead of
// treating it as a C string.
constexpr char kHeaderBytes[8] = {'v', 'l', 't', 'r', 'n', 'o', 'n', ' '};

// The markers of the framework's var stream format.
enum VarMarker
{
    // These values are bytes in stored files; renumbering them would make checkVar misjudge
    // existing data.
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

// Reads stream-format bytes into a tree itself, with bounds checks: the framework's reader trusts
// every count and size (and, for an array, reads on past the size the value declares), so bytes
// that a separate check had passed could still make it allocate without limit. Every count is
// held against the bytes left, every text must be well-formed UTF-8, nesting is limited, and an
// array must fill exactly the size it declares.
class Reader
{
public:
    Reader (const unsigned char* data, size_t size) : m_data (data), m_size (size) {}

    bool readTree (juce::ValueTree& out, int depth, bool isRoot)
    {
        if (depth > ValueTreeTools::kMaxDepth)
            return fail ("nested too deeply");

        juce::String type;
        if (!readText (type))
            return false;
        if (type.isEmpty())
            return isRoot ? fail ("no tree type") : fail ("child without a type");

        juce::ValueTree tree{juce::Identifier (type)};

        int numProps = 0;
        if (!readCount (numProps))
            return false;
        for (int i = 0; i < numProps; ++i)
        {
            juce::String name;
            if (!readText (name))
                return false;
            if (name.isEmpty())
                return fail ("property without a name");
            juce::var value;
            if (!readVar (value, depth + 1))
                return false;
            tree.setProperty (juce::Identifier (name), value, nullptr);
        }

        int numChildren = 0;
        if (!readCount (numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
        {
            juce::ValueTree child;
            if (!readTree (child, depth + 1, false))
                return false;
            tree.appendChild (child, nullptr);
        }

        out = tree;
        return true;
    }

    bool atEnd() const { return m_pos == m_size; }
    const juce::String& error() const { return m_error; }

private:
    bool fail (const char* reason)
    {
        // The failing check records its reason and the callers just hand false upwards, so the
        // text names the innermost cause.
        if (m_error.isEmpty())
            m_error = reason;
        return false;
    }

    // Relies on m_pos staying at or below m_size; past it the unsigned subtraction would wrap and
    // the bounds checks would let reads through.
    size_t remaining() const { return m_size - m_pos; }

    // Text of the given bytes, up to a NUL among them; false when it is not well-formed UTF-8.
    bool decodeText (size_t start, size_t length, juce::String& out)
    {
        const auto* bytes = reinterpret_cast<const char*> (m_data + start);
        if (const void* nul = std::memchr (bytes, 0, length))
            length = (size_t)(static_cast<const char*> (nul) - bytes);
        if (length > 0x7ffffff0u || !TextTools::isUtf8WithSurrogates (bytes, length))
            return fail ("text is not UTF-8");
        out = juce::String::fromUTF8 (bytes, (int)length);
        return true;
    }

    // A NUL-terminated text.
    bool readText (juce::String& out)
    {
        const void* end = std::memchr (m_data + m_pos, 0, remaining());
        if (end == nullptr)
            return fail ("text not terminated");
        const auto length = (size_t)(static_cast<const unsigned char*> (end) - (m_data + m_pos));
        if (!decodeText (m_pos, length, out))
            return false;
        m_pos += length + 1;
        return true;
    }

    // The first byte holds the sign in its top bit and the number of following bytes in the rest;
    // those bytes come lowest first. 02 2C 01 gives 0x012C = 300, 82 2C 01 gives -300, and a lone
    // 00 gives 0.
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
        // Four bytes can hold more than an int; refusing the upper half keeps both the cast and
        // the negation in range.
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
        // A count of 1000 with 20 bytes left cannot be true, and is refused before a loop or the
        // framework's reader acts on it.
        if (count < 0 || (size_t)count > remaining())
            return fail ("count larger than the data");
        return true;
    }

    // Little-endian, as the framework writes numbers.
    juce::uint64 littleEndian (size_t start, int numBytes) const
    {
        juce::uint64 v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint64)m_data[start + (size_t)i] << (8 * i);
        return v;
    }

    bool readVar (juce::var& out, int depth)
    {
        if (depth > ValueTreeTools::kMaxDepth)
            return fail ("nested too deeply");

        int numBytes = 0;
        if (!readCompressedInt (numBytes))
            return false;
        if (numBytes <= 0)
        {
            out = juce::var();
            return numBytes == 0 ? true : fail ("bad value size");
        }
        if ((size_t)numBytes > remaining())
            return fail ("value larger than the data");

        const auto marker = m_data[m_pos];
        const auto start = m_pos + 1; // first byte after the marker
        const auto payload = (size_t)numBytes - 1;
        m_pos = start;

        switch (marker)
        {
        case kMarkerInt:
            if (payload != 4)
                return fail ("bad value size");
            out = (int)(juce::uint32)littleEndian (start, 4);
            break;
        case kMarkerInt64:
            if (payload != 8)
                return fail ("bad value size");
            out = (juce::int64)littleEndian (start, 8);
            break;
        case kMarkerDouble:
        {
            if (payload != 8)
                return fail ("bad value size");
            const auto bits = littleEndian (start, 8);
            double d = 0;
            std::memcpy (&d, &bits, sizeof (d));
            out = d;
            break;
        }
        case kMarkerBoolTrue:
        case kMarkerBoolFalse:
            if (payload != 0)
                return fail ("bad value size");
            out = marker == kMarkerBoolTrue;
            break;
        case kMarkerString:
        {
            juce::String text;
            if (!decodeText (start, payload, text))
                return false;
            out = text;
            break;
        }
        case kMarkerBinary:
            out = juce::MemoryBlock (m_data + start, payload);
            break;
        case kMarkerArray:
        {
            int items = 0;
            if (!readCount (items))
                return false;
            juce::Array<juce::var> array;
            for (int i = 0; i < items; ++i)
            {
                juce::var item;
                if (!readVar (item, depth + 1))
                    return false;
                if (m_pos > start + payload)
                    return fail ("array larger than its size");
                array.add (std::move (item));
            }
            if (m_pos != start + payload)
                return fail ("array smaller than its size");
            out = std::move (array);
            return true;
        }
        default:
            out = juce::var(); // an unknown kind is skipped, as the framework's reader does
            break;
        }

        m_pos = start + payload;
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
    // An invalid tree adds nothing, so the result is at most the header; fromData strips that and
    // reports "empty".
    if (tree.isValid())
        tree.writeToStream (out);
    return out.getMemoryBlock();
}

namespace
{
// What the reader takes, checked on a tree before it is written: the same nesting limit (a
// property's value one level below its tree, an array's items one below the array), texts in the
// framework's UTF-8 with surrogates, and values of the kinds the stream format holds.
bool isWritableVar (const juce::var& value, int depth, juce::String& error)
{
    if (depth > ValueTreeTools::kMaxDepth)
    {
        error = "nested too deeply";
        return false;
    }
    if ((value.isObject() && !value.isArray()) || value.isMethod())
    {
        error = "an object or method value"; // the format has no form for them
        return false;
    }
    if (value.isString() && !TextTools::isUtf8WithSurrogates (value.toString()))
    {
        error = "text is not UTF-8";
        return false;
    }
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (!isWritableVar (item, depth + 1, error))
                return false;
    return true;
}

bool isWritableTree (const juce::ValueTree& tree, int depth, juce::String& error)
{
    if (depth > ValueTreeTools::kMaxDepth)
    {
        error = "nested too deeply";
        return false;
    }
    if (!TextTools::isUtf8WithSurrogates (tree.getType().toString()))
    {
        error = "text is not UTF-8";
        return false;
    }
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (!TextTools::isUtf8WithSurrogates (name.toString()))
        {
            error = "text is not UTF-8";
            return false;
        }
        if (!isWritableVar (tree.getProperty (name), depth + 1, error))
            return false;
    }
    for (const auto& child : tree)
        if (!isWritableTree (child, depth + 1, error))
            return false;
    return true;
}

juce::ValueTree readTree (const void* data, size_t numBytes, juce::String* error)
{
    if (data == nullptr || numBytes == 0)
    {
        if (error != nullptr)
            *error = "empty";
        return {};
    }

    Reader reader (static_cast<const unsigned char*> (data), numBytes);
    juce::ValueTree tree;
    bool ok = reader.readTree (tree, 0, true);
    juce::String reason = reader.error();
    if (ok && !reader.atEnd())
    {
        ok = false;
        reason = "trailing bytes";
    }

    if (!ok)
    {
        if (error != nullptr)
            *error = reason;
        return {};
    }
    return tree;
}
} // namespace

bool ValueTreeTools::isWritable (const juce::ValueTree& tree, juce::String* error)
{
    juce::String reason = "no tree";
    const bool ok = tree.isValid() && isWritableTree (tree, 0, reason);
    if (!ok && error != nullptr)
        *error = reason;
    return ok;
}

juce::MemoryBlock ValueTreeTools::toFileData (const juce::ValueTree& tree,
                                              const SerializeOption& option, juce::String* error)
{
    if (!isWritable (tree, error))
        return {};

    // Without the header, a type beginning with "vltr" would be taken for it: such a tree is
    // written with the header, which every reader takes.
    auto data = toData (tree, option.withHeader);
    if (!option.withHeader && data.getSize() >= 4 && std::memcmp (data.getData(), "vltr", 4) == 0)
        data = toData (tree, true);
    return data;
}

bool ValueTreeTools::isWellFormed (const void* data, size_t numBytes, juce::String* error)
{
    return readTree (data, numBytes, error).isValid();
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

    return readTree (bytes, numBytes, error);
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
    if (FileTools::readRegularFile (file, data, (size_t)juce::jmax ((juce::int64)0, maxBytes))
            .failed())
    {
        if (error != nullptr)
            *error = "cannot read the file";
        return {};
    }

    return fromData (data, error);
}

void VarUtility::fromVar (juce::String& dst, const juce::var& src)
{
    // Without this test toString() would turn a number such as 5 into "5" and hide the wrong type.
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
    // Only a regular file, opened without blocking. A file past the stream limit is read just far
    // enough for the stream step to refuse it as too long.
    juce::MemoryBlock data;
    if (FileTools::readRegularFileStart (file, data, (size_t)kMaxStreamBytes + 9).failed())
    {
        ZnqLog::assertion (kFileToValueTreeSignature, "fin");
        return {};
    }
    juce::MemoryInputStream fin (data, false);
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

    return readTree (data.getData(), data.getSize(), nullptr);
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

    // Nothing is written that the reader would refuse: the old file stays instead.
    juce::String refused;
    const auto data = toFileData (tree, option, &refused);
    if (data.isEmpty())
    {
        ZnqLog::print ("settings file not written: " + refused);
        ZnqLog::assertion (kValueTreeToFileSignature, "ValueTreeTools::isWritable (tree)");
        return false;
    }

    // A hidden sibling, synced, then renamed over the file: the file holds the old tree or the
    // new one at every moment, never a cut one.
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
    // Properties found only in destination stay, and children are not touched. The null argument
    // means no undo step is recorded.
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        destination.setProperty (name, source.getProperty (name), nullptr);
    }
}
} // namespace infra
