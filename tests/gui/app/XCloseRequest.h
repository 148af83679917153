// Asks a top-level window to close the way a window manager does when its close button is
// clicked: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the window's owner.
// Kept apart from the framework's headers (Xlib's macros clash with them). Any thread.
#pragma once

#include <string>

namespace shell_test
{
// display: ":N"; windowId: the decimal id xdotool prints. False when the server or the window
// cannot be reached.
bool sendCloseRequest (const std::string& display, const std::string& windowId);
} // namespace shell_test
