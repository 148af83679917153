/* xdnd_drop_probe: a small X client that accepts one drop of files (the XDND protocol, version
 * 5) and prints what it received, for checking by hand that a drag out of the application's
 * window delivers its file to another program.
 *
 * Usage: xdnd_drop_probe [x y width height [seconds]]
 *   Opens a window at x,y (default 900,100, 300 x 300) that takes drops of "text/uri-list",
 *   prints "ready" once mapped, then "dropped <uri list>" for the first drop and ends with 0;
 *   ends with 1 when nothing was dropped within the given seconds (default 60).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void onAlarm (int sig)
{
    (void)sig;
    fprintf (stderr, "xdnd_drop_probe: nothing dropped\n");
    _exit (1);
}

static void sendClientMessage (Display* d, Window to, Atom type, long l0, long l1, long l2, long l3,
                               long l4)
{
    XEvent e;
    memset (&e, 0, sizeof (e));
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent (d, to, False, NoEventMask, &e);
    XFlush (d);
}

int main (int argc, char** argv)
{
    int x = 900, y = 100, w = 300, h = 300, seconds = 60;
    if (argc >= 5)
    {
        x = atoi (argv[1]);
        y = atoi (argv[2]);
        w = atoi (argv[3]);
        h = atoi (argv[4]);
    }
    if (argc >= 6)
        seconds = atoi (argv[5]);

    Display* d = XOpenDisplay (NULL);
    if (d == NULL)
    {
        fprintf (stderr, "xdnd_drop_probe: no display\n");
        return 2;
    }

    const Atom aware = XInternAtom (d, "XdndAware", False);
    const Atom enter = XInternAtom (d, "XdndEnter", False);
    const Atom position = XInternAtom (d, "XdndPosition", False);
    const Atom status = XInternAtom (d, "XdndStatus", False);
    const Atom drop = XInternAtom (d, "XdndDrop", False);
    const Atom leave = XInternAtom (d, "XdndLeave", False);
    const Atom finished = XInternAtom (d, "XdndFinished", False);
    const Atom selection = XInternAtom (d, "XdndSelection", False);
    const Atom actionCopy = XInternAtom (d, "XdndActionCopy", False);
    const Atom uriList = XInternAtom (d, "text/uri-list", False);
    const Atom property = XInternAtom (d, "XDND_PROBE_DATA", False);

    XSetWindowAttributes attributes;
    attributes.background_pixel = 0x3c8c3c;
    attributes.override_redirect = True; /* no window manager on a virtual server */
    const Window window = XCreateWindow (
        d, DefaultRootWindow (d), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    const long version = 5;
    XChangeProperty (d, window, aware, XA_ATOM, 32, PropModeReplace, (unsigned char*)&version, 1);
    XSelectInput (d, window, StructureNotifyMask | PropertyChangeMask);
    XMapRaised (d, window);
    XFlush (d);

    signal (SIGALRM, onAlarm);
    alarm ((unsigned)seconds);

    Window source = None;
    for (;;)
    {
        XEvent e;
        XNextEvent (d, &e);

        if (e.type == MapNotify)
        {
            printf ("ready\n");
            fflush (stdout);
        }
        else if (e.type == ClientMessage)
        {
            const Atom type = e.xclient.message_type;
            if (type == enter)
            {
                source = (Window)e.xclient.data.l[0];
                printf ("enter\n");
                fflush (stdout);
            }
            else if (type == position)
            {
                source = (Window)e.xclient.data.l[0];
                sendClientMessage (d, source, status, (long)window, 1 | 2, 0, 0, (long)actionCopy);
            }
            else if (type == leave)
            {
                printf ("leave\n");
                fflush (stdout);
            }
            else if (type == drop)
            {
                source = (Window)e.xclient.data.l[0];
                XConvertSelection (d, selection, uriList, property, window,
                                   (Time)e.xclient.data.l[2]);
                XFlush (d);
            }
        }
        else if (e.type == SelectionNotify)
        {
            Atom actualType;
            int actualFormat;
            unsigned long items, remaining;
            unsigned char* bytes = NULL;
            if (e.xselection.property != None &&
                XGetWindowProperty (d, window, property, 0, 65536, True, AnyPropertyType,
                                    &actualType, &actualFormat, &items, &remaining,
                                    &bytes) == Success &&
                bytes != NULL)
            {
                printf ("dropped %.*s\n", (int)items, (const char*)bytes);
                XFree (bytes);
            }
            else
            {
                printf ("dropped nothing\n");
            }
            fflush (stdout);
            if (source != None)
                sendClientMessage (d, source, finished, (long)window, 1, (long)actionCopy, 0, 0);
            XCloseDisplay (d);
            return 0;
        }
    }
}
