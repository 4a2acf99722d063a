/*
 * Loads a model file into memory and turns its bytes into a finished model. SkpFile only holds the
 * bytes; nothing beyond the path's existence, extension and readability is checked until parse
 * calls parse_skp. That function picks the legacy or the current route and frees the input as
 * early as each allows, to keep peak memory low.
 */
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "container.h"
#include "model_build.h"
#include "velmora/skp.h"

namespace velmora {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    const std::filesystem::path abs = std::filesystem::absolute(path);
    std::error_code ec;
    // With an error code given, exists returns false on failure instead of throwing, so a path
    // that cannot be examined is also reported as not found.
    if (!std::filesystem::exists(abs, ec))
        throw std::filesystem::filesystem_error("File not found", abs,
                                                std::error_code(2, std::generic_category()));
    std::string ext = reinterpret_cast<const char*>(abs.extension().u8string().c_str());
    // Lowers ASCII letters only, so "MODEL.SKP" is accepted.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext != ".skp") throw std::invalid_argument("Expected a .skp file, got: " + ext);
    const std::string shown = reinterpret_cast<const char*>(abs.u8string().c_str());
    // A directory opens as a stream on Linux and reports a bogus size at its end.
    if (std::filesystem::is_directory(abs, ec)) throw std::runtime_error("Cannot open: " + shown);
    // Opening at the end lets tellg give the size, which is why the stream is sent back to 0
    // before reading.
    std::ifstream in(abs, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open: " + shown);
    std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("Cannot determine file size");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // An empty file is returned as an empty vector; the header check in parsing refuses it later.
    if (!in && size != 0) throw std::runtime_error("Cannot read: " + shown);
    return bytes;
}

SkpFile SkpFile::open(const std::filesystem::path& path) { return from_buffer(read_file(path)); }

SkpFile SkpFile::from_buffer(std::vector<std::uint8_t> bytes) {
    SkpFile file;
    file.bytes = std::move(bytes);
    return file;
}

// Passes a copy, so the file object can be parsed again; the overload for temporaries gives its
// bytes away instead.
SkpModel SkpFile::parse(const ParseOptions& options) const& { return parse_skp(bytes, options); }

SkpModel SkpFile::parse(const ParseOptions& options) && {
    return parse_skp(std::move(bytes), options);
}

SkpModel parse_skp(std::vector<std::uint8_t> bytes, const ParseOptions& options) {
    // full_parse then build_model, with the model's records built in place as "model.dat" is
    // read instead of raw records converted afterwards: the same model, held once.
    if (!detail::begin_parse(bytes, options)) {
        RawParsed raw = parse_legacy(bytes, options);
        // Swapping with an empty vector really releases the memory, which clear() would keep as
        // capacity.
        std::vector<std::uint8_t>().swap(bytes);
        return build_model(std::move(raw), options);
    }
    RawParsed raw;
    SkpModel model;
    detail::read_container(
        bytes, options, raw,
        [&](detail::View md, const detail::ReleaseBelow& release) {
            // This overload puts definitions straight into model, which is why the count below
            // comes from model and not from raw.
            detail::walk_model_dat(md, raw, model, options, release);
        },
        [&model] { return model.definitions.size(); },
        [&bytes] { std::vector<std::uint8_t>().swap(bytes); });
    return build_model(std::move(raw), std::move(model), options);
}

}  // namespace velmora
