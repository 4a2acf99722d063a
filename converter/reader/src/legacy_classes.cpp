// Content of one object, class by class: what is read and what is kept.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "legacy_archive.h"

namespace velmora::legacy_detail {

namespace {

// A value that is not finite is no number; it must not reach the model as NaN.
double finite(double d) {
    return std::isfinite(d) ? d : 0.0;
}

std::vector<double> finite_all(std::vector<double> values) {
    for (double& d : values) d = finite(d);
    return values;
}

std::string hex_upper(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// The position is tested first, so the subtraction cannot wrap below zero.
bool name_at(const Bytes& bytes, std::uint64_t pos, std::string_view name) {
    return pos <= bytes.size() && name.size() <= bytes.size() - pos &&
           std::memcmp(bytes.data() + pos, name.data(), name.size()) == 0;
}

// Neither this nor u32_at checks bounds; the caller must have made sure that the bytes are there.
std::uint16_t u16_at(const Bytes& b, std::uint64_t p) {
    return static_cast<std::uint16_t>(b[p] | b[p + 1] << 8);
}

std::uint32_t u32_at(const Bytes& b, std::uint64_t p) {
    return static_cast<std::uint32_t>(b[p]) | static_cast<std::uint32_t>(b[p + 1]) << 8 |
           static_cast<std::uint32_t>(b[p + 2]) << 16 | static_cast<std::uint32_t>(b[p + 3]) << 24;
}

// Reads the content of one object, field by field in stream order. The records are read without
// any overall length, so a method must consume even the fields it drops: one byte too many or too
// few and the next reference tag is read from the wrong place. c_ is the archive's own cursor, so
// reads through a_ and c_ advance the same position.
class ClassReader {
public:
    ClassReader(Archive& a, std::uint64_t slot) : a_(a), c_(a.cursor), slot_(slot) {}

    VPtr vertex() {
        auto v = make("vertex");
        a_.preamble();
        std::vector<double> p = finite_all(c_.f64s(3));
        v->position = {p[0], p[1], p[2]};
        return v;
    }

    VPtr edge() {
        auto v = make("edge");
        a_.preamble();
        a_.draw(*v);
        // Only the slots are kept; add_edge looks the vertices up later. A vertex may be stored
        // inline at its first use, so the call also reads it and enters it in the table.
        v->start_vertex = a_.object("CVertex").slot;
        v->end_vertex = a_.object("CVertex").slot;
        a_.object();  // the curve
        return v;
    }

    VPtr curve() {
        auto v = make("curve");
        a_.preamble();
        c_.u8();
        c_.u32();
        return v;
    }

    VPtr arc_curve() {
        auto v = make("curve");
        a_.preamble();
        c_.skip(5);
        c_.f64s(14);
        return v;
    }

    VPtr edge_use() {
        auto v = make("edgeuse");
        a_.preamble();
        v->edge = a_.object("CEdge").slot;
        v->reversed = c_.u8() != 0;
        // The parent must be the loop being read, which loop() left in current_loop. A mismatch
        // shows that the edge use does not belong here or that the cursor has lost its place.
        if (a_.object().slot != a_.current_loop)
            throw std::runtime_error("edge-use parent mismatch");
        return v;
    }

    VPtr loop() {
        auto v = make("loop");
        // Puts the outer loop's slot back on leaving, also when a read throws, so a loop read
        // inside another does not disturb the parent check of the outer one.
        struct Restore {
            std::uint64_t& loop;
            std::uint64_t saved;
            ~Restore() { loop = saved; }
        } restore{a_.current_loop, a_.current_loop};
        a_.current_loop = slot_;
        a_.preamble();
        c_.skip(2);
        // The list has no count and ends at a zero tag. The tag is only peeked at, because
        // object() must read it itself if it is a reference; the final zero is consumed after the
        // loop.
        while (c_.remaining() >= 2 && c_.peek_u16() != 0) {
            ObjectRef use = a_.object("CEdgeUse");
            if (use.object) v->uses.push_back(use.object);
        }
        c_.u16();
        return v;
    }

    VPtr face() {
        auto v = make("face");
        v->attributes_slot = a_.preamble();
        a_.draw(*v);
        v->plane = finite_all(c_.f64s(4));
        std::uint32_t count = c_.u32();
        if (count > 10000) throw std::runtime_error("implausible loop count");
        for (std::uint32_t i = 0; i < count; ++i) {
            ObjectRef loop = a_.object("CLoop");
            if (loop.object) v->loops.push_back(loop.object);
        }
        // The back material follows the loops, while the front one came with the drawing fields.
        v->back_material = c_.u16();
        return v;
    }

    VPtr attribute_container() {
        auto v = make("attrs");
        a_.preamble();
        // Like the uses of a loop, the entries run up to a zero tag. They need not be
        // dictionaries: raw_face looks here for texture coordinates, so the expected name matters
        // only for a class slot not yet seen.
        while (c_.remaining() >= 2 && c_.peek_u16() != 0)
            v->more().children.push_back(a_.object("CAttributeNamed"));
        c_.u16();
        return v;
    }

    VPtr attribute_named() {
        auto v = make("dict");
        a_.preamble();
        c_.skip(4);
        v->more().name = c_.utf16();
        // Entries are key, type byte and value until an empty key. The value's size follows from
        // its type, so typed throws on an unknown type rather than skip it. A repeated key keeps
        // the last value.
        for (;;) {
            std::string key = c_.utf16();
            if (key.empty()) break;
            std::uint8_t type = c_.u8();
            v->more().attributes[key] = a_.typed(type);
        }
        c_.u32();
        return v;
    }

    VPtr layer() {
        auto v = make("layer");
        a_.preamble();
        v->more().name = c_.utf16();
        // The gap before the next string varies in length, so bytes are passed over until its
        // marker, eight at most. If the marker is still not reached, utf16 throws. Only the first
        // byte, the hidden flag, is kept.
        for (int i = 0; i < 8 && !c_.marker(); ++i) {
            std::uint8_t b = c_.u8();
            if (i == 0) v->hidden = b;
        }
        c_.utf16();
        c_.u16();
        Bytes rgb = c_.raw(4);
        v->more().red = rgb[0];
        v->more().green = rgb[1];
        v->more().blue = rgb[2];
        c_.utf16();
        c_.skip(21);
        return v;
    }

    VPtr material() {
        auto v = make("material");
        a_.preamble();
        v->more().name = c_.utf16();
        std::uint16_t t = c_.u16();
        // Zero means a plain colour, which ends here with type_byte 0; any other value is followed
        // by a texture.
        if (t == 0) {
            Bytes rgba = c_.raw(4);
            v->more().red = rgba[0];
            v->more().green = rgba[1];
            v->more().blue = rgba[2];
            v->more().alpha = rgba[3];
            c_.utf16();
            c_.skip(8);
            transparency(*v);
            return v;
        }
        c_.skip(a_.major >= 17 ? 2 : 1);
        // The slot is enough, since raw_material fetches the image from the table once everything
        // has been read.
        v->more().dib = a_.object("CDib").slot;
        size_block(*v);
        v->more().texture_name = c_.utf16();
        Bytes colour = c_.raw(9);
        v->more().red = colour[0];
        v->more().green = colour[1];
        v->more().blue = colour[2];
        c_.utf16();
        Bytes d = c_.raw(8);
        transparency(*v);
        // d is read before the transparency to keep stream order, though only its fifth byte
        // counts. Either that byte being non-zero or a fourth colour byte of 255 sets the type to
        // 1.
        v->more().type_byte = (d[4] != 0 || colour[3] == 255) ? 1 : 0;
        return v;
    }

    VPtr dib() {
        auto v = make("dib");
        c_.u32();
        std::uint32_t length = c_.u32();
        // A first bound against the whole file; raw then checks the bytes really left before it
        // copies.
        if (length > c_.bytes.size()) throw std::runtime_error("implausible dib length");
        v->more().image = c_.raw(length);
        return v;
    }

    VPtr face_texture_coords() {
        auto v = make("ftc");
        a_.preamble();
        c_.u32();
        std::vector<double> values = finite_all(c_.f64s(24));
        // Of the 24 doubles, 0 to 8 are the front mapping and 12 to 20 the back one. 9 to 11 and
        // 21 to 23 are dropped.
        v->more().front_uv.assign(values.begin(), values.begin() + 9);
        v->more().back_uv.assign(values.begin() + 12, values.begin() + 21);
        for (int side = 0; side < 2; ++side) {
            std::uint32_t n = c_.u32();
            // The multiplication is done in 64 bits. In 32 bits a count of 0x40000000 would become
            // 0, and the doubles would be left unread instead of failing the bounds check.
            c_.f64s(4ull * n);
        }
        // Only bit 1 counts: 2 and 3 give 1, while 1 gives 0.
        v->more().front_uv_flag = (c_.u32() >> 1) & 1;
        v->more().back_uv_flag = (c_.u32() >> 1) & 1;
        return v;
    }

    // The empty kind marks an object read only to get past it; fill matches no such kind and
    // ignores it.
    VPtr camera() {
        auto v = make("");
        c_.skip(137);
        c_.u16();
        c_.utf16();
        c_.skip(33);
        return v;
    }

    VPtr thumbnail() {
        auto v = make("");
        a_.preamble();
        a_.object("CCamera");
        a_.object("CDib");
        return v;
    }

    VPtr relationship() {
        auto v = make("");
        a_.preamble();
        a_.object();
        a_.object();
        return v;
    }

    VPtr construction_line() {
        auto v = make("");
        a_.preamble();
        a_.draw(*v);
        c_.f64s(8);
        c_.skip(a_.major >= 17 ? 7 : 4);
        return v;
    }

    VPtr construction_point() {
        auto v = make("");
        a_.preamble();
        a_.draw(*v);
        c_.f64s(6);
        c_.u8();
        return v;
    }

    VPtr section_plane() {
        auto v = make("sectionplane");
        a_.preamble();
        a_.draw(*v);
        // A component of a unit normal cannot exceed 1 in size, with a little room for rounding. A
        // larger first double means the plane has not begun yet, so one reference is read before
        // it. The peek leaves the cursor in place for either case.
        if (std::fabs(c_.peek_f64()) > 1.0001) a_.object();
        v->plane = finite_all(c_.f64s(4));
        // Name and label are optional, and the string marker alone tells whether they are there.
        if (c_.marker()) {
            v->more().name = c_.utf16();
            v->more().label = c_.utf16();
        }
        return v;
    }

    VPtr font() {
        auto v = make("");
        a_.object("CAttributeContainer");
        // Not the same as preamble(): just the mask byte is read, without further bytes for its
        // set bits.
        if (a_.mask_flag) c_.u8();
        c_.utf16();
        c_.skip(15);
        return v;
    }

    VPtr dimension() {
        auto v = make("dimension");
        a_.preamble();
        a_.draw(*v);
        v->more().text = c_.utf16();
        a_.object("CSkFont");
        c_.skip(165);
        return v;
    }

    VPtr text() {
        auto v = make("text");
        a_.preamble();
        a_.draw(*v);
        a_.object("CSkFont");
        find_text_delimiter();
        v->more().text = c_.utf16();
        c_.skip(5);
        return v;
    }

    VPtr definition() {
        auto v = make("definition");
        a_.preamble();
        c_.skip(a_.major >= 17 ? 22 : 20);
        std::uint32_t layers = c_.u32();
        if (layers > 10000) throw std::runtime_error("implausible def layers");
        for (std::uint32_t i = 0; i < layers; ++i) a_.object("CLayer");
        // The value 0x7FFF announces a 32-bit slot, as in object(), so four more bytes belong to
        // the field.
        if (c_.u16() == 0x7FFF) c_.u32();
        c_.u32();
        std::uint32_t entities = c_.u32();
        if (entities > 5000000) throw std::runtime_error("implausible def entities");
        // Not tolerant: more fields follow the entities, and they could not be found after a list
        // that stopped early.
        v->more().children = a_.entity_list(entities, false);
        std::uint32_t relationships = c_.u32();
        if (relationships > 100000) throw std::runtime_error("definition list misaligned");
        for (std::uint32_t i = 0; i < relationships; ++i) a_.object("CRelationship");
        c_.u16();
        v->more().guid = hex_upper(c_.raw(16));
        v->more().name = c_.utf16();
        c_.utf16();
        c_.utf16();
        c_.u32();
        // The stretch before the thumbnail varies in length, so its end is searched for. The
        // result is never before the cursor, which keeps the subtraction below from wrapping.
        std::uint64_t p = find_thumbnail();
        std::uint64_t area = p - c_.pos;
        // The flags sit nine bytes before the thumbnail. In a shorter stretch that byte would
        // belong to the fields already read, so both flags stay false.
        if (area >= 9) {
            std::uint8_t flags = c_.bytes[p - 9];
            v->more().def_flag_1 = flags & 1;
            v->more().def_flag_2 = (flags >> 1) & 1;
        }
        c_.pos = p;
        a_.object("CThumbnail");
        return v;
    }

    VPtr instance(const std::string& class_name) {
        auto v = make("instance");
        v->attributes_slot = a_.preamble();
        a_.draw(*v);
        v->definition = a_.object("CComponentDefinition").slot;
        v->more().transform = finite_all(c_.f64s(13));
        v->more().name = c_.utf16();
        std::optional<int> schema;
        // The schema comes from the class record, if one was read; without it the guid is assumed
        // to be present.
        if (auto it = a_.class_schemas.find(class_name); it != a_.class_schemas.end())
            schema = it->second;
        if (legacy_instance_has_guid(class_name, schema)) c_.skip(16);
        return v;
    }

private:
    static VPtr make(const char* kind) {
        auto v = std::make_shared<V>();
        v->kind = kind;
        return v;
    }

    void transparency(V& v) {
        v.more().transparency = finite(c_.f64s(1)[0]);
        // The flag byte after the value switches it on: a stored 0.4 followed by 0 counts as no
        // transparency.
        if (c_.u8() == 0) v.more().transparency = 0.0;
    }

    // The tile size sits before the texture name, at one of two known distances.
    void size_block(V& v) {
        const Bytes& b = c_.bytes;
        std::optional<std::uint64_t> found;
        // The distance to the name's marker tells the layout. At 16 the two doubles of the tile
        // size fill the gap; at 20 a four-byte field comes first. Either way the cursor ends on
        // the marker, where material() reads the texture name.
        for (std::uint64_t k = 0; k + 3 <= 28; ++k) {
            std::uint64_t p = c_.pos + k;
            if (p + 3 > b.size()) break;
            if (b[p] == 0xFF && b[p + 1] == 0xFE && b[p + 2] == 0xFF) {
                found = k;
                break;
            }
        }
        if (!found || (*found != 16 && *found != 20))
            throw std::runtime_error("texture size block misaligned");
        if (*found == 20) c_.u32();
        std::vector<double> scale = c_.f64s(2);
        v.more().x_scale = finite(scale[0]);
        v.more().y_scale = finite(scale[1]);
    }

    void find_text_delimiter() {
        static const int pattern[14] = {0x01, 0x00, 0x00, 0x00, -1,   -1,   0x03,
                                        0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0xFF};
        const Bytes& b = c_.bytes;
        // Starts 0 to 498 are tried, so the 14 bytes of the pattern stay within the next 512. A
        // pattern value of -1 accepts any byte.
        for (std::uint64_t j = 0; j + 14 <= 512; ++j) {
            std::uint64_t p = c_.pos + j;
            if (p + 14 > b.size()) break;
            bool match = true;
            for (int k = 0; k < 14 && match; ++k) match = pattern[k] < 0 || b[p + k] == pattern[k];
            if (match) {
                // The last three pattern bytes are the string marker itself, so the cursor stops
                // on it for utf16 to read.
                c_.pos = p + 11;
                return;
            }
        }
        throw std::runtime_error("text delimiter not found");
    }

    std::uint64_t find_thumbnail() const {
        const Bytes& b = c_.bytes;
        std::optional<std::uint64_t> known;
        if (auto it = a_.class_slots.find("CThumbnail"); it != a_.class_slots.end())
            known = it->second;
        for (std::uint64_t j = 0; j < 96; ++j) {
            std::uint64_t p = c_.pos + j;
            // With 26 bytes left, the reads below stay in bounds: the longest, a class record with
            // its name, takes 16.
            if (p > b.size() || b.size() - p < 26) break;
            // A new class record: tag FFFF, two schema bytes of any value, then the length 10 and
            // the name.
            if (b[p] == 0xFF && b[p + 1] == 0xFF && b[p + 4] == 0x0A && b[p + 5] == 0x00 &&
                name_at(b, p + 6, "CThumbnail"))
                return p;
            if (known) {
                std::uint64_t s = *known;
                // If the class was seen before, the thumbnail starts with a reference to its slot:
                // slot 0x0123 gives the tag 0x8123. Slots above 0x7FFF use the long form tested
                // next.
                if (s <= 0x7FFF && u16_at(b, p) == (s | 0x8000)) return p;
                if (s > 0x7FFF && s <= 0x7FFFFFFF && u16_at(b, p) == 0x7FFF &&
                    u32_at(b, p + 2) == (s | 0x80000000u))
                    return p;
            }
        }
        throw std::runtime_error("definition thumbnail not found");
    }

    Archive& a_;
    R& c_;
    std::uint64_t slot_;
};

}  // namespace

// Names must match exactly. An unknown class has to throw, because without its layout there is no
// telling where the next object begins.
VPtr Archive::read(const std::string& class_name, std::uint64_t slot) {
    ClassReader r(*this, slot);
    const std::string& c = class_name;
    if (c == "CVertex") return r.vertex();
    if (c == "CEdge") return r.edge();
    if (c == "CCurve") return r.curve();
    if (c == "CArcCurve") return r.arc_curve();
    if (c == "CEdgeUse") return r.edge_use();
    if (c == "CLoop") return r.loop();
    if (c == "CFace") return r.face();
    if (c == "CAttributeContainer") return r.attribute_container();
    if (c == "CAttributeNamed") return r.attribute_named();
    if (c == "CLayer") return r.layer();
    if (c == "CMaterial") return r.material();
    if (c == "CDib") return r.dib();
    if (c == "CFaceTextureCoords") return r.face_texture_coords();
    if (c == "CCamera") return r.camera();
    if (c == "CThumbnail") return r.thumbnail();
    if (c == "CRelationship") return r.relationship();
    if (c == "CConstructionLine") return r.construction_line();
    if (c == "CConstructionPoint") return r.construction_point();
    if (c == "CSectionPlane") return r.section_plane();
    if (c == "CSkFont") return r.font();
    if (c == "CDimensionLinear") return r.dimension();
    if (c == "CText") return r.text();
    if (c == "CComponentDefinition") return r.definition();
    if (c == "CComponentInstance" || c == "CGroup") return r.instance(c);
    throw std::runtime_error("no legacy reader for " + class_name);
}

}  // namespace velmora::legacy_detail
