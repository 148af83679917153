#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "widgets/XdndDropTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "infra/TextTools.h"

namespace
{
using juce::X11Symbols;
using ScopedXLock = juce::XWindowSystemUtilities::ScopedXLock;


// The drag over one of the application's windows (none while source is 0).
struct Drag
{
    ::Window source = 0, window = 0;
    bool offersUris = false;
    bool dataAsked = false, dataKnown = false;
    juce::StringArray files;
    juce::Point<int> screenPosition; // physical pixels, as the source sends it
    ::Time time = CurrentTime;
    bool positionOwed = false; // a position waits for its answer until the file list is in
    bool dropOwed = false;     // a drop waits for the file list
};

struct State
{
    X11Symbols::XNextEvent frameworkNextEvent = nullptr;
    ::Display* display = nullptr;
    Atom enter = None, position = None, status = None, leave = None, drop = None, finished = None,
         selection = None, typeList = None, uriList = None, actionCopy = None, property = None;
    Drag drag;
};

State& state()
{
    static State s;
    return s;
}

juce::ComponentPeer* peerOf (::Window window)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i);
            (::Window) (juce::pointer_sized_uint)peer->getNativeHandle() == window)
            return peer;
    return nullptr;
}

//==============================================================================
// Sending
void sendToSource (Atom type, long l1, long l2, long l3, long l4)
{
    auto& s = state();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = s.display;
    e.xclient.window = s.drag.source;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)s.drag.window;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    ScopedXLock lock;
    XSendEvent (s.display, s.drag.source, False, NoEventMask, &e);
    XFlush (s.display);
}

// Bit 1: positions are wanted everywhere in the window (the verdict depends on the point).
void sendStatus (bool accepted)
{
    sendToSource (state().status, (accepted ? 1 : 0) | 2, 0, 0,
                  accepted ? (long)state().actionCopy : (long)None);
}

void sendFinished (bool taken)
{
    sendToSource (state().finished, taken ? 1 : 0, taken ? (long)state().actionCopy : (long)None, 0,
                  0);
}

void askForFiles()
{
    auto& s = state();
    s.drag.dataAsked = true;
    ScopedXLock lock;
    XConvertSelection (s.display, s.selection, s.uriList, s.property, s.drag.window, s.drag.time);
    XFlush (s.display);
}

//==============================================================================
// The file list
int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A' + 10);
    return -1;
}

// The path of a local file URI, or empty for anything else.
juce::String pathOfUri (juce::String uri)
{
    if (!uri.startsWithIgnoreCase ("file://"))
        return {};
    uri = uri.substring (7);
    if (uri.startsWithIgnoreCase ("localhost/"))
        uri = uri.substring (9);
    if (!uri.startsWithChar ('/'))
        return {}; // a file of another host

    // Percent escapes are decoded to bytes; a '%' that starts no escape stays as it is (some
    // sources send paths unescaped).
    juce::MemoryOutputStream bytes;
    const auto utf8 = uri.toStdString();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const int high = i + 2 < utf8.size() ? hexValue ((juce::juce_wchar)utf8[i + 1]) : -1;
        const int low = i + 2 < utf8.size() ? hexValue ((juce::juce_wchar)utf8[i + 2]) : -1;
        if (utf8[i] == '%' && high >= 0 && low >= 0)
        {
            bytes.writeByte ((char)(high * 16 + low));
            i += 2;
        }
        else
            bytes.writeByte (utf8[i]);
    }
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getDataSize();
    if (size == 0 || std::memchr (data, 0, size) != nullptr ||
        !infra::TextTools::isValidUtf8 (data, size))
        return {};
    return juce::String::fromUTF8 (data, (int)size);
}

