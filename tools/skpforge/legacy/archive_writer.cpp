// Primitives, string records, reference tags and typed attribute values of the archive.
#include <cstring>

#include "skpforge/legacy.h"

namespace velmora::forge::legacy {

void ArchiveWriter::u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ArchiveWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies the bit pattern and emits it low byte first by shifting, so the host's byte order does
// not matter: 1.0 gives six zero bytes, then F0 3F.
void ArchiveWriter::f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ArchiveWriter::f64s(const std::vector<double>& values) {
    for (double v : values) f64(v);
}

namespace {

// Decodes UTF-8 by its lead byte and re-encodes as UTF-16. Continuation bytes are masked, not
// checked. For example E2 82 AC gives the single unit 20AC.
std::vector<std::uint16_t> utf16_units(std::string_view s) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<std::uint8_t>(s[i]);
        std::uint32_t cp = b;
        std::size_t n = 1;
        if (b >= 0xF0 && i + 3 < s.size()) {
            cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 |
                 (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < s.size()) {
            cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < s.size()) {
            cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        if (cp >= 0x10000) {
            // Above the 16-bit range a code point becomes a surrogate pair: 1F600 less 10000 is
            // F600, giving D83D and DE00.
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += n;
    }
    return units;
}

}  // namespace

void ArchiveWriter::string(std::string_view utf8) {
    string_units(utf16_units(utf8));
}

// Writes the marker FF FE FF, a length counted in UTF-16 units, then the units. The largest value
// of each length field is the escape to the next wider one, so 254 units take one length byte,
// while 255 units are written as FF FF 00 and 300 as FF 2C 01.
void ArchiveWriter::string_units(const std::vector<std::uint16_t>& units) {
    u8(0xFF);
    u8(0xFE);
    u8(0xFF);
    std::size_t n = units.size();
    if (n < 255) {
        u8(static_cast<std::uint8_t>(n));
    } else if (n < 65535) {
        u8(255);
        u16(static_cast<std::uint16_t>(n));
    } else {
        u8(255);
        u16(65535);
        u32(static_cast<std::uint32_t>(n));
    }
    for (std::uint16_t unit : units) u16(unit);
}

// The high bit marks a class reference: slot 5 is written as 0x8005. In the long form 0x7FFF comes
// first and the high bit moves to the 32-bit value.
void ArchiveWriter::class_ref_tag(std::uint64_t class_slot) {
    // 0xFFFF is the class-record tag, so slot 0x7FFF already needs the long form.
    if (class_slot < 0x7FFF) {
        u16(static_cast<std::uint16_t>(0x8000 | class_slot));
    } else {
        u16(0x7FFF);
        u32(static_cast<std::uint32_t>(0x80000000u | class_slot));
    }
}

// Starts an object and returns its slot. Classes and objects draw from one counter, so the first
// object of a class uses two slots: with the counter at 1 the class gets 1 and the object 2, and
// the next object of that class gets 3. The schema is written just with the class record and
// ignored afterwards.
std::uint64_t ArchiveWriter::begin(const std::string& class_name, std::uint16_t schema) {
    auto it = classes_.find(class_name);
    if (it == classes_.end()) {
        // Taken before the tag is written, so the offset points at FFFF, with the schema two bytes
        // further and the name length four.
        class_offsets_[class_name] = out_.size();
        u16(0xFFFF);
        u16(schema);
        u16(static_cast<std::uint16_t>(class_name.size()));
        out_.insert(out_.end(), class_name.begin(), class_name.end());
        classes_[class_name] = next_slot_++;
    } else {
        class_ref_tag(it->second);
    }
    return next_slot_++;
}

// Refers to a class by a slot the caller supplies, without writing a class record. Later begin
// calls for that name reuse the slot, but no record offset is stored for it.
std::uint64_t ArchiveWriter::begin_at_class_slot(const std::string& class_name,
                                                 std::uint64_t slot) {
    classes_[class_name] = slot;
    class_ref_tag(slot);
    return next_slot_++;
}

// Refers back to an object by slot. The high bit stays clear, which tells it apart from a class
// reference: slot 5 is 0x0005 here.
void ArchiveWriter::back(std::uint64_t slot) {
    if (slot < 0x7FFF) {
        u16(static_cast<std::uint16_t>(slot));
    } else {
        u16(0x7FFF);
        u32(static_cast<std::uint32_t>(slot));
    }
}

std::optional<std::uint64_t> ArchiveWriter::class_slot(const std::string& class_name) const {
    auto it = classes_.find(class_name);
    if (it == classes_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> ArchiveWriter::class_record_offset(const std::string& class_name) const {
    auto it = class_offsets_.find(class_name);
    if (it == class_offsets_.end()) return std::nullopt;
    return it->second;
}

// Each attr function encodes just the value; the key and the type code travel beside it in the
// Attr.
Attr attr_text(std::string key, std::string_view value) {
    ArchiveWriter w;
    w.string(value);
    return {std::move(key), 10, w.bytes()};
}

Attr attr_i32(std::string key, std::int32_t value) {
    ArchiveWriter w;
    w.u32(static_cast<std::uint32_t>(value));
    return {std::move(key), 4, w.bytes()};
}

Attr attr_f64(std::string key, double value) {
    ArchiveWriter w;
    w.f64(value);
    return {std::move(key), 6, w.bytes()};
}

Attr attr_u8(std::string key, std::uint8_t value) {
    return {std::move(key), 7, Bytes{value}};
}

Attr attr_u32(std::string key, std::uint32_t value) {
    ArchiveWriter w;
    w.u32(value);
    return {std::move(key), 9, w.bytes()};
}

Attr attr_point(std::string key, double x, double y, double z) {
    ArchiveWriter w;
    w.f64s({x, y, z});
    return {std::move(key), 18, w.bytes()};
}

// A 32-bit count, then a type byte and value per element. Element keys are dropped: the bytes 5
// and 6 from attr_u8 give 02 00 00 00 07 05 07 06.
Attr attr_array(std::string key, const std::vector<Attr>& elements) {
    ArchiveWriter w;
    w.u32(static_cast<std::uint32_t>(elements.size()));
    for (const Attr& e : elements) {
        w.u8(e.type);
        w.raw(e.value);
    }
    return {std::move(key), 11, w.bytes()};
}

// Overwrites in place, low byte first, and never grows the buffer; a position past the end throws
// std::out_of_range.
void patch_u16(Bytes& bytes, std::size_t at, std::uint16_t v) {
    bytes.at(at) = static_cast<std::uint8_t>(v);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void patch_u32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace velmora::forge::legacy
