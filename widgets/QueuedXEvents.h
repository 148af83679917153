// Hands the framework the X events that Xlib has already read but that nobody would dispatch.
//
// Why: the framework reads X events only when the X connection's socket becomes readable (its
// event loop polls the socket). Every Xlib call that waits for the server (XSync, any request
// with a reply) reads whatever events have arrived meanwhile into Xlib's own queue, and then the
// socket is empty: those events wait, undispatched, until some later event arrives on the socket.
// The framework itself does this when a window goes: it destroys the X window and calls XSync,
// which reads the Expose events that the server has just sent to the windows under the closed
// one. Without a compositor (a bare X server, a plain window manager), the closed window's
// picture then stays on the screen over the main window, a progress window that looks as if its
// transfer never ended, until the pointer moves there (seconds, or for ever on an idle desktop).
//
// A watch on one component (the main window's content) looks at Xlib's queue once per frame of
// that component's window (the framework's own repaint timer, so no timer of its own) and, when
// events are waiting there, runs the framework's X event handler, which dispatches them as if the
// socket had woken it: what lay under a closed window is drawn again within a frame.
//
// Message thread only. Without an X server (or before the first window) it does nothing; it
// never fails.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QueuedXEvents
{
public:
    // Watches while component is on the desktop (in a window); component must outlive this.
    explicit QueuedXEvents (juce::Component& component);

    // Dispatches the events waiting in Xlib's queue now, if any; returns how many were waiting.
    static int dispatchWaitingEvents();

    // The number of events waiting in Xlib's queue that the framework has not dispatched (0
    // without an X server); for tests and checks.
    static int countWaitingEvents();

private:
    juce::VBlankAttachment m_frames;

    JUCE_DECLARE_NON_COPYABLE (QueuedXEvents)
};
