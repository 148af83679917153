// The sysfs reading of one HID device: the bytes are its uevent file. Every text that comes out
// must be well-formed UTF-8 (it goes into device ids and log lines), and an id that is read must
// be the one the HID_ID line holds.
#include "FuzzSupport.h"

#include "hid/pelora_linux_HidProperties.h"
#include "infra/TextTools.h"

#include <algorithm>

namespace lh = pelora::linux_hid;
using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    const auto folder = scratch().getChildFile ("0003:1209:0001.0001");
    folder.createDirectory();
    const auto uevent = folder.getChildFile ("uevent");
    require (uevent.replaceWithData (data, size) || size == 0, "cannot write the uevent file");
    if (size == 0)
        uevent.create();

    pelora::PlatformDeviceProperties properties;
    const bool ok = lh::readSysfsProperties (folder, properties);
    require (isWellFormedUtf8 (juce::String (juce::CharPointer_UTF8 (properties.product.c_str()))),
             "product text is not UTF-8");
    require (
        isWellFormedUtf8 (juce::String (juce::CharPointer_UTF8 (properties.serialNumber.c_str()))),
        "serial text is not UTF-8");

    const auto text = lh::readSysfsText (uevent);
    require (isWellFormedUtf8 (text), "sysfs text is not UTF-8");
    require (text == text.trim(), "sysfs text not trimmed");

    // The same text as the reader decodes it: the first 4096 bytes, strictly.
    const auto decoded = infra::TextTools::fromUtf8Lossy (reinterpret_cast<const char*> (data),
                                                          std::min (size, (size_t)4096));
    long bus = -1, vendor = -1, product = -1;
    const bool parsed = lh::parseHidId (decoded, bus, vendor, product);
    require (parsed == ok, "the properties and the HID_ID line disagree");
    if (ok)
    {
        require (vendor == properties.vendorId && product == properties.productId,
                 "ids differ from the HID_ID line");
        require (vendor >= 0 && vendor <= 0xFFFFFFFFL && product >= 0 && product <= 0xFFFFFFFFL,
                 "id outside 32 bits");
    }

    const auto name = lh::ueventValue (text, "HID_NAME");
    require (isWellFormedUtf8 (name) && name == name.trim(), "HID_NAME value");
    return 0;
}
