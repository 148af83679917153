#include "XCloseRequest.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace shell_test
{
bool sendCloseRequest (const std::string& display, const std::string& windowId)
{
    Display* connection = XOpenDisplay (display.c_str());
    if (connection == nullptr)
        return false;

    const auto window = static_cast<Window> (std::strtoul (windowId.c_str(), nullptr, 10));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long> (XInternAtom (connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;

    const bool sent =
        window != 0 && XSendEvent (connection, window, False, NoEventMask, &event) != 0;
    XSync (connection, False);
    XCloseDisplay (connection);
    return sent;
}
} // namespace shell_test
