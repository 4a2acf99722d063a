// Read-only ZIP archive over bytes in memory (libzip reads the directory; deflated and stored
// entries are inflated with libdeflate). Lookup ignores ASCII case; names are listed as stored;
// an entry that cannot be inflated, fails its CRC or is not the size it declares reads as
// absent. Safe on untrusted bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "page_buffer.h"
#include "velmora/shared_bytes.h"
#include "tlv.h"

struct zip;
struct libdeflate_decompressor;

namespace velmora {

// Entry size ceilings, checked from the central directory before anything is inflated.
inline constexpr std::uint64_t kZipMaxEntryBytes = 17179869184ull;  // 16 GiB
inline constexpr std::uint64_t kZipRatioCheckFrom = 1048576;         // 1 MiB
inline constexpr std::uint64_t kZipMaxRatio = 1000;

// What one archive may inflate in total, over all its entries: 1 GiB plus 64 times the
// archive's own size. Honest models inflate to a few times their size ("model.dat" about 8x,
// images not at all); entries that each pass the ratio ceiling can still add up to a thousand
// times the archive, and this bounds their sum.
inline constexpr std::uint64_t kZipBudgetBase = 1ull << 30;
inline constexpr std::uint64_t kZipBudgetPerByte = 64;

class Zip {
public:
    // Null when the bytes hold no readable central directory. The bytes must outlive the Zip.
    static std::unique_ptr<Zip> open(const std::uint8_t* data, std::size_t size);
    // The same with another budget than the archive's (tests).
    static std::unique_ptr<Zip> open(const std::uint8_t* data, std::size_t size,
                                     std::uint64_t budget);
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // Stored names of the entries that are not directories and whose statistics can be read,
    // in central-directory order.
    const std::vector<std::string>& names() const { return names_; }

    // The entry's bytes; absent when there is no such entry or it cannot be extracted.
    // Throws SkpParseError (stage zip_extract) when the entry declares more than 16 GiB, or at
    // least 1 MiB at a compression ratio above 1000, or when inflating it would pass the
    // archive's budget. Memory grows with the data inflated, up to the declared size.
    std::optional<detail::PageBuffer> inflate(const std::string& name) const;
    // The same, copied into a vector.
    std::optional<Bytes> get(const std::string& name) const;
    // The same, inflated once however often it is asked for (texture images named by several
    // materials); an absent entry stays absent.
    std::optional<SharedBytes> shared(const std::string& name) const;

    // Bytes the archive may still inflate.
    std::uint64_t budget_left() const { return budget_left_; }

private:
    Zip() = default;
    std::optional<detail::PageBuffer> extract(std::uint64_t index) const;
    struct zip* archive_ = nullptr;
    std::size_t archive_size_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint64_t> by_folded_name_;  // first index per name
    std::uint64_t budget_total_ = 0;
    mutable std::uint64_t budget_left_ = 0;
    mutable std::unordered_map<std::uint64_t, std::optional<SharedBytes>> shared_;
    struct Decompressor {
        void operator()(libdeflate_decompressor* d) const;
    };
    mutable std::unique_ptr<libdeflate_decompressor, Decompressor> inflater_;
};

}  // namespace velmora
