#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XReadAhead.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>

namespace morlaine::test
{
namespace
{
struct Look
{
    Atom type;
    bool seen;
};

// Notes a message of the type and leaves every event where it is.
Bool notesType (Display*, XEvent* e, XPointer arg)
{
    auto* look = reinterpret_cast<Look*> (arg);
    if (e->type == ClientMessage && e->xclient.message_type == look->type)
        look->seen = true;
    return False;
}
} // namespace

bool readXMessageAhead (const char* messageType, int timeoutMs)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    pollfd connection{ConnectionNumber (display), POLLIN, 0};
    for (int waited = 0; waited <= timeoutMs; waited += 50)
    {
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            Look look{XInternAtom (display, messageType, False), false};
            XEvent unused;
            (void)XEventsQueued (display, QueuedAfterReading);
            (void)XCheckIfEvent (display, &unused, notesType, reinterpret_cast<XPointer> (&look));
            if (look.seen)
                return true;
        }
        (void)::poll (&connection, 1, 50); // a wait for the connection, not a pause
    }
    return false;
}
} // namespace morlaine::test
