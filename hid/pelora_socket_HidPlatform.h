// The socket bridge backend of the device layer (target hid_socket): runs the whole stack against
// an instrument in another process (the instrument simulator program, tests, outside conformance
// peers). The layer connects as a client to a Unix SOCK_SEQPACKET socket at a configured path
// (infra::AppConfig::instrumentSocketPath in demo builds). A successful connection is one matched
// device (arrival); end of file or a reset is its removal; while unconnected it retries every
// 250 ms. Every datagram from the peer is one input report (1024 bytes; other lengths reach the
// layer, which ignores them); every output report goes to the peer as one datagram of the report
// alone (1024 bytes, without the report number byte).
//
// The peer must run as the same user (checked with SO_PEERCRED); another user's socket at the
// path is refused and reported once on the debug output.
//
// Select it before the transport's first connection poll:
//     pelora::HidManager::setPlatformFactory (pelora::makeSocketHidPlatformFactory (path));
//
// Threads: as pelora::IHidPlatform; writes from any thread, serialised with the closing of the
// connection by the device's write lock.
#pragma once

#include "hid/pelora_HidPlatform.h"

#include <juce_core/juce_core.h>

namespace pelora
{
// Retry period while no peer is listening.
constexpr int kSocketRetryIntervalMs = 250;

// Creates socket bridge platforms for the given path.
PlatformFactory makeSocketHidPlatformFactory (const juce::String& socketPath);

// The device properties the bridge reports for its peer: the configured ids, 1024-byte reports,
// "Morlaine" by "VESKAR".
PlatformDeviceProperties socketBridgeProperties (long vendorId, long productId);
} // namespace pelora
