// Which hidraw nodes the Linux backend takes, and what it does with the udev monitor's events.
//
// An instrument with more than one HID interface has one hidraw node per interface, all with the
// instrument's vendor and product id; only the interface whose report descriptor declares the
// 1024-byte input and output reports carries the transfer frame. A node whose sizes were read and
// differ is not taken; a node whose sizes could not be read at all is taken, as the only guess
// left (the transport refuses reports of any other length anyway). Every verdict comes with the
// debug line that says why.
//
// "add" and "change" events both lead to a look at the node: installing the udev rule and running
// "udevadm trigger" sends "change" for a node that could not be opened before, so it is taken
// without a re-plug. Pure functions, any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace pelora::linux_hid
{
// The instrument's report size, both directions.
constexpr long kInstrumentReportSize = 1024;

struct NodeVerdict
{
    bool take = false;
    juce::String line; // the debug line to write
};

// The verdict on one matching node, from the sizes of its largest input and output reports
// (0: unknown).
NodeVerdict judgeNode (const juce::String& devnode, long maxInputReportSize,
                       long maxOutputReportSize);

enum class MonitorAction
{
    kIgnore,
    kConsider, // look at the node (it may be new, or openable now)
    kRemove
};

// What a udev monitor event's action asks for (null: nothing).
MonitorAction monitorActionFor (const char* action) noexcept;
} // namespace pelora::linux_hid
