// The HID report descriptor parser: the bytes are a descriptor. The sizes are never negative, only
// the first 4096 bytes count, and an item cut short marks the descriptor as malformed.
#include "FuzzSupport.h"

#include "hid/pelora_linux_HidProperties.h"

#include <vector>

namespace lh = pelora::linux_hid;
using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    // A copy of exactly the input, so a read past its end is seen by the address checker.
    std::vector<std::uint8_t> bytes (data, data + size);
    const auto sizes = lh::parseReportDescriptor (bytes.data(), bytes.size());
    require (sizes.maxInput >= 0 && sizes.maxOutput >= 0 && sizes.maxFeature >= 0,
             "negative report size");
    require (sizes.maxInput <= lh::kMaxReportSize && sizes.maxOutput <= lh::kMaxReportSize &&
                 sizes.maxFeature <= lh::kMaxReportSize,
             "a report size larger than the kernel passes on");

    if (size > lh::kMaxReportDescriptorSize)
    {
        const auto cut = lh::parseReportDescriptor (bytes.data(), lh::kMaxReportDescriptorSize);
        require (cut.maxInput == sizes.maxInput && cut.maxOutput == sizes.maxOutput &&
                     cut.maxFeature == sizes.maxFeature && cut.malformed == sizes.malformed,
                 "bytes past 4096 changed the result");
    }
    return 0;
}
