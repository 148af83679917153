// Prepares a bare X server (a virtual one without a window manager) for the framework's windows.
//
// The framework's X11 code looks some window-manager atoms up only "if they exist" (WM_PROTOCOLS,
// WM_DELETE_WINDOW, _NET_WM_WINDOW_TYPE, ...) and then uses them even when they do not: on a server
// where no window manager or other client has created them, the first window's requests fail with
// BadAtom: a program without the application object's forgiving X error handler (a GUI test
// program) is ended by Xlib, and the application's window goes without its window-manager
// properties (close button protocol, window type). prepareBeforeFirstWindow() creates those atoms
// over a connection of its own and keeps that connection open until the process ends, because a
// virtual X server forgets its atoms when its last client disconnects. On a normal desktop it
// changes nothing.
//
// Call it on the message thread before the first window or display query (the application at the
// start of initialise, GUI test programs before their first test). Without a DISPLAY it does
// nothing; it never fails.
#pragma once

class XServerAtoms
{
public:
    // Idempotent; returns true when the atoms are in place (false without an X server).
    static bool prepareBeforeFirstWindow();
};
