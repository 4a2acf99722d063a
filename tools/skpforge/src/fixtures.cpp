// The fixture catalogue: valid files first, then damaged variants of them.
#include "skpforge/fixtures.h"

#include <stdexcept>

namespace velmora::forge {

namespace {

// Each level costs a 6-byte header, so this depth adds 600,000 bytes to a record.
constexpr std::size_t kDeep = 100000;

Bytes every_kind(const WriteOptions& o = {}) {
    return write_skp(every_kind_model(), o);
}

// Returns the entries before they are zipped, so that a fixture can change one of them and leave
// the rest as they are.
std::vector<ZipEntry> every_kind_entries(ZipMethod method = ZipMethod::deflate) {
    WriteOptions o;
    o.method = method;
    return container_entries(every_kind_model(), o);
}

// The default version is the text every_kind_model uses, so an edited fixture keeps the same
// header.
Bytes skp_of(std::vector<ZipEntry> entries, const std::string& version = "{24.0.484}") {
    return assemble_skp(version, write_zip(entries));
}

// Containers nested `depth` deep around one vertex, all inside a definition.
Bytes deep_model_dat(std::size_t depth) {
    // The innermost record is built first because every header around it needs its size.
    Bytes inner = container("C409", {id_record(9), record("C509", f64s({1, 2, 3}))});
    Bytes prefix;
    prefix.reserve(depth * 6 + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        put_tag(prefix, "F701");
        // A level's length covers the headers still to come plus the inner record: at depth 3 the
        // lengths are inner + 12, inner + 6 and inner. Writing the headers in one pass avoids
        // building a new, longer buffer for each level.
        put_u32(prefix, static_cast<std::uint32_t>(inner.size() + 6 * (depth - 1 - i)));
    }
    append(prefix, inner);
    return container("7C15", {id_record(8), record("7E15", text("Deep")), prefix});
}

// An instance whose attribute block nests DD05 groups `depth` deep around one name/value pair.
Bytes deep_properties_model_dat(std::size_t depth) {
    Bytes pair = concat({record("B636", text("k")), record("AD38", text("v"))});
    Bytes block;
    for (std::size_t i = 0; i < depth; ++i) {
        put_tag(block, "DD05");
        // The same countdown as in deep_model_dat, with the name/value pair as the innermost
        // payload.
        put_u32(block, static_cast<std::uint32_t>(pair.size() + 6 * (depth - 1 - i)));
    }
    append(block, pair);
    // The instance names definition 50, but this model.dat holds only the F601 root, so that
    // definition is absent.
    Bytes inst =
        container("6419", {int_record("6719", 50), container("D007", {record("DC05", block)})});
    return container("F601", {inst});
}

// Depth 1 gives the shape write_meta_dat produces, one 6400 around one 6D00; greater depths repeat
// the outer tag.
Bytes deep_meta(std::size_t depth) {
    Bytes units = record("6D00", text("Inches"));
    Bytes out;
    for (std::size_t i = 0; i < depth; ++i) {
        put_tag(out, "6400");
        put_u32(out, static_cast<std::uint32_t>(units.size() + 6 * (depth - 1 - i)));
    }
    append(out, units);
    return out;
}

// Bytes deflate cannot shrink: a linear congruential sequence.
Bytes noise(std::size_t n) {
    Bytes out(n);
    // The fixed start value makes the bytes the same on every run.
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a sequence repeat quickly; the lowest
        // one merely alternates.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Eight materials in folders of their own whose textures all name one image entry of
// 100,000,000 bytes that deflate to about half a megabyte.
void add_shared_image(std::vector<ZipEntry>& entries) {
    Bytes image(100000000, 0);
    // One byte in 800 is set, 125,000 in all, with values stepping by 7 modulo 256. Zeros alone
    // could shrink past the 1000:1 ceiling named at bad_ratio; the marks hold the ratio near
    // 200:1.
    for (std::size_t i = 0; i < image.size(); i += 800)
        image[i] = static_cast<std::uint8_t>(i * 7 / 800);
    entries.push_back(zip_entry("images/shared.dat", std::move(image), ZipMethod::deflate));
    // The XML path starts with "./", which the entry name does not. No id in model.dat refers to
    // these materials, as only the container entries are extended.
    for (int k = 1; k <= 8; ++k) {
        const std::string name = "Shared " + std::to_string(k);
        const std::string xml =
            "<?xml version=\"1.0\"?>\n<mat:material name=\"" + name +
            "\" colorRed=\"10\" colorGreen=\"20\" colorBlue=\"30\">\n"
            "  <mat:texture xScale=\"12\" yScale=\"12\"/>\n"
            "  <mat:image path=\"./images/shared.dat\"/>\n</mat:material>\n";
        entries.push_back(zip_entry("materials/Shared_" + std::to_string(k) + "/material.xml",
                                    text(xml), ZipMethod::deflate));
    }
}

// Throws when the name is missing, so a renamed entry stops the build instead of yielding an
// undamaged fixture. The reference points into the vector and must not be kept across a push_back
// or erase.
ZipEntry& entry(std::vector<ZipEntry>& entries, const std::string& name) {
    for (auto& e : entries) {
        if (e.name == name) return e;
    }
    throw std::logic_error("fixture has no entry " + name);
}

}  // namespace

// Swaps in another model.dat while the units, materials and styles stay those of every_kind_model.
Bytes with_model_dat(const Bytes& model_dat, ZipMethod method) {
    auto entries = every_kind_entries(method);
    entry(entries, "model.dat").data = model_dat;
    return skp_of(entries);
}

namespace {

// make is a plain function pointer, so the table's lambdas can't capture anything. Nothing is
// built until make is called.
struct Maker {
    const char* name;
    const char* description;
    Bytes (*make)();
};

Bytes with_options(void (*set)(WriteOptions&)) {
    WriteOptions o;
    set(o);
    return every_kind(o);
}

// The version reaches only the header; the container holds the same entries as every_kind.
Bytes with_version(const char* version) {
    FModel m = every_kind_model();
    m.version = version;
    return write_skp(m);
}

template <class Edit>
Bytes edited(Edit edit) {
    auto entries = every_kind_entries();
    edit(entries);
    return skp_of(entries);
}

// Valid files first, then the damaged ones (names starting "bad_") that must be refused.
const Maker kMakers[] = {
    {"house", "sample house: walls with holes, door, windows, 12 fence posts",
     [] { return write_skp(house_model()); }},
    {"every_kind", "one of every record kind the reader collects", [] { return every_kind(); }},
    {"every_kind_stored", "entries stored, not deflated",
     [] { return with_options([](WriteOptions& o) { o.method = ZipMethod::stored; }); }},
    {"every_kind_unwrapped", "top-level records without the F401 wrapper",
     [] { return with_options([](WriteOptions& o) { o.f401_wrapper = false; }); }},
    {"every_kind_wrapped_ids", "entity ids as DC05 wrapping DE05",
     [] { return with_options([](WriteOptions& o) { o.wrapped_ids = true; }); }},
    {"zip_padded", "ZIP container starting near the end of the 4096-byte window",
     [] { return with_options([](WriteOptions& o) { o.zip_offset_padding = 4000; }); }},
    {"future_version", "major version 99", [] { return with_version("{99.0.1}"); }},
    {"no_version", "magic, then the ZIP container without version text",
     [] {
         // These are the first four header bytes, with 0x0E as the title length 14. The title text
         // is left out too, so the ZIP starts at offset 4.
         Bytes b{0xFF, 0xFE, 0xFF, 0x0E};
         append(b, write_zip(every_kind_entries()));
         return b;
     }},
    {"trailing_bytes", "100 bytes after the ZIP end record",
     [] {
         Bytes b = every_kind();
         // i stays below 128 and so never clears the top bit of 0xA5. Every byte is at least 0x80,
         // and the tail can't contain the "PK" of a ZIP signature.
         for (int i = 0; i < 100; ++i) b.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
         return b;
     }},
    {"deep_meta", "units record nested 100000 deep",
     [] { return edited([](auto& e) { entry(e, "meta/meta.dat").data = deep_meta(kDeep); }); }},
    {"huge_meta", "meta/meta.dat declares 16 GiB + 1 (units fail, parse goes on)",
     [] {
         // 2^34 + 1 does not fit a 32-bit size field. The data itself is unchanged.
         return edited([](auto& e) { entry(e, "meta/meta.dat").declared_size = 17179869185ull; });
     }},
    {"overrun_length", "last top-level record declares more bytes than remain",
     [] {
         // The wrapper is switched off so that the appended record sits at the same level as the
         // others; with it on, the record would follow F401 as a sibling.
         WriteOptions bare;
         bare.f401_wrapper = false;
         return with_model_dat(concat({write_model_dat(every_kind_model(), bare),
                                       record_declaring("7C15", 1000, id_record(77))}));
     }},
    {"deep_nesting", "definition with containers nested 100000 deep",
     [] { return with_model_dat(deep_model_dat(kDeep)); }},
    {"deep_properties", "instance attribute block nested 100000 deep",
     [] { return with_model_dat(deep_properties_model_dat(kDeep)); }},
    // Without inflation following the data, the declared size was allocated before reading.
    {"lying_image_size", "a texture image of 2 MB whose size fields claim 1.8 GB (image left out)",
     [] {
         return edited([](auto& e) {
             auto& image = entry(e, "materials/Checker_2/c.png");
             // The claim is 1,800,000,000 / 2,000,000 = 900:1, which stays under the 1000:1
             // ceiling, so a ratio check alone doesn't catch it.
             image.data = noise(2000000);
             image.declared_size = 1800000000;
         });
     }},
    // Inflated once per material naming it, the image would be held eight times.
    {"shared_image", "eight materials naming one image entry of 100 MB deflated to 0.5 MB",
     [] { return edited([](auto& e) { add_shared_image(e); }); }},

    {"bad_magic", "header magic FF FE FF 0D",
     [] {
         Bytes b = every_kind();
         // Byte 3 is the title length, normally 0x0E; the title after it stays whole.
         b[3] = 0x0D;
         return b;
     }},
    {"bad_no_zip", "header without a ZIP container",
     [] {
         Bytes b = skp_header("{24.0.484}");
         b.resize(b.size() + 64, 0xAA);
         return b;
     }},
    {"bad_zip_too_far", "ZIP signature at offset 4096",
     [] {
         return with_options([](WriteOptions& o) {
             // Subtracting the real header size, 56 bytes here, puts the signature at exactly
             // 4096. The version text must match the one in every_kind_model, or the offset
             // shifts. zip_padded, at 4056, is the near case that still reads.
             o.zip_offset_padding = 4096 - skp_header("{24.0.484}").size();
         });
     }},
    {"bad_invalid_zip", "local signature without a readable directory",
     [] {
         Bytes b = skp_header("{24.0.484}");
         append(b, Bytes{0x50, 0x4B, 0x03, 0x04});
         // The filler contains no end-of-directory signature, so only the local one can be found.
         b.resize(b.size() + 40, 0x11);
         return b;
     }},
    {"bad_no_model_dat", "container without model.dat",
     [] {
         return edited([](auto& e) {
             std::erase_if(e, [](const ZipEntry& z) { return z.name == "model.dat"; });
         });
     }},
    {"bad_crc", "model.dat with a wrong CRC (reads as absent)",
     [] { return edited([](auto& e) { entry(e, "model.dat").bad_crc = true; }); }},
    {"bad_huge_entry", "model.dat declares 16 GiB + 1 uncompressed",
     [] { return edited([](auto& e) { entry(e, "model.dat").declared_size = 17179869185ull; }); }},
    // Zeros deflate at about 1030:1 at level 9, over the 1000:1 ceiling, so this is a real bomb.
    {"bad_ratio", "model.dat inflating 2,000,000 bytes at a ratio over 1000",
     [] {
         return edited([](auto& e) {
             auto& md = entry(e, "model.dat");
             md.data.assign(2000000, 0);
             md.level = 9;
         });
     }},
    {"bad_nine_byte_int", "a vertex id of 9 bytes",
     [] {
         // The value is just 5; what is wrong is the width, one byte more than a 64-bit integer
         // holds. The coordinates are ordinary.
         return with_model_dat(container(
             "F601", {container("F701", {container("C409", {record("DE05", le_int(5, 9)),
                                                            record("C509", f64s({1, 2, 3}))})})}));
     }},
    {"bad_legacy_version", "major version 20 routes to the old-file reader",
     [] { return with_version("{20.0.1}"); }},
};

}  // namespace

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& m : kMakers) names.emplace_back(m.name);
    return names;
}

// Builds the whole table and keeps every result in memory, passing through the 100 MB image on the
// way. To get a single file, fixture() is much cheaper.
std::vector<Fixture> all_fixtures() {
    std::vector<Fixture> out;
    for (const auto& m : kMakers) out.push_back({m.name, m.description, m.make()});
    return out;
}

Fixture fixture(std::string_view name) {
    for (const auto& m : kMakers) {
        // The string_view on the right makes this a comparison of text, not of pointers. Only the
        // matching maker runs.
        if (m.name == name) return {m.name, m.description, m.make()};
    }
    throw std::invalid_argument("unknown fixture: " + std::string(name));
}

}  // namespace velmora::forge
