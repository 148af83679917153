#include "hid/pelora_linux_HidNodeChoice.h"

#include <cstring>

namespace pelora::linux_hid
{
NodeVerdict judgeNode (const juce::String& devnode, long maxInputReportSize,
                       long maxOutputReportSize)
{
    if (maxInputReportSize == kInstrumentReportSize && maxOutputReportSize == kInstrumentReportSize)
        return {true, devnode + " taken: its reports are 1024 bytes in and out"};

    if (maxInputReportSize == 0 && maxOutputReportSize == 0)
        return {true, devnode + " taken: its report sizes could not be read"};

    return {false, devnode + " not taken: its reports are " + juce::String (maxInputReportSize) +
                       " bytes in and " + juce::String (maxOutputReportSize) +
                       " bytes out, not 1024 (another interface of the instrument)"};
}

MonitorAction monitorActionFor (const char* action) noexcept
{
    if (action == nullptr)
        return MonitorAction::kIgnore;

    if (std::strcmp (action, "add") == 0 || std::strcmp (action, "change") == 0)
        return MonitorAction::kConsider;

    if (std::strcmp (action, "remove") == 0)
        return MonitorAction::kRemove;

    return MonitorAction::kIgnore;
}
} // namespace pelora::linux_hid
