/*
 * Plays the source side of an XDND drag over its own X connection. It reads the target's XdndAware
 * version, claims the selection, then sends enter and position without waiting. After that a loop
 * reacts to the replies: an accepting status triggers the drop, selection requests get the URI
 * list, and the finished message ends the exchange with an empty result. The target must be
 * handling its own events meanwhile, because the call blocks its thread until an outcome or the
 * deadline.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <chrono>

namespace moxilyn::webview::test {

namespace {

// Filled by position in xdnd_drop, so the member order must match the order of the XInternAtom
// calls there.
struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, copy, uri_list;
};

void send_client(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3,
                 long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the target
    // window.
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

// Answers a selection request: the list for text/uri-list, a refusal for anything else.
void serve(Display* d, const XSelectionRequestEvent& req, const Atoms& a, const std::string& list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    // A property of None is how a selection owner refuses; it stays for other targets and for
    // requests that name no property.
    reply.xselection.property = None;
    if (req.target == a.uri_list && req.property != None) {
        // The data must be on the requestor's window before the notify goes out, since the notify
        // tells it to read the property.
        XChangeProperty(d, req.requestor, req.property, a.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.xselection.property = req.property;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

unsigned long x11_window_id(void* gdk_window) {
    return gdk_x11_window_get_xid(static_cast<GdkWindow*>(gdk_window));
}

std::string xdnd_drop(unsigned long target_id, int x, int y, const std::string& uri_list,
                      int timeout_ms) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "cannot open the display";
    const Window target = static_cast<Window>(target_id);
    const Atoms a{XInternAtom(d, "XdndAware", False),     XInternAtom(d, "XdndEnter", False),
                  XInternAtom(d, "XdndPosition", False),  XInternAtom(d, "XdndStatus", False),
                  XInternAtom(d, "XdndDrop", False),      XInternAtom(d, "XdndFinished", False),
                  XInternAtom(d, "XdndSelection", False), XInternAtom(d, "XdndActionCopy", False),
                  XInternAtom(d, "text/uri-list", False)};
    // Never mapped: it exists to own the selection and to be the address the target replies to.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Stands unless the loop below reaches another outcome before the deadline.
    std::string result = "no XdndFinished within the time limit";

    long version = 0;
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property or one of another type leaves the version at 0. Xlib hands back
        // format 32 items as longs, which is why the data is read as an Atom.
        if (XGetWindowProperty(d, target, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data && count == 1) {
            version = static_cast<long>(*reinterpret_cast<Atom*>(data));
        }
        if (data) XFree(data);
    }
    if (version < 3) {
        result = "the target window is not XdndAware";
    } else {
        // Speak the lower of the two versions: a target announcing 4 gets 4, one announcing 7 gets
        // 5.
        if (version > 5) version = 5;
        // Own the selection before enter, because the target may ask for the data as soon as it
        // knows of the drag.
        XSetSelectionOwner(d, a.selection, source, CurrentTime);
        // The version sits in the top byte, so 5 becomes 0x05000000. The clear low bit says the
        // types fit in the three slots that follow.
        send_client(d, target, a.enter, static_cast<long>(source), version << 24,
                    static_cast<long>(a.uri_list), 0, 0);
        // Root position packed as x high, y low: (300, 200) becomes 0x012C00C8.
        send_client(d, target, a.position, static_cast<long>(source), 0, (long(x) << 16) | long(y),
                    CurrentTime, static_cast<long>(a.copy));
        bool dropped = false;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            // XPending comes before poll because events Xlib has already read no longer show on
            // the socket. The 50 ms cap brings the loop back to check the deadline.
            if (!XPending(d)) {
                pollfd p{ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            // Further status messages are ignored once the drop is sent, so it goes out once.
            if (e.type == ClientMessage && e.xclient.message_type == a.status && !dropped) {
                // Bit 0 of the status flags is the target's acceptance.
                if (!(e.xclient.data.l[1] & 1)) {
                    result = "the target refused the drag";
                    break;
                }
                dropped = true;
                send_client(d, target, a.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            } else if (e.type == SelectionRequest) {
                serve(d, e.xselectionrequest, a, uri_list);
            } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
                result.clear();
                break;
            }
        }
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return result;
}

}  // namespace moxilyn::webview::test
