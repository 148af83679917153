#include "widgets/XServerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace
{
// The atoms that the framework looks up without creating them.
const char* const kAtomNames[] = {"WM_PROTOCOLS",
                                  "WM_TAKE_FOCUS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "WM_CHANGE_STATE",
                                  "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_WM_ALLOWED_ACTIONS"};

// Holds the connection until the process ends.
struct Connection
{
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

Connection& connection()
{
    static Connection instance;
    return instance;
}
} // namespace

bool XServerAtoms::prepareBeforeFirstWindow()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);
    auto& holder = connection();

    if (holder.display != nullptr)
        return true;

    const char* displayName = std::getenv ("DISPLAY");

    if (displayName == nullptr || *displayName == 0)
        return false;

    holder.display = XOpenDisplay (displayName);

    if (holder.display == nullptr)
        return false;

    for (auto* name : kAtomNames)
        XInternAtom (holder.display, name, False);

    XSync (holder.display, False);
    return true;
}
