// Windows of these tests open on a bare virtual X server: its atoms are prepared first, and X
// errors are ignored as the application's own handler does (see widgets/XServerAtoms.h).
#include "widgets/XServerAtoms.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const bool prepared = []
{
    XSetErrorHandler (ignoreXError);
    return XServerAtoms::prepareBeforeFirstWindow();
}();
} // namespace
