// The framework installs its forgiving X error handler only in a real application; without it
// Xlib's default handler ends the process at the first harmless error (a window-manager property
// that the bare virtual X server does not know). Install a handler that ignores errors, as the
// application's own does, before any window is opened.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const bool installed = []
{
    XSetErrorHandler (ignoreXError);
    return true;
}();
} // namespace