juce::StringArray readFiles (::Window window)
{
    auto& s = state();
    juce::MemoryBlock text;
    {
        ScopedXLock lock;
        long offset = 0;
        for (;;)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* bytes = nullptr;
            if (XGetWindowProperty (s.display, window, s.property, offset, 65536, False,
                                    AnyPropertyType, &type, &format, &items, &remaining,
                                    &bytes) != Success)
                break;
            const size_t length = (size_t)(format / 8) * items;
            if (bytes != nullptr)
            {
                text.append (bytes, length);
                XFree (bytes);
            }
            if (remaining == 0 || length == 0 || format != 8)
                break;
            offset += (long)(length / 4);
        }
        XDeleteProperty (s.display, window, s.property);
    }

    juce::StringArray lines, files;
    lines.addLines (infra::TextTools::fromUtf8Lossy (static_cast<const char*> (text.getData()),
                                                     text.getSize()));
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (const auto path = pathOfUri (line); path.isNotEmpty())
            files.add (path);
    }
    return files;
}

//==============================================================================
// The window's answer
juce::ComponentPeer::DragInfo dragInfo (juce::ComponentPeer& peer)
{
    const auto& d = state().drag;
    const auto logical =
        juce::Desktop::getInstance().getDisplays().physicalToLogical (d.screenPosition);
    juce::ComponentPeer::DragInfo info;
    info.files = d.files;
    info.position = peer.getComponent().getLocalPoint (nullptr, logical);
    return info;
}

// Asks the target under the pointer afresh and answers the source what it says.
void answerPosition()
{
    auto& d = state().drag;
    d.positionOwed = false;
    auto* peer = peerOf (d.window);
    bool accepted = false;
    if (peer != nullptr && !d.files.isEmpty())
    {
        auto info = dragInfo (*peer);
        // The peer asks a target only when the component under the pointer changes; leaving first
        // makes it ask again, so a verdict that changed during the drag is seen.
        peer->handleDragExit (info);
        accepted = peer->handleDragMove (info);
    }
    sendStatus (accepted);
}

void finishDrop()
{
    auto& d = state().drag;
    d.dropOwed = false;
    bool taken = false;
    if (auto* peer = peerOf (d.window); peer != nullptr && !d.files.isEmpty())
    {
        auto info = dragInfo (*peer);
        peer->handleDragExit (info);
        taken = peer->handleDragDrop (info);
    }
    sendFinished (taken);
    d = {};
}

void endDrag()
{
    auto& d = state().drag;
    if (auto* peer = peerOf (d.window); peer != nullptr && !d.files.isEmpty())
        peer->handleDragExit (dragInfo (*peer));
    d = {};
}

void onEnter (const XClientMessageEvent& m)
{
    auto& s = state();
    if (s.drag.source != 0)
        endDrag();

    const auto version = (unsigned long)m.data.l[1] >> 24;
    if (version < 3)
        return;

    Drag d;
    d.source = (::Window)m.data.l[0];
    d.window = m.window;
    if ((m.data.l[1] & 1) != 0)
    {
        ScopedXLock lock;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty (s.display, d.source, s.typeList, 0, 1024, False, XA_ATOM, &type,
                                &format, &items, &remaining, &bytes) == Success &&
            bytes != nullptr)
        {
            if (type == XA_ATOM && format == 32)
                for (unsigned long i = 0; i < items; ++i)
                    d.offersUris |= ((const unsigned long*)bytes)[i] == s.uriList;
            XFree (bytes);
        }
    }
    for (int i = 2; i < 5; ++i)
        d.offersUris |= (Atom)m.data.l[i] == s.uriList;
    s.drag = d;
}

void onPosition (const XClientMessageEvent& m)
{
    auto& d = state().drag;
    if (d.source == 0 || (::Window)m.data.l[0] != d.source)
        return;
    d.screenPosition = {(int)((unsigned long)m.data.l[2] >> 16) & 0xffff,
                        (int)(m.data.l[2] & 0xffff)};
    d.time = (::Time)m.data.l[3];
    if (!d.offersUris)
    {
        sendStatus (false);
        return;
    }
    if (!d.dataKnown)
    {
        d.positionOwed = true;
        if (!d.dataAsked)
            askForFiles();
        return;
    }
    answerPosition();
}

