// "model.dat" written byte by byte from the format's worked examples, not by the writer,
// so a misreading that the writer and the reader share still shows here.
#include <cctype>
#include <climits>

#include "e2e_support.h"
#include "skpforge/zip.h"

using namespace velmora;
namespace f = velmora::forge;

namespace {

f::Bytes hex(const char* s) {
    f::Bytes out;
    int hi = -1;
    for (; *s; ++s) {
        if (!std::isxdigit(static_cast<unsigned char>(*s))) continue;
        const int v =
            std::isdigit(static_cast<unsigned char>(*s)) ? *s - '0' : (std::toupper(*s) - 'A' + 10);
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// Layer 5 "Walls": an 8C3C entry whose DC05 holds DE 05 01 00 00 00 05.
const char* kLayers =
    "99 3A 1E 00 00 00"
    "  8C 3C 18 00 00 00"
    "    DC 05 07 00 00 00  DE 05 01 00 00 00 05"
    "    8D 3C 05 00 00 00  57 61 6C 6C 73";

// Material id 42 "Red": the 10-byte id wrapper DE 05 04 00 00 00 2A 00 00 00.
const char* kMaterialIds =
    "C8 32 19 00 00 00"
    "  DC 05 0A 00 00 00  DE 05 04 00 00 00 2A 00 00 00"
    "  CC 32 03 00 00 00  52 65 64";

// Root geometry: one instance (definition id of 8 bytes 01 .. 80, layer 5, the attribute
// block a=1, 2, b, c, 3) and one face (id 7, front material 42).
const char* kRoot =
    "F6 01 6B 00 00 00"
    "  64 19 4B 00 00 00"
    "    67 19 08 00 00 00  01 00 00 00 00 00 00 80"
    "    D0 07 37 00 00 00"
    "      D2 07 01 00 00 00  05"
    "      DC 05 2A 00 00 00"
    "        B6 36 01 00 00 00 61  AD 38 01 00 00 00 31  AD 38 01 00 00 00 32"
    "        B6 36 01 00 00 00 62  B6 36 01 00 00 00 63  AD 38 01 00 00 00 33"
    "  AC 0D 14 00 00 00"
    "    DE 05 01 00 00 00 07"
    "    D0 07 07 00 00 00  D1 07 01 00 00 00 2A";

SkpModel golden_model() {
    f::Bytes md = hex(kLayers);
    f::append(md, hex(kMaterialIds));
    f::append(md, hex(kRoot));
    const std::string xml =
        "<material name=\"Red\" colorRed=\"255\" colorGreen=\"0\" colorBlue=\"0\">";
    const f::Bytes zip = f::write_zip({f::zip_entry("model.dat", md, f::ZipMethod::stored),
                                       f::zip_entry("materials/Red/material.xml", f::text(xml))});
    return e2e::parse(f::assemble_skp("{21.0.339}", zip));
}

}  // namespace

TEST(Golden, LayerEntryWithOneByteIdNamesLayerFiveWalls) {
    const SkpModel m = golden_model();
    ASSERT_EQ(m.root().instances.size(), 1u);
    EXPECT_EQ(m.root().instances[0].layer, "Walls");
}

TEST(Golden, TenByteIdWrapperIsMaterial42) {
    const SkpModel m = golden_model();
    const Material* red = m.material_by_id(42);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->name, "Red");
    ASSERT_EQ(m.root().faces.count(7), 1u);
    EXPECT_EQ(m.root().faces.at(7).front_material, 42);
}

TEST(Golden, EightByteIntegerKeepsItsLowestAndHighestBits) {
    EXPECT_EQ(golden_model().root().instances[0].definition_id, INT64_MIN + 1);
}

TEST(Golden, AttributeValueBelongsToTheNearestNameBeforeIt) {
    const SkpModel m = golden_model();
    EXPECT_EQ(m.root().instances[0].properties,
              (std::map<std::string, std::string>{{"a", "1"}, {"c", "3"}}));
}

TEST(Golden, VersionTextIsReadFromTheUtf16Header) {
    EXPECT_EQ(golden_model().version, "{21.0.339}");
}
