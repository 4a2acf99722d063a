// Build-time generator of moxilyn's window and desktop icons: a rounded tile with an
// isometric cube, written as 32-bit RGBA PNG files of the sizes given.
//
//   make_icons OUT_DIR SIZE...     writes OUT_DIR/moxilyn-SIZE.png
//
// Drawn in code, so the icons need no image tools and no binary files in the repository.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora/atomic_write.h"

namespace {

struct Rgba {
    double r, g, b, a;
};

struct P {
    double x, y;
};

bool inside(const std::array<P, 4>& q, P p) {
    // Convex quad, vertices in one winding: p is inside when it is on the same side of all edges.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const P a = q[i], b = q[(i + 1) % 4];
        const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = c > 0 ? 1 : (c < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// The colour at a point of the unit square (0..1, y down).
Rgba shade(P p) {
    // Rounded tile: corner radius 0.2.
    const double r = 0.2, lo = 0.04, hi = 0.96;
    const double cx = std::min(std::max(p.x, lo + r), hi - r),
                 cy = std::min(std::max(p.y, lo + r), hi - r);
    if (std::hypot(p.x - cx, p.y - cy) > r) return {0, 0, 0, 0};
    Rgba tile{0.09 + 0.10 * (1 - p.y), 0.33 + 0.15 * (1 - p.y), 0.55 + 0.2 * (1 - p.y), 1};
    // Isometric cube centred on the tile.
    const double s = 0.30;
    const P c{0.5, 0.52};
    const P top{c.x, c.y - s}, lt{c.x - s * 0.866, c.y - s * 0.5},
        rt{c.x + s * 0.866, c.y - s * 0.5};
    const P lb{c.x - s * 0.866, c.y + s * 0.5}, rb{c.x + s * 0.866, c.y + s * 0.5},
        bot{c.x, c.y + s};
    if (inside({top, rt, c, lt}, p)) return {0.97, 0.98, 1.0, 1};
    if (inside({lt, c, bot, lb}, p)) return {0.78, 0.86, 0.93, 1};
    if (inside({c, rt, rb, bot}, p)) return {0.55, 0.69, 0.82, 1};
    return tile;
}

std::vector<std::uint8_t> render(int size) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    const int ss = 4;  // 4x4 samples per pixel smooth the edges at 16 px
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgba acc{0, 0, 0, 0};
            for (int j = 0; j < ss; ++j) {
                for (int i = 0; i < ss; ++i) {
                    const Rgba c =
                        shade({(x + (i + 0.5) / ss) / size, (y + (j + 0.5) / ss) / size});
                    acc.r += c.r * c.a;
                    acc.g += c.g * c.a;
                    acc.b += c.b * c.a;
                    acc.a += c.a;
                }
            }
            std::uint8_t* o = &px[(static_cast<std::size_t>(y) * size + x) * 4];
            const double a = acc.a / (ss * ss);
            const auto q = [](double v) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            };
            o[0] = acc.a > 0 ? q(acc.r / acc.a) : 0;
            o[1] = acc.a > 0 ? q(acc.g / acc.a) : 0;
            o[2] = acc.a > 0 ? q(acc.b / acc.a) : 0;
            o[3] = q(a);
        }
    }
    return px;
}

void put32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string encode_png(int size, const std::vector<std::uint8_t>& px) {
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw += '\0';  // filter type none
        raw.append(reinterpret_cast<const char*>(&px[static_cast<std::size_t>(y) * size * 4]),
                   static_cast<std::size_t>(size) * 4);
    }
    uLongf zsize = compressBound(raw.size());
    std::string z(zsize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &zsize,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    z.resize(zsize);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(size));
    put32(ihdr, static_cast<std::uint32_t>(size));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) throw std::runtime_error("usage: make_icons OUT_DIR SIZE...");
        for (int i = 2; i < argc; ++i) {
            const int size = std::stoi(argv[i]);
            if (size < 1 || size > 1024) throw std::runtime_error("icon size out of range");
            const std::string path =
                std::string(argv[1]) + "/moxilyn-" + std::to_string(size) + ".png";
            velmora::AtomicWriteMessages messages;
            messages.open_failed = "cannot write ";
            messages.write_failed = "cannot write ";
            messages.replace_failed = "cannot rename into ";
            velmora::write_file_atomically(path, encode_png(size, render(size)), messages);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make_icons: " << e.what() << "\n";
        return 1;
    }
}
