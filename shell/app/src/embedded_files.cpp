/*
 * Finds a file in a key-sorted table and unpacks its brotli stream into a string. An absent key
 * gives an empty result, while an entry that does not unpack throws.
 */
#include "moxilyn/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace moxilyn::app {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key) {
    const auto it =
        std::lower_bound(table.begin(), table.end(), key,
                         [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
    // The search stops at the first key not below the wanted one: for "/b" among "/a" and "/c" it
    // stops at "/c", so equality is still checked.
    if (it == table.end() || it->key != key) return nullptr;
    return &*it;
}

std::string decompress_embedded(const EmbeddedFile& file) {
    std::string out(file.raw_size, '\0');
    // Goes in as the room available and comes back as the bytes written.
    std::size_t decoded = file.raw_size;
    const auto rc = BrotliDecoderDecompress(file.size, file.data, &decoded,
                                            reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size) {
        throw std::runtime_error("embedded file " + std::string(file.key) + " does not decompress");
    }
    return out;
}

std::optional<std::string> embedded_bytes(std::span<const EmbeddedFile> table,
                                          std::string_view key) {
    const EmbeddedFile* f = find_embedded(table, key);
    if (f == nullptr) return std::nullopt;
    return decompress_embedded(*f);
}

}  // namespace moxilyn::app
