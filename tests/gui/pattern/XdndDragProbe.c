/* xdnd_drag_probe: a small X client that drops one file on the window under a point of the screen
 * (the XDND protocol, version 5 or the target's lower one), as a file manager does, for checking by
 * hand that a drop into the application's window reaches it.
 *
 * Usage: xdnd_drag_probe x y file [seconds]
 *   Offers "text/uri-list" with the file's URI (escaped; the path as given, not resolved), sends
 *   enter, position and, once the target accepts, drop to the XDND-aware top-level window under
 *   x,y; prints "accepted" or
 *   "refused" for the target's answer, "sent <uri>" once the target has read the data and
 *   "finished <0|1>" with the target's verdict, and ends with 0; ends with 1 when the target does
 *   not answer within the given seconds (default 10), 2 on bad arguments or no target.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void onAlarm (int sig)
{
    (void)sig;
    fprintf (stderr, "xdnd_drag_probe: no answer\n");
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

/* The deepest window under x,y that has XdndAware, climbing from the root's children; its
 * protocol version goes to *version. */
static Window findAwareWindow (Display* d, Atom aware, int x, int y, long* version)
{
    Window root = DefaultRootWindow (d), current = root, found = None;
    for (;;)
    {
        Window child = None;
        int cx, cy;
        if (!XTranslateCoordinates (d, root, current, x, y, &cx, &cy, &child))
            return found;
        if (current != root)
        {
            Atom type;
            int format;
            unsigned long items, remaining;
            unsigned char* bytes = NULL;
            if (XGetWindowProperty (d, current, aware, 0, 1, False, XA_ATOM, &type, &format, &items,
                                    &remaining, &bytes) == Success &&
                bytes != NULL)
            {
                *version = (long)*(const unsigned long*)bytes;
                XFree (bytes);
                found = current;
            }
        }
        if (child == None)
            return found;
        current = child;
    }
}

/* "file://" and the path with every byte outside the unreserved set escaped. */
static void fileUri (const char* path, char* out, size_t size)
{
    static const char* hex = "0123456789ABCDEF";
    size_t n = (size_t)snprintf (out, size, "file://");
    for (const unsigned char* p = (const unsigned char*)path; *p != 0 && n + 4 < size; ++p)
    {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            strchr ("/-_.~", *p) != NULL)
            out[n++] = (char)*p;
        else
        {
            out[n++] = '%';
            out[n++] = hex[*p >> 4];
            out[n++] = hex[*p & 15];
        }
    }
    out[n] = 0;
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf (stderr, "usage: xdnd_drag_probe x y file [seconds]\n");
        return 2;
    }
    const int x = atoi (argv[1]), y = atoi (argv[2]);
    const int seconds = argc >= 5 ? atoi (argv[4]) : 10;
    /* The path goes out as a file manager names it: an absolute path exactly as given (links,
     * "." and ".." untouched, and it need not exist), a relative one after the working folder. */
    char absolute[PATH_MAX];
    if (argv[3][0] == '/')
        snprintf (absolute, sizeof (absolute), "%s", argv[3]);
    else
    {
        char here[PATH_MAX];
        if (getcwd (here, sizeof (here)) == NULL)
        {
            fprintf (stderr, "xdnd_drag_probe: no working folder\n");
            return 2;
        }
        snprintf (absolute, sizeof (absolute), "%s/%s", here, argv[3]);
    }
    char uri[4 * PATH_MAX + 16];
    fileUri (absolute, uri, sizeof (uri));
    char data[sizeof (uri) + 2];
    snprintf (data, sizeof (data), "%s\r\n", uri);

    Display* d = XOpenDisplay (NULL);
    if (d == NULL)
    {
        fprintf (stderr, "xdnd_drag_probe: no display\n");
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

    long version = 5;
    const Window target = findAwareWindow (d, aware, x, y, &version);
    if (version > 5)
        version = 5; /* the lower of the two sides' versions */
    if (target == None)
    {
        fprintf (stderr, "xdnd_drag_probe: no drop target at %d,%d\n", x, y);
        return 2;
    }

    /* An unmapped window of our own owns the selection and receives the answers. */
    const Window window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, selection, window, CurrentTime);
    XFlush (d);

    signal (SIGALRM, onAlarm);
    alarm ((unsigned)seconds);

    sendClientMessage (d, target, enter, (long)window, version << 24, (long)uriList, 0, 0);
    sendClientMessage (d, target, position, (long)window, 0, ((long)x << 16) | (y & 0xffff),
                       CurrentTime, (long)actionCopy);

    /* As a user does: the button is released once the pointer has rested a moment and the target
     * has answered; only then comes the drop. */
    int answered = 0, accepted = 0, dropped = 0, quietMs = 0;
    for (;;)
    {
        if (XPending (d) == 0)
        {
            usleep (20 * 1000);
            quietMs += 20;
            if (answered && !dropped && quietMs >= 300)
            {
                printf (accepted ? "accepted\n" : "refused\n");
                fflush (stdout);
                if (!accepted)
                {
                    sendClientMessage (d, target, leave, (long)window, 0, 0, 0, 0);
                    XCloseDisplay (d);
                    return 0;
                }
                sendClientMessage (d, target, drop, (long)window, 0, CurrentTime, 0, 0);
                dropped = 1;
            }
            continue;
        }
        quietMs = 0;

        XEvent e;
        XNextEvent (d, &e);

        if (e.type == ClientMessage && e.xclient.message_type == status)
        {
            if (!dropped)
            {
                answered = 1;
                accepted = (e.xclient.data.l[1] & 1) != 0;
            }
        }
        else if (e.type == SelectionRequest)
        {
            XSelectionRequestEvent* r = &e.xselectionrequest;
            XEvent answer;
            memset (&answer, 0, sizeof (answer));
            answer.xselection.type = SelectionNotify;
            answer.xselection.display = d;
            answer.xselection.requestor = r->requestor;
            answer.xselection.selection = r->selection;
            answer.xselection.target = r->target;
            answer.xselection.time = r->time;
            answer.xselection.property = None;
            if (r->target == uriList && r->property != None)
            {
                XChangeProperty (d, r->requestor, r->property, uriList, 8, PropModeReplace,
                                 (const unsigned char*)data, (int)strlen (data));
                answer.xselection.property = r->property;
                printf ("sent %s\n", uri);
                fflush (stdout);
            }
            XSendEvent (d, r->requestor, False, NoEventMask, &answer);
            XFlush (d);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == finished)
        {
            printf ("finished %d\n", (int)(e.xclient.data.l[1] & 1));
            fflush (stdout);
            XCloseDisplay (d);
            return 0;
        }
    }
}
