// The device properties that the Linux backend derives from sysfs and from the HID report
// descriptor: vendor and product id, version (bcdDevice), a location id made from the USB bus and
// port path, the largest input, output and feature report, the interrupt endpoint's report
// interval, and the manufacturer, product and serial number texts.
//
// Pure file reading and parsing, kept apart from libudev so that tests can run it on fixture
// folders shaped like sysfs. Any thread. Malformed or missing files leave the affected values 0 or
// empty; nothing here throws or reads past a buffer.
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace pelora::linux_hid
{
//==============================================================================
// Report sizes in bytes as the device sends or expects them: the data bits of the largest report
// of each kind, rounded up to whole bytes, plus one byte for the report id when the descriptor
// uses report ids.
struct ReportSizes
{
    long maxInput = 0;
    long maxOutput = 0;
    long maxFeature = 0;
    bool usesReportIds = false;
    bool malformed = false; // an item ran past the end of the descriptor
};

// The largest descriptor the kernel hands out.
constexpr std::size_t kMaxReportDescriptorSize = 4096;
// The largest report the kernel passes on. A descriptor that declares a larger one is broken or
// hostile: that size counts as 0 and the descriptor as malformed, so nobody allocates buffers of
// the declared size for it.
constexpr long kMaxReportSize = 16384;

ReportSizes parseReportDescriptor (const std::uint8_t* data, std::size_t size) noexcept;

//==============================================================================
// "HID_ID=0003:00001209:00000001" in a HID device's uevent text: bus, vendor, product.
bool parseHidId (const juce::String& ueventText, long& bus, long& vendorId, long& productId);

// The value of "KEY=value" in a uevent text, empty when absent.
juce::String ueventValue (const juce::String& ueventText, const juce::String& key);

// A location id in the usual form: the bus number in the top byte, then one nibble per port of
// the port path ("1.2.3"), from the highest nibble down. Ports above 15 are kept to their low
// nibble; paths deeper than six ports are cut.
long makeLocationId (int busNumber, const juce::String& devpath);

// The report interval in microseconds from an interrupt endpoint's bInterval and the bus speed
// in Mbit/s (sysfs "speed"): frames of 1 ms below high speed, 2^(bInterval-1) microframes of
// 125 us from high speed up.
long reportIntervalMicroseconds (int bInterval, double speedMbps);

//==============================================================================
// Reads the properties of one HID device from its sysfs folder (the HID device node, the parent
// of hidraw/hidrawN): uevent and report_descriptor there, the USB interface above it (its
// interrupt IN endpoint) and the USB device above that (idVendor, idProduct, bcdDevice, busnum,
// devpath, speed, manufacturer, product, serial). Returns false when the folder has no usable
// HID_ID; the other values are then left as they were.
bool readSysfsProperties (const juce::File& hidDeviceFolder, PlatformDeviceProperties& properties);

// A small text file of sysfs, trimmed (at most 4 KiB read).
juce::String readSysfsText (const juce::File& file);
} // namespace pelora::linux_hid
