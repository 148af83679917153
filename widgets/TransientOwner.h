// Ties the application's modal windows to the window they belong to, on X11.
//
// Why: the framework opens every dialog as an independent top-level X window; it sets no
// WM_TRANSIENT_FOR and calls every window a normal one. A window manager then stacks a dialog like
// any other window: clicking the main window raises it above an open modal dialog (which keeps
// the main window's input blocked, so the application looks frozen), and a dialog opened over
// another dialog may even appear beneath it. Marking the dialog as transient for its owner (and
// of the dialog window type) makes the window manager keep it above that owner.
//
// follow() watches one top-level window until it is deleted: whenever the window is on the
// desktop (and again when it is shown), its X window gets WM_TRANSIENT_FOR naming the owner's X
// window, _NET_WM_WINDOW_TYPE_DIALOG, and is raised when shown. The owner is the window of the
// nearest modal component below it (so a dialog opened from a dialog stays above that one), else
// the first showing top-level window that is not a followed dialog (the main window). Without
// an X server, or with no owner, it does nothing. Message thread only.
//
// Whenever a followed window or its owner is brought to the front, the followed modal windows
// are raised again in the order they went modal, the newest on top: the framework's own restack
// at that moment puts an older modal window above a newer one on X11 (without a window manager,
// the login form then covered the account notice that blocks it).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TransientOwner
{
public:
    // Starts following window (a top-level window, usually not yet shown); ties it at once when
    // it is on the desktop. Following the same window twice changes nothing.
    static void follow (juce::Component& window);

    // The owner follow() would tie window to now, or nullptr.
    static juce::Component* ownerFor (const juce::Component& window);

    // The X window that window's X window is transient for (0 when none or without X); for
    // tests and checks.
    static unsigned long transientForOf (const juce::Component& window);
    // The X window of a component on the desktop (0 when none).
    static unsigned long nativeWindowOf (const juce::Component& window);
};
