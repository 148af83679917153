#include "RealInput.h"

#include "common/TestSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace realinput
{
namespace
{
Display* display()
{
    static Display* d = XOpenDisplay (nullptr);
    return d;
}

void settle()
{
    XSync (display(), False);
    morlaine::test::pumpMessagesFor (30);
}

void pressKeysym (KeySym sym, bool shift)
{
    auto* d = display();
    const auto code = XKeysymToKeycode (d, sym);
    if (code == 0)
        return;
    const auto shiftCode = XKeysymToKeycode (d, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    settle();
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, False, CurrentTime);
    settle();
}
} // namespace

bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void click (juce::Component& target)
{
    const auto centre = target.getScreenBounds().getCentre();
    auto* d = display();
    XTestFakeMotionEvent (d, -1, centre.x, centre.y, CurrentTime);
    settle();
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    settle();
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    settle();
}

void type (const juce::String& text)
{
    auto* d = display();
    for (auto c : text)
    {
        const auto sym = (KeySym)c; // Latin-1 keysyms equal their code points
        const auto code = XKeysymToKeycode (d, sym);
        // The character needs shift when it is not the key's unshifted symbol.
        const bool shift = code != 0 && XkbKeycodeToKeysym (d, code, 0, 0) != sym;
        pressKeysym (sym, shift);
    }
}

void key (const char* keysymName)
{
    pressKeysym (XStringToKeysym (keysymName), false);
}
} // namespace realinput
