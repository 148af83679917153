// The framework's X11 code looks up some window-manager atoms only "if they exist" and then uses
// them even when they do not: on a bare virtual X server (no window manager has created them) the
// first window then fails with BadAtom and Xlib ends the process. Creating the atoms once, before
// the framework opens its own connection, gives the windows of these tests the server a desktop
// would have.
// The connection stays open until the program ends.
#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
struct AtomsBeforeTheFramework
{
    AtomsBeforeTheFramework()
    {
        const char* displayName = std::getenv ("DISPLAY");

        if (displayName == nullptr)
            return;

        if ((display = XOpenDisplay (displayName)) != nullptr)
        {
            static const char* const names[] = {"WM_PROTOCOLS",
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

            for (auto* name : names)
                XInternAtom (display, name, False);

            // Kept open: a virtual X server resets (and forgets its atoms) when its last client
            // goes, which may happen between two windows of a test.
            XSync (display, False);
        }
    }

    ~AtomsBeforeTheFramework()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

const AtomsBeforeTheFramework atomsBeforeTheFramework;
} // namespace
