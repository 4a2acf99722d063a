/*
 * Indexes a ZIP archive held in memory and inflates its entries on request, under limits on size,
 * ratio and total output. Opening walks the directory once to fill the name list and the
 * case-folded index; inflate, get and shared look a name up there and pass its index to extract,
 * which does the checking and inflating. These const calls still change the remaining budget, the
 * cache and the reused decompressor without a lock, so calls on one Zip must not overlap. A
 * damaged entry comes back as absent, while one over a limit throws.
 */
#include "zip_archive.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>

#include "velmora/errors.h"

namespace velmora {

namespace {

// Only A to Z change, whatever the locale; bytes above 0x7F stay as they are. "Model.DAT" and
// "model.dat" both become "model.dat".
std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_directory(zip_t* za, zip_uint64_t index, const char* name) {
    std::string_view n(name);
    if (!n.empty() && n.back() == '/') return true;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, ZIP_FL_UNCHANGED, &opsys, &attributes) == 0)
        return (attributes & 0x10) != 0;  // the MS-DOS directory attribute in the low byte
    return false;
}

// Closes a libzip file on every way out.
struct OpenFile {
    zip_file_t* file;
    ~OpenFile() {
        if (file) zip_fclose(file);
    }
};

// Reads until `size` bytes are in or the entry ends; the count read.
std::uint64_t read_into(zip_file_t* file, std::uint8_t* out, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        // One zip_fread may return fewer bytes than asked, hence the loop. The end (0) and an
        // error (negative) both stop it, so a caller sees a failure only as a short count.
        zip_int64_t n = zip_fread(file, out + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

}  // namespace

void Zip::Decompressor::operator()(libdeflate_decompressor* d) const {
    libdeflate_free_decompressor(d);
}

std::unique_ptr<Zip> Zip::open(const std::uint8_t* data, std::size_t size) {
    // A 1 MiB archive gets 1 GiB plus 64 MiB.
    return open(data, size, kZipBudgetBase + kZipBudgetPerByte * static_cast<std::uint64_t>(size));
}

std::unique_ptr<Zip> Zip::open(const std::uint8_t* data, std::size_t size, std::uint64_t budget) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership with the caller: libzip reads the bytes in place and does not free
    // them.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!za) {
        // A failed open leaves the source to be freed here; a successful one takes it over, and
        // zip_discard releases it later.
        zip_source_free(source);
        return nullptr;
    }
    std::unique_ptr<Zip> z(new Zip());
    z->archive_ = za;
    z->archive_size_ = size;
    z->budget_total_ = budget;
    z->budget_left_ = budget;
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!name) continue;
        // try_emplace keeps the first index when two names fold alike. It runs before the checks
        // below, so a directory can still be looked up by name although names_ leaves it out.
        z->by_folded_name_.try_emplace(fold(name), index);
        zip_stat_t st;
        if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0) continue;
        if (is_directory(za, index, name)) continue;
        z->names_.emplace_back(name);
    }
    return z;
}

Zip::~Zip() {
    if (archive_) zip_discard(archive_);
}

std::optional<detail::PageBuffer> Zip::inflate(const std::string& name) const {
    auto found = by_folded_name_.find(fold(name));
    if (found == by_folded_name_.end()) return std::nullopt;
    return extract(found->second);
}

std::optional<Bytes> Zip::get(const std::string& name) const {
    // Nothing is cached on this path: asking twice inflates twice and draws on the budget twice.
    auto entry = inflate(name);
    if (!entry) return std::nullopt;
    return Bytes(entry->data(), entry->data() + entry->size());
}

std::optional<SharedBytes> Zip::shared(const std::string& name) const {
    auto found = by_folded_name_.find(fold(name));
    if (found == by_folded_name_.end()) return std::nullopt;
    // The key is the entry's index, so spellings that differ only in case share one buffer.
    if (auto cached = shared_.find(found->second); cached != shared_.end()) return cached->second;
    std::optional<SharedBytes> out;
    if (auto entry = extract(found->second)) {
        auto owner = std::make_shared<detail::PageBuffer>(std::move(*entry));
        // Pointer and size are taken before the call because moving owner empties it, and the
        // order in which arguments are evaluated is not fixed.
        const std::uint8_t* data = owner->data();
        const std::size_t size = owner->size();
        out = SharedBytes(std::move(owner), data, size);
    }
    // An empty result is stored too, so a damaged entry is not tried again. A limit exception
    // leaves before this line and is not remembered.
    shared_.emplace(found->second, out);
    return out;
}

