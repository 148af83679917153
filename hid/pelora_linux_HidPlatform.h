// The production backend of the device layer on Linux: libudev finds hidraw devices at start and
// watches their arrival and removal; a device matches when its HID parent's vendor and product id
// equal the configured ones. The run-loop thread poll()s the udev monitor, every open hidraw
// descriptor and an eventfd that wakes it (the stop signal). Output reports are write()s of the
// report number (0) followed by the report; input reports are read()s into the buffer the layer
// registered. Properties come from sysfs and the report descriptor (pelora_linux_HidProperties).
//
// A desktop user needs read and write access to the instrument's /dev/hidraw node: the udev rule
// packaging/70-morlaine.rules grants it to the logged-in user. Without it the device is reported
// once on the debug output and not matched.
//
// Threads: as pelora::IHidPlatform. A write racing with the device's removal fails cleanly (the
// descriptor is closed under the device's write lock).
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <memory>

namespace pelora
{
std::unique_ptr<IHidPlatform> createLinuxHidPlatform();
} // namespace pelora
