/*
 * Follows materials on their way from the model into glTF. Keys are collected in a MaterialTable
 * and written as JSON, while embed_textures classifies the alpha of each image it embeds and fills
 * the table, the binary output and the lists of images and textures. Whether textures appear
 * depends on the global g_embed_textures, which tests set after creating their Capture. Log lines
 * are compared in full once their times are stripped.
 */
#include "materials.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "image_decode.h"
#include "log.h"
#include "png.h"

namespace velmora {
namespace {

// Passing nullopt gives a material that has a texture entry but no image bytes, which differs from
// having empty or broken bytes.
Material textured(std::string name, std::int64_t id, std::optional<Bytes> image) {
    Material m;
    m.name = std::move(name);
    m.id = id;
    m.texture = Texture{"t.png", 24, 12, std::move(image)};
    return m;
}

// The push has to come first, because the index stores the position of the new last element.
// Several ids may lead to the same material.
void add(SkpModel& model, Material m, std::vector<std::int64_t> ids) {
    model.materials.push_back(std::move(m));
    for (auto id : ids) model.material_index[id] = model.materials.size() - 1;
}

TEST(MatKey, EdgeLineKeyIsNeverMergedWithBlackFaces) {
    MaterialTable t;
    int black = t.intern(MatKey{0, 0, 0, 255, -1, 0});
    // Edge lines and black faces produce the same JSON, yet they need separate entries. Adding the
    // edge key must also not hide the black one: interning black again returns its first index,
    // and the count stays at 2.
    int edge = t.add_edge_key();
    EXPECT_NE(black, edge);
    EXPECT_EQ(t.intern(MatKey{0, 0, 0, 255, -1, 0}), black);
    EXPECT_EQ(t.keys.size(), 2u);
}

TEST(MaterialText, DefaultEdgeBlendAndMaskKeys) {
    test::Capture cap;
    // Colours are converted from sRGB to linear. A channel of 200 is 200 / 255 = 0.7843, which
    // becomes 0.577580.
    EXPECT_EQ(material_json(kDefaultKey),
              "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.577580,0.577580,0.577580,1.000000]"
              ",\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9},\"doubleSided\":true}");
    EXPECT_EQ(material_json(kEdgeKey),
              "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.000000,0.000000,0.000000,1.000000]"
              ",\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9},\"doubleSided\":true}");
    // Alpha is scaled but not linearised: 128 / 255 = 0.501961. The low channel 10 falls on the
    // straight part of the sRGB curve, so it is 10 / 255 / 12.92 = 0.003035. The last field, 2,
    // selects BLEND.
    EXPECT_EQ(material_json(MatKey{255, 0, 10, 128, -1, 2}),
              "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1.000000,0.000000,0.003035,0.501961]"
              ",\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9},\"doubleSided\":true,\"alphaMode\":\"BLEND\"}");
    // A texture index shows only when textures are embedded.
    MatKey tex{255, 255, 255, 255, 3, 1};
    EXPECT_EQ(material_json(tex).find("baseColorTexture"), std::string::npos);
    g_embed_textures = true;
    EXPECT_EQ(material_json(tex),
              "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1.000000,1.000000,1.000000,1.000000]"
              ",\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9,\"baseColorTexture\":{\"index\":3}},\"doubleSided\":true,"
              "\"alphaMode\":\"MASK\","
              "\"alphaCutoff\":0.5}");
    EXPECT_EQ(sampler_text(),
              "{\"wrapS\":10497,\"wrapT\":10497,\"magFilter\":9729,\"minFilter\":9987}");
}

// Alpha comes from a function of the pixel number, so a case needs no real image. The mode uses
// the same numbers as the key: 0 opaque, 1 mask, 2 blend.
struct AlphaCase {
    const char* what;
    int pixels;
    std::function<std::uint8_t(int)> alpha;
    int mode;
    double coverage;
    bool binary;
};

TEST(AlphaClass, OpaqueMaskAndBlend) {
    // The last two cases fence in the limit for opaque: one hole in 2000 pixels (0.9995) is still
    // opaque, three holes (0.9985) make a mask. In the soft case the pixels at 200 count as
    // covered and those at 100 do not, giving 0.5.
    const AlphaCase cases[] = {
        {"opaque", 100, [](int) { return 255; }, 0, 1.0, true},
        {"30% holes", 100, [](int i) { return i < 30 ? 0 : 255; }, 1, 0.7, true},
        {"soft", 100, [](int i) { return i < 50 ? 100 : 200; }, 2, 0.5, false},
        {"99.95% covered", 2000, [](int i) { return i == 0 ? 0 : 255; }, 0, 0.9995, true},
        {"99.85% covered", 2000, [](int i) { return i < 3 ? 0 : 255; }, 1, 0.9985, true},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> px(4 * c.pixels);
        // Just the fourth byte of each pixel is set. The colours stay 0, since the class must
        // depend on alpha alone.
        for (int i = 0; i < c.pixels; ++i) px[4 * i + 3] = c.alpha(i);
        AlphaClass a = classify_alpha(px.data(), c.pixels);
        EXPECT_EQ(a.mode, c.mode) << c.what;
        EXPECT_NEAR(a.coverage, c.coverage, 1e-12) << c.what;
        EXPECT_EQ(a.binary, c.binary) << c.what;
    }
    // No pixels must count as opaque, without reading the null pointer or dividing by zero.
    EXPECT_EQ(classify_alpha(nullptr, 0).mode, 0);
}

TEST(Textures, DisabledWithoutTheFlag) {
    test::Capture cap;
    SkpModel model;
    add(model, textured("wood", 1, test::make_png(2, 2, [](int) { return 255; })), {1});
    MaterialTable t;
    GlbOut glb;
    GltfLists lists;
    // The material has a good image, so the empty results are due to the flag alone.
    embed_textures(model, t, glb, lists);
    EXPECT_EQ(test::lines_without_time(cap.out()),
              std::vector<std::string>{"textures: DISABLED (d\xC3\xB9ng --textures de bat)"});
    EXPECT_TRUE(t.textureOf.empty());
    EXPECT_TRUE(lists.images.empty());
}

TEST(Textures, ModelWithoutMaterialsPrintsOnlyTheAlphaSummary) {
    test::Capture cap;
    g_embed_textures = true;
    SkpModel model;
    MaterialTable t;
    GlbOut glb;
    GltfLists lists;
    embed_textures(model, t, glb, lists);
    // The line with the texture totals is left out when there are no materials, but the alpha
    // summary still appears with zeros.
    EXPECT_EQ(test::lines_without_time(cap.out()),
              std::vector<std::string>{"alpha: 0 opaque, 0 mask (duc lo), 0 blend"});
}

TEST(Textures, EmbedsPngAndJpegSkipsOthersAndClassifiesAlpha) {
    test::Capture cap;
    g_embed_textures = true;
    SkpModel model;
    auto opaque = test::make_png(4, 4, [](int) { return 255; });
    auto holes = test::make_png(10, 10, [](int i) { return i < 30 ? 0 : 255; });
    auto soft = test::make_png(4, 4, [](int) { return 100; });
    // Nine MiB with a PNG signature in front: the image passes the type check, so its size is what
    // gets it skipped.
    Bytes big(9u << 20, 0);
    big[0] = 0x89, big[1] = 'P', big[2] = 'N', big[3] = 'G';
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    Bytes broken_png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    add(model, textured("opaque", 1, opaque), {1, 9});  // id 9 leads to the same material
    add(model, textured("holes\n", 2, holes), {2});
    add(model, textured("big", 3, big), {3});
    add(model, textured("gif", 4, gif), {4});
    add(model, textured("tiny", 5, Bytes{0xFF, 0xD8}), {5});
    add(model, textured("soft", 6, soft), {6});
    add(model, textured("photo", 7, test::make_jpeg(8, 8)), {7});
    add(model, textured("broken", 8, broken_png), {8});
    add(model, textured("no image", 10, std::nullopt), {10});
    // textured() sets an id, so it is cleared afterwards. Pushing directly instead of through
    // add() leaves the material out of material_index too. It appears in neither the embedded nor
    // the skipped count.
    Material no_id = textured("no id", 0, opaque);
    no_id.id.reset();
    model.materials.push_back(no_id);

    MaterialTable t;
    GlbOut glb;
    GltfLists lists;
    embed_textures(model, t, glb, lists);

    // Images are padded to four bytes in the binary part, so the sum rounds each size up. The
    // final 8 is the broken PNG: 7 bytes become (7 + 3) / 4 * 4 = 8.
    std::uint64_t bytes = 0;
    for (const auto* b : {&opaque, &holes, &soft}) bytes += (b->size() + 3) / 4 * 4;
    bytes += (test::make_jpeg(8, 8).size() + 3) / 4 * 4 + 8;
    char summary[160];
    // Embedded are opaque, holes, soft, photo and broken. Skipped are big, gif and tiny. The
    // material without image bytes counts as neither.
    std::snprintf(summary, sizeof summary,
                  "textures: 5 embedded, 3 skipped (too big / unknown format), bin +%.1f MB",
                  bytes / 1e6);
    EXPECT_EQ(test::lines_without_time(cap.out()),
              (std::vector<std::string>{
                  "  alpha: holes  coverage=0.700 binary=yes -> MASK",
                  "  alpha: soft  coverage=0.000 binary=no -> BLEND",
                  summary,
                  "alpha: 3 opaque, 1 mask (duc lo), 1 blend",
              }));
    ASSERT_EQ(lists.images.size(), 5u);
    EXPECT_EQ(lists.images[0], "{\"bufferView\":0,\"mimeType\":\"image/png\"}");
    EXPECT_EQ(lists.images[3], "{\"bufferView\":3,\"mimeType\":\"image/jpeg\"}");
    EXPECT_EQ(lists.textures[4], "{\"sampler\":0,\"source\":4}");
    // Texture numbers follow the order of embedding, so the skipped ids 3, 4 and 5 leave no gap
    // and id 6 gets number 2. The map is keyed by the material's own id, which is why the extra id
    // 9 is absent.
    EXPECT_EQ(t.textureOf, (std::map<std::int64_t, int>{{1, 0}, {2, 1}, {6, 2}, {7, 3}, {8, 4}}));
    // An undecodable image is still embedded, as opaque.
    EXPECT_EQ(t.alphaOf, (std::map<std::int64_t, int>{{1, 0}, {2, 1}, {6, 2}, {7, 0}, {8, 0}}));
}

TEST(ImageDecode, RefusesImagesAboveThePixelCeilingBeforeDecoding) {
    // A valid PNG header that claims 65536 x 65536 pixels: only the header is read.
    auto png = test::make_png(1, 1, [](int) { return 255; });
    // Bytes 00 01 00 00 read high byte first are 65536. The product of both sides is 2^32, which
    // would wrap to 0 in 32 bits and slip under the ceiling, so the check needs a wider type.
    png[16] = 0, png[17] = 1, png[18] = 0, png[19] = 0;  // width 65536
    png[20] = 0, png[21] = 1, png[22] = 0, png[23] = 0;  // height 65536
    EXPECT_FALSE(decode_rgba(png.data(), png.size()));
    auto ok = test::make_png(3, 2, [](int) { return 7; });
    RgbaImage img = decode_rgba(ok.data(), ok.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img.width * img.height, 6);
    // Byte 3 is the alpha of the first pixel, which must arrive as the 7 that was put in.
    EXPECT_EQ(img.pixels.get()[3], 7);
}

}  // namespace
}  // namespace velmora
