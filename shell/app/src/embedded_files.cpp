#include "velmora/embedded_files.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include <brotli/decode.h>

namespace velmora {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key) {
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
    if (it == table.end() || it->key != key) return nullptr;
    return &*it;
}

const EmbeddedFile* lookup_page(std::span<const EmbeddedFile> table, std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) path = "index.html";
    std::string key;
    if (path.front() != '/') key = "/";
    key += path;
    if (const auto* f = find_embedded(table, key)) return f;
    if (const auto* f = find_embedded(table, key + ".html")) return f;
    if (const auto* f = find_embedded(table, key + "/index.html")) return f;
    return find_embedded(table, "/index.html");
}

std::string decompress_embedded(const EmbeddedFile& file) {
    std::string out(file.raw_size, '\0');
    std::size_t decoded = file.raw_size;
    const auto rc = BrotliDecoderDecompress(file.size, file.data, &decoded,
                                            reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size) {
        throw std::runtime_error("embedded file " + std::string(file.key) + " does not decompress");
    }
    return out;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff2", "font/woff2"},
        {"wasm", "application/wasm"},
        {"md", "text/markdown"},
        {"txt", "text/plain"},
        {"glb", "model/gltf-binary"},
        {"jpg", "image/jpeg"},
    }};
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string_view ext = name.substr(dot + 1);
    for (const auto& [e, mime] : types) {
        if (e == ext) return mime;
    }
    return "application/octet-stream";
}

std::optional<ServedFile> serve_page_file(std::span<const EmbeddedFile> table, std::string_view path) {
    const EmbeddedFile* f = lookup_page(table, path);
    if (f == nullptr) return std::nullopt;
    return ServedFile{f->key, content_type_for(f->key), decompress_embedded(*f)};
}

}  // namespace velmora
