#include "hid/pelora_linux_HidProperties.h"

#include "infra/TextTools.h"

#include <array>
#include <cmath>

namespace pelora::linux_hid
{
namespace
{
// Report ids are masked to 8 bits, so they can index arrays of this size directly.
constexpr int kMaxReportIds = 256;
constexpr int kMaxPushDepth = 16;

// The global items that matter for report sizes. They stay in force from one main item to the
// next, and push and pop save and restore them together.
struct Globals
{
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    int reportId = 0;
};

// Assembles a little-endian value: the bytes 34 12 give 0x1234. An item without data yields 0;
// size must not exceed 4.
std::uint32_t itemValue (const std::uint8_t* p, int size) noexcept
{
    std::uint32_t v = 0;

    for (int i = 0; i < size; ++i)
        v |= (std::uint32_t)p[i] << (8 * i);

    return v;
}

// Rounds up: 12 bits become (12 + 7) / 8 = 2 bytes.
long bitsToBytes (std::uint64_t bits) noexcept
{
    return (long)((bits + 7) / 8);
}

juce::String readText (const juce::File& file, int maxBytes)
{
    juce::FileInputStream in (file);

    if (!in.openedOk())
        return {};

    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, maxBytes);
    // Outside bytes: anything that is not well-formed UTF-8 becomes '?', so the string code below
    // never sees an overlong or cut-short sequence.
    return infra::TextTools::fromUtf8Lossy (static_cast<const char*> (block.getData()),
                                            block.getSize());
}

// Takes hex with or without the 0x prefix, so "0210" gives 528. Text with other characters gives 0
// rather than a partly read number.
long parseHex (const juce::String& text)
{
    const auto t = text.trim();

    if (t.isEmpty() || !t.containsOnly ("0123456789abcdefABCDEFx"))
        return 0;

    return (long)(t.startsWithIgnoreCase ("0x") ? t.substring (2) : t).getHexValue64();
}

std::string toStdString (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

//==============================================================================
ReportSizes parseReportDescriptor (const std::uint8_t* data, std::size_t size) noexcept
{
    ReportSizes result;

    if (data == nullptr)
        return result;

    size = std::min (size, kMaxReportDescriptorSize);

    std::array<std::uint64_t, kMaxReportIds> inputBits{}, outputBits{}, featureBits{};
    std::array<Globals, kMaxPushDepth> stack{};
    int depth = 0;
    Globals g;
    std::size_t pos = 0;

    while (pos < size)
    {
        const std::uint8_t prefix = data[pos];

        if (prefix == 0xFE) // long item: size, tag, data
        {
            if (pos + 2 >= size)
            {
                result.malformed = true;
                break;
            }

            pos += 3u + data[pos + 1];
            continue;
        }

        int itemSize = prefix & 3;

        if (itemSize == 3)
            itemSize = 4;

        const int type = (prefix >> 2) & 3;
        const int tag = (prefix >> 4) & 0xF;

        if (pos + 1 + (std::size_t)itemSize > size)
        {
            result.malformed = true;
            break;
        }

        const auto value = itemValue (data + pos + 1, itemSize);
        pos += 1u + (std::size_t)itemSize;

        if (type == 0) // main
        {
            const std::uint64_t bits = (std::uint64_t)g.reportSize * g.reportCount;
            const auto id = (size_t)g.reportId;

            if (tag == 0x8)
                inputBits[id] += bits;
            else if (tag == 0x9)
                outputBits[id] += bits;
            else if (tag == 0xB)
                featureBits[id] += bits;
        }
        else if (type == 1) // global
        {
            switch (tag)
            {
            case 0x7:
                g.reportSize = value;
                break;
            case 0x9:
                g.reportCount = value;
                break;
            case 0x8:
                g.reportId = (int)(value & 0xFF);
                result.usesReportIds = true;
                break;
            case 0xA:
                if (depth < kMaxPushDepth)
                    stack[(size_t)depth++] = g;
                break;
            case 0xB:
                if (depth > 0)
                    g = stack[(size_t)--depth];
                break;
            default:
                break;
            }
        }
    }

    const long idByte = result.usesReportIds ? 1 : 0;

    for (int id = 0; id < kMaxReportIds; ++id)
    {
        if (inputBits[(size_t)id] > 0)
            result.maxInput =
                std::max (result.maxInput, bitsToBytes (inputBits[(size_t)id]) + idByte);
        if (outputBits[(size_t)id] > 0)
            result.maxOutput =
                std::max (result.maxOutput, bitsToBytes (outputBits[(size_t)id]) + idByte);
        if (featureBits[(size_t)id] > 0)
            result.maxFeature =
                std::max (result.maxFeature, bitsToBytes (featureBits[(size_t)id]) + idByte);
    }

    for (auto* reportSize : {&result.maxInput, &result.maxOutput, &result.maxFeature})
    {
        if (*reportSize > kMaxReportSize)
        {
            *reportSize = 0;
            result.malformed = true;
        }
    }

    return result;
}

//==============================================================================
juce::String ueventValue (const juce::String& ueventText, const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines (ueventText);

    // Including "=" in the match keeps a key from matching a longer one that begins with it. The
    // first matching line wins, and the value may itself contain "=".
    for (const auto& line : lines)
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim();

    return {};
}

bool parseHidId (const juce::String& ueventText, long& bus, long& vendorId, long& productId)
{
    const auto value = ueventValue (ueventText, "HID_ID");
    juce::StringArray parts;
    parts.addTokens (value, ":", "");

    if (parts.size() != 3)
        return false;

    // At most eight hex digits keep each number within 32 bits. All parts are checked before an
    // output is written, so a failure leaves the caller's values alone.
    for (const auto& p : parts)
        if (p.isEmpty() || !p.containsOnly ("0123456789abcdefABCDEF") || p.length() > 8)
            return false;

    bus = (long)parts[0].getHexValue64();
    vendorId = (long)parts[1].getHexValue64();
    productId = (long)parts[2].getHexValue64();
    return true;
}

// Bus 1 with path "1.2" gives 0x01000000 + 0x00100000 + 0x00020000 = 0x01120000.
long makeLocationId (int busNumber, const juce::String& devpath)
{
    std::uint32_t location = (std::uint32_t) (busNumber & 0xFF) << 24;

    juce::StringArray ports;
    ports.addTokens (devpath.trim(), ".", "");
    ports.removeEmptyStrings();

    // The shift runs 20, 16, 12, 8, 4, 0 and then turns negative, which ends the loop after six
    // ports.
    int shift = 20;

    for (const auto& port : ports)
    {
        if (shift < 0)
            break;

        location |= (std::uint32_t) (port.getIntValue() & 0xF) << shift;
        shift -= 4;
    }

    return (long)location;
}

// At 480 Mbit/s a bInterval of 4 gives 125 << 3 = 1000 us; at 12 Mbit/s a bInterval of 10 gives
// 10000 us. A value of 0 or less yields 0, meaning unknown.
long reportIntervalMicroseconds (int bInterval, double speedMbps)
{
    if (bInterval <= 0)
        return 0;

    if (speedMbps >= 480.0)
    {
        // The cap bounds the shift at 15, so the longest result here is 4096000 us.
        const int exponent = std::min (bInterval, 16) - 1;
        return 125L << exponent;
    }

    return (long)bInterval * 1000L;
}

juce::String readSysfsText (const juce::File& file)
{
    return readText (file, 4096).trim();
}

//==============================================================================
bool readSysfsProperties (const juce::File& hidDeviceFolder, PlatformDeviceProperties& properties)
{
    const auto uevent = readText (hidDeviceFolder.getChildFile ("uevent"), 4096);
    long bus = 0, vendorId = 0, productId = 0;

    // Returns before properties is touched.
    if (!parseHidId (uevent, bus, vendorId, productId))
        return false;

    properties.vendorId = vendorId;
    properties.productId = productId;

    // Report sizes from the descriptor.
    {
        juce::FileInputStream in (hidDeviceFolder.getChildFile ("report_descriptor"));

        // If the descriptor cannot be opened, the sizes keep their values; for the fresh
        // properties of the Linux backend that is 0, which makes it ask through the device node.
        if (in.openedOk())
        {
            juce::MemoryBlock block;
            in.readIntoMemoryBlock (block, (ssize_t)kMaxReportDescriptorSize);
            const auto sizes = parseReportDescriptor (
                static_cast<const std::uint8_t*> (block.getData()), block.getSize());
            properties.maxInputReportSize = sizes.maxInput;
            properties.maxOutputReportSize = sizes.maxOutput;
        }
    }

    // These come with any bus and serve as fallback; non-empty USB texts replace them further
    // down.
    properties.product = toStdString (ueventValue (uevent, "HID_NAME"));
    properties.serialNumber = toStdString (ueventValue (uevent, "HID_UNIQ"));

    // The USB device above: the HID node sits in a USB interface, which sits in the device (other
    // buses, Bluetooth among them, have no USB device of their own here).
    const auto interface = hidDeviceFolder.getParentDirectory();
    const auto candidate = interface.getParentDirectory();
    // The bus number alone is not enough: a virtual HID device can state USB without sitting in a
    // USB interface. The marker files confirm both folders before they are read.
    const bool onUsb = bus == 0x0003 &&
                       interface.getChildFile ("bInterfaceNumber").existsAsFile() &&
                       candidate.getChildFile ("idVendor").existsAsFile();
    const auto usbDevice = onUsb ? candidate : juce::File();

    if (usbDevice != juce::File())
    {
        properties.versionNumber = parseHex (readSysfsText (usbDevice.getChildFile ("bcdDevice")));

        // Bus number and port path are decimal, unlike bcdDevice and bInterval, which sysfs writes
        // in hex.
        const auto busNumber = readSysfsText (usbDevice.getChildFile ("busnum")).getIntValue();
        const auto devpath = readSysfsText (usbDevice.getChildFile ("devpath"));
        properties.locationId = makeLocationId (busNumber, devpath);

        const auto manufacturer = readSysfsText (usbDevice.getChildFile ("manufacturer"));
        const auto product = readSysfsText (usbDevice.getChildFile ("product"));
        const auto serial = readSysfsText (usbDevice.getChildFile ("serial"));

        properties.manufacturer = toStdString (manufacturer);

        if (product.isNotEmpty())
            properties.product = toStdString (product);
        if (serial.isNotEmpty())
            properties.serialNumber = toStdString (serial);

        // The interrupt IN endpoint of the interface between the USB device and the HID node.
        const double speed = readSysfsText (usbDevice.getChildFile ("speed")).getDoubleValue();

        // Stops at the first interrupt IN endpoint; without one, the interval keeps its value.
        for (const auto& endpoint :
             interface.findChildFiles (juce::File::findDirectories, false, "ep_*"))
        {
            if (readSysfsText (endpoint.getChildFile ("direction")) != "in" ||
                readSysfsText (endpoint.getChildFile ("type")) != "Interrupt")
                continue;

            // Parsed as hex: "0a" means 10.
            const auto bInterval =
                (int)parseHex (readSysfsText (endpoint.getChildFile ("bInterval")));
            properties.reportInterval = reportIntervalMicroseconds (bInterval, speed);
            break;
        }
    }

    return true;
}
} // namespace pelora::linux_hid
