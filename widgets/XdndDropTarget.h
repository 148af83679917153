// The application windows' side of a file drag from another application, on X11 (the XDND
// protocol, versions 3 to 5).
//
// Why: the framework answers every XDND position with "accepted", before it even knows which
// files are dragged and whatever its drop target under the pointer thinks of them, so the drag
// source shows a drop that the window will ignore as taken. Here the window answers only once it
// has the dragged file list, and answers what the drop target under the pointer says at that
// moment (its isInterestedInFileDrag, asked again for every position), so the pointer of the
// source shows a refused drop as refused; a drop is reported finished as taken only when the
// target takes it.
//
// install() puts a filter in front of the framework's X event reading (its own table of X
// functions): the XDND messages addressed to one of the application's windows and the answer to
// this class's request for the file list are taken from the framework and handled here, on the
// message thread, as the framework reads them; everything else (the framework's own drags out of the
// window included) passes untouched. The window's drop targets are driven through the
// framework's own peer operations (drag move, exit and drop), so they see exactly what they
// would otherwise.
//
// A drag that offers no "text/uri-list" is refused. Only local file URIs ("file:///path" or
// "file://localhost/path", percent escapes decoded, well-formed UTF-8) become files; other lines
// are left out.
//
// Threads: message thread only. Without an X server install() does nothing; it never fails.
#pragma once

class XdndDropTarget
{
public:
    // Idempotent; call it on the message thread once a window may take drops. Returns true when
    // the filter is in place (false without an X server).
    static bool install();
};
