// Public entry points of the velmora reader: load a .skp file, parse it into the model.
//
//   velmora::ParseOptions opts;            // either callback may stay empty
//   auto file = velmora::SkpFile::open(p); // std exceptions when the file cannot be read
//   velmora::SkpModel m = file.parse(opts); // SkpParseError when it cannot be parsed
//
// Parsing is safe on untrusted bytes: every structural fault is an exception, never a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/errors.h"
#include "velmora/model.h"
#include "velmora/raw.h"

namespace velmora {

struct Scene;

class SkpFile {
public:
    static SkpFile open(const std::filesystem::path& path);
    static SkpFile from_buffer(std::vector<std::uint8_t> bytes);

    // Each call parses its own copy of the bytes; the file stays usable.
    SkpModel parse(const ParseOptions& options) const&;
    // Parses the bytes themselves, without the copy; the file is spent.
    SkpModel parse(const ParseOptions& options) &&;
    // Defined by the scene-building library (velmora_export).
    Scene build_scene(const ParseOptions& options) const;

    std::vector<std::uint8_t> bytes;
};

// Throws std::filesystem::filesystem_error "File not found", std::invalid_argument
// "Expected a .skp file, got: <ext>", std::runtime_error "Cannot open: ..." / "Cannot read: ...".
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// full_parse then build_model; exceptions of either pass through. Safe on untrusted bytes.
SkpModel parse_skp(std::vector<std::uint8_t> bytes, const ParseOptions& options);

// Bytes of a .skp file -> raw records (current container files, or old archives via
// parse_legacy). Safe on untrusted bytes. Throws SkpParseError naming the stage (header,
// zip_extract, tlv_walk with record, tag and offset); std::out_of_range from std::stoll for
// a style colour number beyond 64 bits; std::bad_alloc when memory runs out.
RawParsed full_parse(const std::vector<std::uint8_t>& bytes, const ParseOptions& options);
// Old archive-based files (major version 20 or lower): the object archive after the header,
// read into the same raw records as a current file; archive slots serve as ids. Logs its
// start and end at level info and reports stage legacy_defs once. Safe on untrusted bytes:
// every failure is one SkpParseError "legacy .skp parse failed", stage legacy_walk, with
// the cause nested; a damaged top-level entity only ends the top-level list.
RawParsed parse_legacy(const std::vector<std::uint8_t>& bytes, const ParseOptions& options);
// Raw records -> model; the input is spent afterwards.
SkpModel build_model(RawParsed&& raw, const ParseOptions& options);

// Header checks; safe on any bytes, never throw.
// At least 4 bytes starting FF FE FF 0E.
bool valid_header(const std::vector<std::uint8_t>& bytes);
// The "{...}" version text of the UTF-16 header within the first 512 bytes, or "unknown".
std::string extract_version(const std::vector<std::uint8_t>& bytes);
// Valid magic and a major version of 20 or lower: the file is an old archive.
bool is_legacy(const std::vector<std::uint8_t>& bytes);
// Units text of a "meta/meta.dat" record list (6D00, possibly nested in 6400 records);
// absent when there is none. Safe on any bytes.
std::optional<std::string> read_meta_units(const std::vector<std::uint8_t>& bytes);

}  // namespace velmora
