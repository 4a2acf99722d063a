// The page files built into moxilyn: a constant table, sorted by key, of brotli-compressed
// bytes, generated at build time from viewer/ (shell/app/tools/embed_files.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moxilyn::app {

struct EmbeddedFile {
    std::string_view key;       // "/index.html", "/vendor/three/three.module.js", ...
    const unsigned char* data;  // brotli stream (RFC 7932)
    std::size_t size;           // compressed size
    std::size_t raw_size;       // size after decompression
};

// The program's page files, sorted by key (byte order), keys unique.
std::span<const EmbeddedFile> embedded_page_files();

// Exact key lookup by binary search; allocates nothing. Null when the key is not there.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key);

// The file's bytes. Throws std::runtime_error when the stream is damaged or its length differs
// from raw_size (the table is built by us, so either means a broken build).
std::string decompress_embedded(const EmbeddedFile& file);

// The bytes stored under exactly this key, or nothing. The web-view layer tries the request
// path's fallback keys through it (moxilyn/webview.h, EmbeddedLookup).
std::optional<std::string> embedded_bytes(std::span<const EmbeddedFile> table,
                                          std::string_view key);

}  // namespace moxilyn::app
