// Cursor, reference tags, slot table and the content pieces shared by the classes.
#include "legacy_archive.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "velmora/number_text.h"
#include "velmora/utf8.h"

namespace velmora::legacy_detail {

namespace {

[[noreturn]] void truncated() {
    throw std::out_of_range("legacy archive truncated");
}
[[noreturn]] void exceeds() {
    throw std::out_of_range("binary read exceeds buffer");
}


// printf "%f" without the locale; a value that is not finite counts as no number.
std::string fixed6(double d) {
    return format_fixed(std::isfinite(d) ? d : 0.0, 6);
}

// The 24 characters hold any 64-bit integer, which needs 20 at most, so std::to_chars cannot run
// out of room and its error code is not looked at.
template <typename T>
std::string decimal(T value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Counts one level of nesting for as long as it lives, also when a read throws. The limit is
// tested before the increment: a constructor that throws never runs its destructor, so the count
// stays balanced. new_obj and typed share the one counter, so objects and attribute arrays
// together may reach 256 levels.
struct DepthGuard {
    unsigned& depth;
    explicit DepthGuard(unsigned& d) : depth(d) {
        if (depth >= kLegacyMaxDepth) throw std::runtime_error("legacy archive nested too deeply");
        ++depth;
    }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

std::uint8_t R::u8() {
    if (pos >= bytes.size()) truncated();
    return bytes[pos++];
}

// The position moves only after the read has returned, so a read that throws leaves the cursor at
// the start of the field.
std::uint16_t R::u16() {
    std::uint16_t v = read_u16(bytes, pos);
    pos += 2;
    return v;
}

std::uint32_t R::u32() {
    std::uint32_t v = read_u32(bytes, pos);
    pos += 4;
    return v;
}

std::uint16_t R::peek_u16() const {
    return read_u16(bytes, pos);
}

double R::peek_f64() const {
    return read_f64(bytes, pos);
}

Bytes R::raw(std::uint64_t n) {
    // The length is compared with the bytes left, not pos + n with the size, because a huge n
    // would make that sum wrap round and pass.
    if (pos > bytes.size() || n > bytes.size() - pos) truncated();
    Bytes out(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
              bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return out;
}

void R::skip(std::uint64_t n) {
    if (pos > bytes.size() || n > bytes.size() - pos) truncated();
    pos += n;
}

std::vector<double> R::f64s(std::uint64_t n) {
    // Checked as a whole first, so a huge n cannot allocate before failing.
    if (n > remaining() / 8) exceeds();
    std::vector<double> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = read_f64(bytes, pos + 8 * i);
    pos += 8 * n;
    return out;
}

bool R::marker() const {
    return remaining() >= 3 && bytes[pos] == 0xFF && bytes[pos + 1] == 0xFE &&
           bytes[pos + 2] == 0xFF;
}

std::string R::utf16() {
    if (!marker()) throw std::runtime_error("expected legacy string record");
    pos += 3;
    std::uint64_t length = u8();
    // The length widens in steps: a first byte below 255 is the length itself, while the bytes FF
    // 2C 01 mean 300 units.
    if (length == 255) {
        length = u16();
        if (length == 65535) length = u32();
    }
    // The length counts units of two bytes. Checking it here keeps the reservation bounded and
    // lets the loop index bytes without a test of its own.
    if (length > remaining() / 2) truncated();
    std::string out;
    out.reserve(length);
    for (std::uint64_t i = 0; i < length; ++i) {
        std::uint32_t unit = bytes[pos] | bytes[pos + 1] << 8;
        pos += 2;
        append_utf8(out, unit);  // unit by unit: a surrogate half keeps its value
    }
    return out;
}

Archive::Archive(const Bytes& bytes, std::uint64_t pos, int major_version, std::uint64_t base)
    : cursor{bytes, pos},
      major(major_version),
      mask_flag(major_version > 16),
      next_slot(base),
      slot_base(base) {}

// Slot and class share one tag: 0x0005 refers back to the object in slot 5, 0x8005 starts a new
// object of the class in slot 5, and 0xFFFF brings a new class record followed by its first
// object. 0x7FFF announces a 32-bit slot whose top bit plays the part of 0x8000. Zero is the null
// reference, returned with slot 0 and an empty class name.
ObjectRef Archive::object(std::optional<std::string_view> expected) {
    std::uint16_t tag = cursor.u16();
    if (tag == 0) return {};
    if (tag == 0x7FFF) {
        std::uint32_t big = cursor.u32();
        if (big & 0x80000000u) return new_class_ref(big & 0x7FFFFFFFu, expected);
        return back(big);
    }
    if (tag == 0xFFFF) {
        int schema = cursor.u16();
        std::uint16_t length = cursor.u16();
        if (length > 40) throw std::runtime_error("implausible legacy class name");
        Bytes raw = cursor.raw(length);
        std::string name(raw.begin(), raw.end());
        // Classes and objects draw from the same numbering. With next_slot at 10, the class takes
        // 10 and its first object 11; a later tag 0x800A then creates object 12.
        std::uint64_t slot = next_slot++;
        objects.insert_or_assign(slot, Entry{true, name, schema, nullptr});
        class_slots[name] = slot;
        class_schemas[name] = schema;
        return new_obj(name);
    }
    if (tag & 0x8000) return new_class_ref(tag & 0x7FFF, expected);
    return back(tag);
}

ObjectRef Archive::new_obj(const std::string& class_name) {
    DepthGuard guard(depth);
    std::uint64_t slot = next_slot++;
    // The slot is taken and entered before the content is read, so nested objects get higher
    // numbers and can refer back to this one. Until read returns, such a reference finds a null
    // object; an edge use needs only the slot of its loop.
    objects.insert_or_assign(slot, Entry{false, class_name, 0, nullptr});
    VPtr value = read(class_name, slot);
    // Looked up again: reading the content may have grown the table.
    objects[slot].object = value;
    return {slot, class_name, value};
}

ObjectRef Archive::new_class_ref(std::uint64_t slot, std::optional<std::string_view> expected) {
    auto it = objects.find(slot);
    if (it == objects.end()) {
        if (!expected) throw std::runtime_error("unknown legacy class slot");
        // A class recorded before the part of the archive that is read. Real files have a
        // handful; slots the file picks freely could otherwise crowd one hash bucket.
        if (++outside_classes > kLegacyMaxOutsideClasses)
            throw std::runtime_error("too many legacy class slots");
        std::string name(*expected);
        // The class is entered under the expected name, so later references to this slot work
        // without one. No schema is put in class_schemas, and instances of such a class are
        // therefore read as carrying a guid.
        it = objects.insert_or_assign(slot, Entry{true, name, 0, nullptr}).first;
        class_slots[name] = slot;
    }
    if (!it->second.is_class) throw std::runtime_error("class ref points to object");
    std::string name = it->second.class_name;
    return new_obj(name);
}

ObjectRef Archive::back(std::uint64_t slot) {
    auto it = objects.find(slot);
    if (it != objects.end()) {
        if (it->second.is_class) throw std::runtime_error("legacy backref to class");
        return {slot, it->second.class_name, it->second.object};
    }
    // Slots below the base were numbered before the part being read. The reference keeps its slot
    // but has no object, and callers have to allow for that.
    if (slot < slot_base) return {slot, "premodel", nullptr};
    throw std::runtime_error("legacy backref to unknown slot");
}

std::optional<std::uint64_t> Archive::preamble() {
    ObjectRef attrs = object("CAttributeContainer");
    std::optional<std::uint64_t> slot;
    if (attrs.slot != 0 || !attrs.class_name.empty()) slot = attrs.slot;
    // Each set bit of the mask stands for one more byte to pass over: a mask of 0x05 is followed
    // by two.
    if (mask_flag) {
        std::uint8_t mask = cursor.u8();
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1u << bit)) cursor.u8();
    }
    return slot;
}

// Takes ten bytes whatever is kept; bytes 3, 4 and 7 are dropped. Material and layer are
// little-endian, so 2C 01 gives 300.
void Archive::draw(V& v) {
    Bytes b = cursor.raw(10);
    v.material = b[0] | b[1] << 8;
    v.hidden = b[2];
    v.soft = b[5];
    v.flag_bit4 = b[6];
    v.layer = b[8] | b[9] << 8;
}

std::string Archive::typed(std::uint8_t type) {
    switch (type) {
        case 0:
            return {};
        case 4:
            return decimal(static_cast<std::int32_t>(cursor.u32()));
        case 6:
            return fixed6(cursor.f64s(1)[0]);
        case 7:
            return decimal(static_cast<unsigned>(cursor.u8()));
        case 9:
            return decimal(cursor.u32());
        case 10:
            return cursor.utf16();
        case 11: {
            DepthGuard guard(depth);
            std::uint32_t count = cursor.u32();
            if (count > 100000) throw std::runtime_error("attr array too large");
            std::string text;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t element_type = cursor.u8();
                text += typed(element_type);
                // The comma depends on the text so far, not on the element: "a", "", "b" become
                // "a,,b", but empty elements at the front leave no comma.
                if (i + 1 < count && !text.empty()) text += ',';
            }
            return text;
        }
        case 18: {
            std::vector<double> xyz = cursor.f64s(3);
            return fixed6(xyz[0]) + "," + fixed6(xyz[1]) + "," + fixed6(xyz[2]);
        }
        default:
            throw std::runtime_error("unknown legacy attribute type");
    }
}

std::vector<ObjectRef> Archive::entity_list(std::uint64_t count, bool tolerant) {
    std::vector<ObjectRef> refs;
    // Every reference takes at least two bytes, which bounds the reservation.
    refs.reserve(std::min<std::uint64_t>(count, cursor.remaining() / 2));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t start = cursor.pos;
        try {
            refs.push_back(object());
        } catch (const std::exception&) {
            if (!tolerant) throw;
            // Only the cursor goes back. Slots used up and entries made by the failed reference
            // stay in the table.
            cursor.pos = start;
            break;
        }
    }
    return refs;
}

// An unknown schema counts as having the guid. Otherwise groups carry it from schema 1 and other
// classes from schema 5, so an instance of schema 4 has none.
bool legacy_instance_has_guid(std::string_view class_name, std::optional<int> schema) {
    if (!schema) return true;
    if (class_name == "CGroup") return *schema >= 1;
    return *schema >= 5;
}

}  // namespace velmora::legacy_detail
