// Test tool: waits for a viewable top-level X11 window with the given title and prints what a
// desktop sees of it; with --close it then asks the window to close, as a window manager does.
//
//   x11_probe TITLE TIMEOUT_SECONDS [--close]
//   prints:  title=<_NET_WM_NAME>
//            size=<width>x<height>
//            icons=<w>x<h>,<w>x<h>,...      (_NET_WM_ICON, in the order set)
//            class=<WM_CLASS instance>,<class>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8_property(Display* d, Window w, Atom prop, Atom type) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, prop, 0, 4096, False, type, &actual, &format, &n, &after, &data) ==
            Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return out;
}

// Top-level candidates: children of the root and their children (a window manager may reparent).
std::vector<Window> candidates(Display* d) {
    std::vector<Window> out;
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(kids[i]);
        Window* sub = nullptr;
        unsigned m = 0;
        if (XQueryTree(d, kids[i], &root_ret, &parent, &sub, &m)) {
            for (unsigned j = 0; j < m; ++j) out.push_back(sub[j]);
            if (sub) XFree(sub);
        }
    }
    if (kids) XFree(kids);
    return out;
}

// Windows come and go while they are looked at (a starting program maps and drops some): a
// request about one that vanished fails and is skipped, instead of ending the probe.
int skip_x_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: x11_probe TITLE TIMEOUT_SECONDS [--close]\n");
        return 2;
    }
    const std::string title = argv[1];
    const double timeout = std::atof(argv[2]);
    const bool close = argc > 3 && std::strcmp(argv[3], "--close") == 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_probe: no display\n");
        return 2;
    }
    XSetErrorHandler(skip_x_errors);
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom net_wm_icon = XInternAtom(d, "_NET_WM_ICON", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    Window found = 0;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        for (Window w : candidates(d)) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
            if (utf8_property(d, w, net_wm_name, utf8) == title) {
                found = w;
                break;
            }
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!found) {
        std::fprintf(stderr, "x11_probe: no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    XWindowAttributes a;
    XGetWindowAttributes(d, found, &a);
    std::printf("title=%s\nsize=%dx%d\n", utf8_property(d, found, net_wm_name, utf8).c_str(),
                a.width, a.height);

    std::string icons;
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, found, net_wm_icon, 0, 1L << 24, False, XA_CARDINAL, &actual, &format,
                           &n, &after, &data) == Success &&
        data && format == 32) {
        // 32-bit properties come back as longs: width, height, then width*height pixels.
        const long* v = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i + 2 <= n;) {
            const unsigned long w = static_cast<unsigned long>(v[i]),
                                h = static_cast<unsigned long>(v[i + 1]);
            if (!icons.empty()) icons += ",";
            icons += std::to_string(w) + "x" + std::to_string(h);
            i += 2 + w * h;
        }
    }
    if (data) XFree(data);
    std::printf("icons=%s\n", icons.c_str());
    XClassHint hint{};
    if (XGetClassHint(d, found, &hint)) {
        std::printf("class=%s,%s\n", hint.res_name ? hint.res_name : "",
                    hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    std::fflush(stdout);

    if (close) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = found;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, found, False, NoEventMask, &ev);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return 0;
}