void onDrop (const XClientMessageEvent& m)
{
    auto& d = state().drag;
    if (d.source == 0 || (::Window)m.data.l[0] != d.source)
        return;
    if (!d.offersUris)
    {
        sendFinished (false);
        d = {};
        return;
    }
    if (!d.dataKnown)
    {
        d.dropOwed = true;
        if (!d.dataAsked)
        {
            d.time = (::Time)m.data.l[2];
            askForFiles();
        }
        return;
    }
    finishDrop();
}

void onFiles (const XSelectionEvent& e)
{
    auto& d = state().drag;
    if (d.source == 0 || e.requestor != d.window || !d.dataAsked || d.dataKnown)
        return;
    d.dataKnown = true;
    if (e.property != None)
        d.files = readFiles (e.requestor);
    if (d.dropOwed)
        finishDrop();
    else if (d.positionOwed)
        answerPosition();
}

void handle (const XEvent& e)
{
    const auto& s = state();
    if (e.type == SelectionNotify)
    {
        onFiles (e.xselection);
        return;
    }
    const auto& m = e.xclient;
    if (m.message_type == s.enter)
        onEnter (m);
    else if (m.message_type == s.position)
        onPosition (m);
    else if (m.message_type == s.drop)
        onDrop (m);
    else if (m.message_type == s.leave)
    {
        if (s.drag.source != 0 && (::Window)m.data.l[0] == s.drag.source)
            endDrag();
    }
}

// True for the events this class handles instead of the framework.
bool isTaken (const XEvent& e)
{
    const auto& s = state();
    if (e.type == ClientMessage && e.xclient.format == 32)
    {
        const auto type = e.xclient.message_type;
        if (type != s.enter && type != s.position && type != s.leave && type != s.drop)
            return false;
        return peerOf (e.xclient.window) != nullptr;
    }
    if (e.type == SelectionNotify)
        // Only this class asks for the drag's data (a late answer for an ended drag included).
        return e.xselection.selection == s.selection && peerOf (e.xselection.requestor) != nullptr;
    return false;
}

// Called by the framework's event reader, on the message thread, with the display locked (the
// lock may be taken again on the same thread). A taken event is handled here, inside the
// framework's reading loop, so that whatever the handler's own requests read ahead into Xlib's
// queue is read by that same loop.
int nextEvent (::Display* display, XEvent* event)
{
    auto& s = state();
    const int result = s.frameworkNextEvent (display, event);
    if (display == s.display && isTaken (*event))
    {
        const auto taken = *event;
        // An event of no window is skipped by the framework.
        event->xany.window = None;
        handle (taken);
    }
    return result;
}

} // namespace

bool XdndDropTarget::install()
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto* symbols = X11Symbols::getInstance();
    if (symbols->xNextEvent == &nextEvent)
        return true;

    auto& s = state();
    s.display = display;
    s.frameworkNextEvent = symbols->xNextEvent;
    {
        ScopedXLock lock;
        s.enter = XInternAtom (display, "XdndEnter", False);
        s.position = XInternAtom (display, "XdndPosition", False);
        s.status = XInternAtom (display, "XdndStatus", False);
        s.leave = XInternAtom (display, "XdndLeave", False);
        s.drop = XInternAtom (display, "XdndDrop", False);
        s.finished = XInternAtom (display, "XdndFinished", False);
        s.selection = XInternAtom (display, "XdndSelection", False);
        s.typeList = XInternAtom (display, "XdndTypeList", False);
        s.uriList = XInternAtom (display, "text/uri-list", False);
        s.actionCopy = XInternAtom (display, "XdndActionCopy", False);
        s.property = XInternAtom (display, "MORLAINE_DROPPED_FILES", False);
    }
    s.drag = {};
    symbols->xNextEvent = &nextEvent;
    return true;
}
