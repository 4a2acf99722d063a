// The writer's documents and catalogue, read back with a real ZIP reader.
#include <gtest/gtest.h>
#include <zip.h>

#include <set>

#include "skpforge/fixtures.h"
#include "skpforge/sketch.h"

using namespace velmora::forge;

namespace {

// Returns the set of entry names in the archive, or an empty set if libzip cannot open it.
std::set<std::string> entry_names(const Bytes& skp) {
    std::size_t p = 0;
    // The archive may follow other bytes, so this scans for the first local header signature and
    // hands libzip the data from there on.
    while (p + 4 <= skp.size() &&
           !(skp[p] == 'P' && skp[p + 1] == 'K' && skp[p + 2] == 3 && skp[p + 3] == 4))
        ++p;
    std::set<std::string> names;
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip reads from skp directly, so skp has to
    // outlive za.
    zip_source_t* src = zip_source_buffer_create(skp.data() + p, skp.size() - p, 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    zip_error_fini(&err);
    if (!za) {
        // Opening successfully hands src over to za; only after a failure does it still have to be
        // freed here.
        zip_source_free(src);
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.insert(zip_get_name(za, i, 0));
    zip_discard(za);
    return names;
}

}  // namespace

TEST(Writer, HouseContainerHoldsModelMetaMaterialsTextureAndStyle) {
    const auto names = entry_names(write_skp(house_model()));
    EXPECT_EQ(names, (std::set<std::string>{
                         "model.dat", "meta/meta.dat", "materials/Brick/material.xml",
                         "materials/Brick/brick.png", "materials/Wood_1/material.xml",
                         "materials/Layer_Fence/material.xml", "styles/Default Style/style.xml"}));
}

TEST(Writer, MaterialXmlCarriesTheAttributesTheReaderLooksFor) {
    FMaterial m;
    m.name = "Glass";
    m.red = 1, m.green = 2, m.blue = 3;
    m.transparency = 0.5;
    m.texture = FTexture{"g.jpg", true, 48, 24, {}};
    const std::string x = material_xml(m);
    // The leading spaces matter: without one, name= would also match the end of a longer attribute
    // name.
    for (const char* part :
         {"<mat:material ", " name=\"Glass\"", " colorRed=\"1\"", " colorGreen=\"2\"",
          " colorBlue=\"3\"", " useTrans=\"1\" trans=\"0.5\"", "<mat:texture",
          " textureFilename=\"g.jpg\"", " xScale=\"48\" yScale=\"24\""}) {
        EXPECT_NE(x.find(part), std::string::npos) << part;
    }
}

TEST(Writer, StyleXmlPacksItemsAsVariantNumbers) {
    // The second and third values land in items 4000 and 4001; -1 must stay a signed decimal.
    const std::string x = style_xml({"S", 16711680, -1});
    EXPECT_NE(x.find("<style name=\"S\">"), std::string::npos);
    EXPECT_NE(x.find("<item id=\"4000\"><variant type=\"int\">16711680</variant></item>"),
              std::string::npos);
    EXPECT_NE(x.find("<item id=\"4001\"><variant type=\"int\">-1</variant></item>"),
              std::string::npos);
}

TEST(Writer, MetaDatNestsTheUnitsText) {
    // The outer length of 8 is the whole inner record: 2 tag bytes, 4 length bytes and the 2
    // characters of "mm".
    EXPECT_EQ(write_meta_dat("mm"),
              (Bytes{0x64, 0x00, 8, 0, 0, 0, 0x6D, 0x00, 2, 0, 0, 0, 'm', 'm'}));
}

TEST(Writer, SingleWrapperHoldsEveryTopLevelRecord) {
    const FModel m = every_kind_model();
    const Bytes wrapped = write_model_dat(m, {});
    WriteOptions flat;
    flat.f401_wrapper = false;
    const Bytes bare = write_model_dat(m, flat);
    // The wrapper adds one record header, 2 tag bytes and 4 length bytes. This has to be an
    // ASSERT, because the comparison below reads bare.size() bytes starting at offset 6 of
    // wrapped.
    ASSERT_EQ(wrapped.size(), bare.size() + 6);
    EXPECT_EQ(wrapped[0], 0xF4);
    EXPECT_EQ(wrapped[1], 0x01);
    EXPECT_TRUE(std::equal(bare.begin(), bare.end(), wrapped.begin() + 6));
}

// Two triangles make up a unit square. Separately they would need 6 vertices and 6 edges; sharing
// the diagonal leaves 4 and 5.
TEST(Sketch, SharedEdgesAreWrittenOnceAndUsesWalkTheLoop) {
    std::int64_t next = 1;
    Sketch s(next);
    s.face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    s.face({{0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(s.geometry.vertices.size(), 4u);
    EXPECT_EQ(s.geometry.edges.size(), 5u);
    // The diagonal is stored (1,1)->(0,0) by the first face; the second walks it the other way.
    const auto& second = s.geometry.faces[1].loops[0];
    EXPECT_EQ(second[0].orientation, 0);
    // The points run counter-clockwise seen from above, so the normal is +z.
    EXPECT_EQ(s.geometry.faces[0].normal, (std::array<double, 3>{0, 0, 1}));
}

// Builds the whole catalogue twice and compares the bytes, so anything that varies between two
// builds, such as a clock or random value, would fail here.
TEST(Catalogue, NamesAreUniqueAndFilesDeterministic) {
    const auto a = all_fixtures();
    const auto b = all_fixtures();
    std::set<std::string> names;
    // Stops the test on a mismatch, since the loop indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // insert() reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(a[i].name).second) << a[i].name;
        EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].name;
    }
    EXPECT_THROW(fixture("no such fixture"), std::invalid_argument);
}
