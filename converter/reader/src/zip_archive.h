// Read-only ZIP archive over bytes in memory (libzip underneath).
// Lookup ignores ASCII case; names are listed as stored; an entry that cannot be inflated
// or fails its CRC reads as absent. Safe on untrusted bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/tlv.h"

struct zip;

namespace velmora {

// Entry size ceilings, checked from the central directory before anything is inflated.
inline constexpr std::uint64_t kZipMaxEntryBytes = 17179869184ull;  // 16 GiB
inline constexpr std::uint64_t kZipRatioCheckFrom = 1048576;         // 1 MiB
inline constexpr std::uint64_t kZipMaxRatio = 1000;

class Zip {
public:
    // Null when the bytes hold no readable central directory. The bytes must outlive the Zip.
    static std::unique_ptr<Zip> open(const std::uint8_t* data, std::size_t size);
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // Stored names of the entries that are not directories and whose statistics can be read,
    // in central-directory order.
    const std::vector<std::string>& names() const { return names_; }

    // The entry's bytes; absent when there is no such entry or it cannot be extracted.
    // Throws SkpParseError (stage zip_extract) when the entry declares more than 16 GiB, or at
    // least 1 MiB at a compression ratio above 1000.
    std::optional<Bytes> get(const std::string& name) const;

private:
    Zip() = default;
    struct zip* archive_ = nullptr;
    std::size_t archive_size_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint64_t> by_folded_name_;  // first index per name
};

}  // namespace velmora
