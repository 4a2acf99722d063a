// The page files built into moxilyn: a constant table, sorted by key, of brotli-compressed
// bytes, generated at build time from viewer/ (shell/app/tools/embed_files.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct EmbeddedFile {
    std::string_view key;        // "/index.html", "/vendor/three/three.module.js", ...
    const unsigned char* data;   // brotli stream (RFC 7932)
    std::size_t size;            // compressed size
    std::size_t raw_size;        // size after decompression
};

// The program's page files, sorted by key (byte order), keys unique.
std::span<const EmbeddedFile> embedded_page_files();

// Exact key lookup by binary search; allocates nothing. Null when the key is not there.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key);

// The web view's request path to the file served for it: the path with one trailing "/"
// removed, an empty path meaning "index.html", a leading "/" added when missing; then that key,
// the key + ".html", the key + "/index.html", and "/index.html", the first that exists.
// Null only when the table has no start page. `path` is the URI's path, without query.
const EmbeddedFile* lookup_page(std::span<const EmbeddedFile> table, std::string_view path);

// The file's bytes. Throws std::runtime_error when the stream is damaged or its length differs
// from raw_size (the table is built by us, so either means a broken build).
std::string decompress_embedded(const EmbeddedFile& file);

// MIME type by the key's extension ("text/html", "text/javascript", "application/wasm", ...);
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view key);

struct ServedFile {
    std::string_view key;        // the key that was found
    std::string_view mime;
    std::string body;
};

// lookup_page + decompress_embedded + content_type_for. Nothing when the table has no start page.
std::optional<ServedFile> serve_page_file(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace velmora
