#include "zip_archive.h"

#include <zip.h>

#include "velmora/errors.h"

namespace velmora {

namespace {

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

}  // namespace

std::unique_ptr<Zip> Zip::open(const std::uint8_t* data, std::size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!za) {
        zip_source_free(source);
        return nullptr;
    }
    std::unique_ptr<Zip> z(new Zip());
    z->archive_ = za;
    z->archive_size_ = size;
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!name) continue;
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

std::optional<Bytes> Zip::get(const std::string& name) const {
    auto found = by_folded_name_.find(fold(name));
    if (found == by_folded_name_.end()) return std::nullopt;
    zip_uint64_t index = found->second;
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
        if (u >= kZipRatioCheckFrom && (c == 0 || u / c > kZipMaxRatio))
            throw SkpParseError("ZIP entry '" + stored +
                                    "' declares an implausible compression ratio (" +
                                    std::to_string(u) + " bytes from " + std::to_string(c) +
                                    " bytes compressed) - likely a decompression bomb",
                                ParseStage::zip_extract);
    }
    // Compressed data larger than the archive cannot be there: damaged, and not worth
    // allocating the declared size for.
    if (c > archive_size_) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return std::nullopt;
    Bytes out(u);
    std::uint64_t done = 0;
    bool ok = true;
    while (done < u) {
        zip_int64_t n = zip_fread(file, out.data() + done, u - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    // Reading past the declared end lets libzip compare the CRC and the size; any byte
    // beyond the declared size is a damaged entry too.
    if (ok) {
        std::uint8_t extra;
        ok = zip_fread(file, &extra, 1) == 0;
    }
    zip_fclose(file);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace velmora
