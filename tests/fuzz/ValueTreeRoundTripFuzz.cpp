// The settings writer against its reader: the bytes make a value tree (types, names and texts of
// any code point, surrogates included as the framework's strings hold them, every kind of value,
// nesting up to past the limit) and a data folder path. The writer must take every tree whose
// texts the framework's encoder made from code points up to U+10FFFF and whose nesting is within
// the reader's limit, and refuse the others; whatever it takes must read back byte for byte
// (NaN values included) through the block reader and the settings-file stream reader, and a data
// folder setting it writes must read back to the same path.
#include "FuzzSupport.h"

#include "infra/ValueTreeTools.h"
#include "library/DirectorySettingManager.h"

#include <cstring>
#include <vector>

using infra::ValueTreeTools;
using namespace morlaine::fuzz;

namespace
{
class Maker
{
public:
    Maker (const std::uint8_t* data, size_t size) : m_data (data), m_size (size) {}

    bool done() const { return m_pos >= m_size; }
    std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // A text of up to 15 code points; three bytes each: ASCII, basic plane, surrogate, any value
    // up to U+10FFFF, or (rarely) one above it, which no UTF-8 text holds.
    juce::String text()
    {
        std::vector<juce::juce_wchar> chars;
        const int length = next() % 16;
        for (int i = 0; i < length; ++i)
        {
            const auto a = next(), b = next(), c = next();
            const auto low = (juce::juce_wchar) ((b << 8) | c);
            juce::juce_wchar ch = 0;
            switch (a % 8)
            {
            case 0:
            case 1:
            case 2:
                ch = b & 0x7f;
                break;
            case 3:
                ch = low;
                break;
            case 4:
            case 5:
                ch = 0xd800 + (low & 0x7ff);
                break;
            case 6:
                ch = (juce::juce_wchar) ((((a >> 3) % 17) << 16) | low);
                break;
            default:
                ch = (a & 0x80) ? (juce::juce_wchar) (0x110000 + low)
                                : (juce::juce_wchar) (b & 0x7f);
                break;
            }
            chars.push_back (ch == 0 ? 'x' : ch);
        }
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data()));
    }

    juce::String name (const char* fallback)
    {
        const auto t = text();
        return t.isEmpty() ? juce::String (fallback) : t;
    }

    // Depths are counted as the reader counts them: a tree's properties and children one below
    // it, an array's items one below the array.
    juce::var value (int depth)
    {
        switch (next() % 9)
        {
        case 0:
            return {};
        case 1:
            return (next() & 1) != 0;
        case 2:
            return (int)bits (4);
        case 3:
            return (juce::int64)bits (8);
        case 4:
        {
            const auto b = bits (8);
            double d = 0;
            std::memcpy (&d, &b, sizeof (d));
            return d;
        }
        case 5:
            return text();
        case 6:
        {
            const int length = next() % 16;
            juce::MemoryBlock block;
            for (int i = 0; i < length; ++i)
                block.append (&m_data[std::min (m_pos++, m_size - 1)], 1);
            return block;
        }
        case 7:
        {
            juce::Array<juce::var> items;
            const int count = next() % 4;
            for (int i = 0; i < count && !done(); ++i)
                items.add (value (depth + 1));
            return items;
        }
        default:
        {
            // A chain of arrays, to reach the nesting limit.
            const int levels = next() % 80;
            juce::var v = 1;
            for (int i = 0; i < levels; ++i)
                v = juce::Array<juce::var>{v};
            return v;
        }
        }
    }

    juce::ValueTree tree (int depth)
    {
        juce::ValueTree t{juce::Identifier (name ("T"))};
        const int properties = next() % 4;
        for (int i = 0; i < properties && !done(); ++i)
            t.setProperty (juce::Identifier (name ("p")), value (depth + 1), nullptr);

        const auto shape = next();
        if (shape == 0xff)
        {
            // A chain of children, to reach the nesting limit.
            const int levels = next() % 80;
            auto at = t;
            for (int i = 0; i < levels; ++i)
            {
                juce::ValueTree child ("C");
                at.appendChild (child, nullptr);
                at = child;
            }
        }
        else
        {
            const int children = depth < 6 ? shape % 3 : 0;
            for (int i = 0; i < children && !done(); ++i)
                t.appendChild (tree (depth + 1), nullptr);
        }
        return t;
    }

private:
    juce::uint64 bits (int numBytes)
    {
        juce::uint64 v = 0;
        for (int i = 0; i < numBytes; ++i)
            v = (v << 8) | next();
        return v;
    }

    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
// What the writer must take, worked out on code points: nesting within the limit, counted as
// the reader counts it, and no value above U+10FFFF in any text.
bool isText (const juce::String& text)
{
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        if (t.getAndAdvance() > 0x10ffff)
            return false;
    return true;
}

bool takes (const juce::var& v, int depth)
{
    if (depth > ValueTreeTools::kMaxDepth || (v.isString() && !isText (v.toString())))
        return false;
    if (auto* array = v.getArray())
        for (auto& item : *array)
            if (!takes (item, depth + 1))
                return false;
    return true;
}

bool takes (const juce::ValueTree& tree, int depth)
{
    if (depth > ValueTreeTools::kMaxDepth || !isText (tree.getType().toString()))
        return false;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (!isText (name.toString()) || !takes (tree[name], depth + 1))
            return false;
    }
    for (const auto& child : tree)
        if (!takes (child, depth + 1))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    if (size == 0)
        return 0;
    Maker maker (data, size);

    // The data folder setting first: a path of the bytes' text.
    const auto path = "/" + maker.text();
    DirectorySetting setting;
    setting.dataDirectory = path;
    const auto settingData = DirectorySettingManager::settingToData (setting);
    require (settingData.isEmpty() == !isText (path), "the writer refused a path of characters");
    if (!settingData.isEmpty())
    {
        DirectorySetting again;
        require (DirectorySettingManager::readSettingFromData (settingData, again),
                 "a written setting is refused");
        require (again.dataDirectory.toStdString() == path.toStdString(),
                 "the setting read back differs");
    }

    const auto tree = maker.tree (0);
    juce::String reason;
    const bool writable = ValueTreeTools::isWritable (tree, &reason);
    require (writable == takes (tree, 0), "the writer's verdict is wrong (" + reason + ")");

    for (bool withHeader : {false, true})
    {
        const auto written = ValueTreeTools::toFileData (tree, {withHeader});
        require (written.isEmpty() != writable, "written exactly when writable");
        if (!writable)
            continue;

        const auto plain = ValueTreeTools::toData (tree, false);
        juce::String error;
        const auto back = ValueTreeTools::fromData (written, &error);
        require (back.isValid(), "a written tree is refused (" + error + ")");
        require (ValueTreeTools::toData (back, false) == plain, "a tree read back differs");

        juce::MemoryInputStream in (written, false);
        const auto streamed = ValueTreeTools::streamToValueTree (in);
        require (streamed.isValid() && ValueTreeTools::toData (streamed, false) == plain,
                 "the settings-file reader reads a written tree differently");
    }
    return 0;
}
