// Reader of the object archive inside old (archive-based) .skp files: class records,
// object records numbered by slot, back references, length-prefixed UTF-16 strings.
// Internal to the reader. Every failure is a standard exception that parse_legacy wraps;
// all reads are bounded, so the archive is safe on untrusted bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tlv.h"

// The archive's own types are the reader's business only: kept out of the library's namespace.
namespace velmora::legacy_detail {

// Inline objects and nested attribute arrays recurse; a crafted file could nest them
// without end. Real models stay far below this (a few levels per component nesting).
inline constexpr unsigned kLegacyMaxDepth = 256;
// Class slots taken on trust from an expected class name (classes recorded before the part
// of the archive that is read); a real file has one per class at most.
inline constexpr unsigned kLegacyMaxOutsideClasses = 1024;

// Bounded little-endian cursor over the whole file.
struct R {
    const Bytes& bytes;
    std::uint64_t pos = 0;

    std::uint64_t remaining() const { return pos < bytes.size() ? bytes.size() - pos : 0; }
    // std::out_of_range "legacy archive truncated" at the end.
    std::uint8_t u8();
    // std::out_of_range "binary read exceeds buffer" when the bytes are missing.
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint16_t peek_u16() const;
    double peek_f64() const;
    // std::out_of_range "legacy archive truncated" when fewer than n bytes remain.
    Bytes raw(std::uint64_t n);
    void skip(std::uint64_t n);
    // n doubles; "binary read exceeds buffer" when they are not all there.
    std::vector<double> f64s(std::uint64_t n);
    bool marker() const;  // FF FE FF at pos, nothing read
    // Marker, length (u8, 255 -> u16, 65535 -> u32), UTF-16LE units, each unit as UTF-8.
    std::string utf16();
};

struct V;
using VPtr = std::shared_ptr<V>;

struct ObjectRef {
    std::uint64_t slot = 0;
    std::string class_name;
    VPtr object;  // null for null references, placeholders and objects still being read
};

// Fields of the object value that only a few classes set (names, texts, materials,
// definitions, attributes); kept apart so the many vertices, edges and loops stay small.
struct VMore {
    std::string name;
    std::string label;
    std::string text;
    std::string guid;
    std::vector<double> transform;
    std::vector<double> front_uv;
    std::vector<double> back_uv;
    std::uint8_t front_uv_flag = 0;
    std::uint8_t back_uv_flag = 0;
    std::map<std::string, std::string> attributes;
    std::uint64_t dib = 0;
    bool def_flag_1 = false;
    bool def_flag_2 = false;
    std::uint8_t type_byte = 0;
    int red = 128;
    int green = 128;
    int blue = 128;
    int alpha = 255;
    double transparency = 0.0;
    double x_scale = 0.0;
    double y_scale = 0.0;
    std::string texture_name;
    Bytes image;
    std::vector<ObjectRef> children;
};

// One understood object of the archive; fields a class does not set stay default.
struct V {
    std::string kind;
    std::array<double, 3> position{0.0, 0.0, 0.0};
    std::vector<double> plane;
    std::uint64_t start_vertex = 0;
    std::uint64_t end_vertex = 0;
    std::uint64_t edge = 0;
    std::uint64_t definition = 0;
    std::optional<std::uint64_t> attributes_slot;
    bool reversed = false;
    int material = 0;
    int back_material = 0;
    int layer = 0;
    int hidden = 0;
    int soft = 0;
    int flag_bit4 = 0;
    std::vector<VPtr> loops;
    std::vector<VPtr> uses;

    // The rarer fields, created on first write; reading an unset object gives defaults.
    VMore& more() {
        if (!more_) more_ = std::make_unique<VMore>();
        return *more_;
    }
    const VMore& more() const {
        static const VMore defaults;
        return more_ ? *more_ : defaults;
    }

private:
    std::unique_ptr<VMore> more_;
};

struct Entry {
    bool is_class = false;
    std::string class_name;
    int schema = 0;
    VPtr object;
};

struct Archive {
    R cursor;
    int major = 0;
    bool mask_flag = false;
    std::uint64_t next_slot = 0;
    std::uint64_t slot_base = 0;
    std::uint64_t current_loop = 0;
    std::unordered_map<std::uint64_t, Entry> objects;
    std::unordered_map<std::string, std::uint64_t> class_slots;
    std::unordered_map<std::string, int> class_schemas;
    unsigned depth = 0;  // inline objects and attribute arrays being read
    unsigned outside_classes = 0;

    // The cursor starts at pos; next_slot and slot_base both start at slot_base.
    Archive(const Bytes& bytes, std::uint64_t pos, int major, std::uint64_t slot_base);

    // One reference tag; `expected` names the class of a class reference to an unseen slot.
    ObjectRef object(std::optional<std::string_view> expected = std::nullopt);
    ObjectRef new_obj(const std::string& class_name);
    ObjectRef new_class_ref(std::uint64_t slot, std::optional<std::string_view> expected);
    ObjectRef back(std::uint64_t slot);
    VPtr read(const std::string& class_name, std::uint64_t slot);

    std::optional<std::uint64_t> preamble();
    void draw(V& v);
    std::string typed(std::uint8_t type);
    // A tolerant list stops quietly at the first reference that fails to read and puts
    // the cursor back to where that reference began.
    std::vector<ObjectRef> entity_list(std::uint64_t count, bool tolerant);
};

// Whether an instance record of this class and schema carries the 16 guid bytes.
bool legacy_instance_has_guid(std::string_view class_name, std::optional<int> schema);

}  // namespace velmora::legacy_detail