std::optional<detail::PageBuffer> Zip::extract(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) return std::nullopt;
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) || !st.name)
        return std::nullopt;
    const std::uint64_t u = st.size;
    const std::uint64_t c = st.comp_size;
    const std::string stored = st.name;
    if (u != 0) {
        if (u > kZipMaxEntryBytes)
            throw SkpParseError("ZIP entry '" + stored + "' declares " + std::to_string(u) +
                                    " bytes uncompressed, exceeding the " +
                                    std::to_string(kZipMaxEntryBytes) + "-byte safety ceiling",
                                ParseStage::zip_extract);
        // The c == 0 test also guards the division, which rounds down: 2,000,000 bytes from 2,000
        // give 1000 and pass, from 1,998 they give 1001 and are refused.
        if (u >= kZipRatioCheckFrom && (c == 0 || u / c > kZipMaxRatio))
            throw SkpParseError("ZIP entry '" + stored +
                                    "' declares an implausible compression ratio (" +
                                    std::to_string(u) + " bytes from " + std::to_string(c) +
                                    " bytes compressed) - likely a decompression bomb",
                                ParseStage::zip_extract);
    }
    // Compressed data larger than the archive cannot be there: damaged.
    if (c > archive_size_) return std::nullopt;

    // The declared size is a ceiling, not an allocation: the buffer's pages are committed as
    // the data fills them, and what the archive may still inflate caps it.
    const bool over_budget = u > budget_left_;
    // With 100 bytes of budget left and 300 declared, cap is 100 and over_budget is true. Both are
    // fixed before budget_left_ is reduced, so the later tests compare with the budget as it stood
    // on entry.
    const std::uint64_t cap = std::min(u, budget_left_);
    auto refuse_budget = [&] {
        throw SkpParseError("ZIP entry '" + stored + "' inflates past the " +
                                std::to_string(budget_total_) +
                                "-byte decompression budget of this file - likely a "
                                "decompression bomb",
                            ParseStage::zip_extract);
    };
    // An entry whose method libzip does not report counts as not plain and takes the libzip path.
    const bool plain = (st.valid & ZIP_STAT_COMP_METHOD) &&
                       (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE) &&
                       (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) ||
                        st.encryption_method == ZIP_EM_NONE);
    detail::PageBuffer out(static_cast<std::size_t>(cap));

    if (!plain) {
        // Other methods and encrypted entries go through libzip, which refuses what it
        // cannot read; it checks the CRC when the stream ends.
        OpenFile f{zip_fopen_index(archive_, index, 0)};
        if (!f.file) return std::nullopt;
        const std::uint64_t got = read_into(f.file, out.data(), cap);
        // Charged before the checks, so output from an entry that is then rejected still counts.
        budget_left_ -= got;
        // Asking for one byte more shows whether the data runs past cap, and brings libzip to the
        // end of the stream, where it checks the CRC. An error returns -1 and so counts as more,
        // which rejects the entry.
        std::uint8_t extra;
        const bool more = zip_fread(f.file, &extra, 1) != 0;
        if (got == cap && more && over_budget) refuse_budget();
        if (got != u || more) return std::nullopt;
        out.set_size(got);
        return out;
    }

    // The compressed bytes, then libdeflate into the room reserved: it checks the stream,
    // zip's CRC and size are checked here.
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[c ? c : 1]);
    {
        // ZIP_FL_COMPRESSED yields the bytes as stored in the archive. The inner scope closes the
        // file before inflating starts.
        OpenFile f{zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED)};
        if (!f.file) return std::nullopt;
        if (read_into(f.file, packed.get(), c) != c) return std::nullopt;
    }
    std::uint64_t got = 0;
    if (st.comp_method == ZIP_CM_STORE) {
        got = std::min(c, cap);
        std::copy(packed.get(), packed.get() + got, out.data());
        budget_left_ -= got;
        if (c > cap && over_budget) refuse_budget();
        if (c != u) return std::nullopt;
    } else {
        // Created at the first deflated entry and reused for later ones.
        if (!inflater_) {
            inflater_.reset(libdeflate_alloc_decompressor());
            if (!inflater_) throw std::bad_alloc();
        }
        std::size_t actual = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(inflater_.get(), packed.get(), c, out.data(),
                                          static_cast<std::size_t>(cap), &actual);
        // The stream holds more than cap bytes. That is a budget refusal only if the budget set
        // cap; if the declared size did, the entry is damaged.
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
            budget_left_ -= cap;
            if (over_budget) refuse_budget();
            return std::nullopt;  // more data than declared
        }
        if (r != LIBDEFLATE_SUCCESS) return std::nullopt;
        got = actual;
        budget_left_ -= got;
        // libdeflate reports success for a stream that ends early when it can return the actual
        // count, so a short entry is caught here.
        if (got != u) return std::nullopt;
    }
    // Frees the compressed copy before the CRC pass; only the output is needed from here on.
    packed.reset();
    if ((st.valid & ZIP_STAT_CRC) &&
        libdeflate_crc32(0, out.data(), static_cast<std::size_t>(got)) != st.crc)
        return std::nullopt;
    out.set_size(static_cast<std::size_t>(got));
    return out;
}

}  // namespace velmora
