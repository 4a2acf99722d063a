// Test tool: what a window shows. Writes the window's pixels as a PNG and prints the colour of
// the points asked for, so a window test can both keep a picture and check it.
//
//   x11_shot WINDOW_ID OUT.png [--crop X,Y,W,H] [X,Y ...]
//   prints:  X,Y=#RRGGBB     (one line per point, window coordinates)
// With --crop only that rectangle of the window goes into the PNG.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "skpforge/png.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: x11_shot WINDOW_ID OUT.png [--crop X,Y,W,H] [X,Y ...]\n");
        return 2;
    }
    const Window w = std::strtoul(argv[1], nullptr, 0);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_shot: no display\n");
        return 2;
    }
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) {
        std::fprintf(stderr, "x11_shot: window %s is not viewable\n", argv[1]);
        return 1;
    }
    XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "x11_shot: cannot read window %s\n", argv[1]);
        return 1;
    }
    // XGetPixel gives the visual's packed value; the masks say where each channel sits.
    const auto channel = [](unsigned long px, unsigned long mask) {
        if (!mask) return 0u;
        int shift = 0;
        while (!(mask & 1)) { mask >>= 1; ++shift; }
        return static_cast<unsigned>(((px >> shift) & mask) * 255 / mask);
    };
    const auto rgb = [&](int x, int y, unsigned out[3]) {
        const unsigned long px = XGetPixel(img, x, y);
        out[0] = channel(px, img->red_mask);
        out[1] = channel(px, img->green_mask);
        out[2] = channel(px, img->blue_mask);
    };
    int first = 3, cx = 0, cy = 0, cw = a.width, ch = a.height;
    if (argc > 4 && std::string(argv[3]) == "--crop") {
        if (std::sscanf(argv[4], "%d,%d,%d,%d", &cx, &cy, &cw, &ch) != 4 || cx < 0 || cy < 0 || cw <= 0 || ch <= 0 ||
            cx + cw > a.width || cy + ch > a.height) {
            std::fprintf(stderr, "x11_shot: crop %s is outside the %dx%d window\n", argv[4], a.width, a.height);
            XDestroyImage(img);
            return 2;
        }
        first = 5;
    }
    velmora::forge::Bytes rgba(static_cast<std::size_t>(cw) * ch * 4);
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            unsigned c[3];
            rgb(cx + x, cy + y, c);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * cw + x) * 4];
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
            p[3] = 255;
        }
    }
    for (int i = first; i < argc; ++i) {
        int x = 0, y = 0;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= a.width || y >= a.height) {
            std::fprintf(stderr, "x11_shot: point %s is outside the %dx%d window\n", argv[i], a.width, a.height);
            XDestroyImage(img);
            return 2;
        }
        unsigned c[3];
        rgb(x, y, c);
        std::printf("%d,%d=#%02X%02X%02X\n", x, y, c[0], c[1], c[2]);
    }
    XDestroyImage(img);
    XCloseDisplay(d);
    const velmora::forge::Bytes png =
        velmora::forge::encode_png(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch), rgba);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "x11_shot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
