/*
 * Sorts textures by their alpha channel, puts their encoded bytes into the GLB and writes the glTF
 * JSON of materials and sampler. embed_textures records a texture index and an alpha mode under
 * each embedded material's id. material_json reads such an index and mode back out of a MatKey, so
 * embedding has to come before the keys are built. Numbers go through append_fixed, which keeps
 * the JSON independent of the locale.
 */
#include "materials.h"

#include <cmath>
#include <tuple>

#include "image_decode.h"
#include "log.h"
#include "text.h"
#include "velmora/number_text.h"

namespace velmora {

// Null or empty input keeps the defaults, which mean opaque. Of 1000 pixels, 900 at alpha 255 and
// 100 at 0 give coverage 0.9 and a binary share of 1.0, so mode 1; with those 100 at alpha 100 the
// share is 0.9 and the mode 2.
AlphaClass classify_alpha(const std::uint8_t* rgba, std::size_t pixels) {
    AlphaClass c;
    if (rgba == nullptr || pixels == 0) return c;
    std::size_t covered = 0, binary = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t a = rgba[4 * i + 3];
        covered += a >= 128;
        binary += a < 16 || a > 240;
    }
    c.coverage = static_cast<double>(covered) / static_cast<double>(pixels);
    c.binary = static_cast<double>(binary) / static_cast<double>(pixels) >= 0.95;
    // Coverage is tested first, so up to one pixel in a thousand below 128 still leaves the
    // texture opaque.
    c.mode = c.coverage >= 0.999 ? 0 : (c.binary ? 1 : 2);
    return c;
}

void embed_textures(const SkpModel& model, MaterialTable& tables, GlbOut& glb, GltfLists& lists) {
    if (!g_embed_textures) {
        logf("textures: DISABLED (d\xC3\xB9ng --textures de bat)");
        return;
    }
    std::size_t embedded = 0, skipped = 0;
    std::uint64_t bytes = 0;
    for (const Material& m : model.materials) {
        if (!m.id || !m.texture || !m.texture->image) continue;
        const auto& img = *m.texture->image;
        // The size is tested before the bytes are looked at; an image of exactly kMaxEmbeddedImage
        // still passes.
        ImageType type = img.size() > kMaxEmbeddedImage ? ImageType::none
                                                        : sniff_image_type(img.data(), img.size());
        if (type == ImageType::none) {
            ++skipped;
            continue;
        }
        auto view = glb.addView(img.data(), img.size(), lists.bufferViews);
        // Taken before the push, and used both as image and as texture index. That holds only
        // while the two lists grow in step from equal lengths.
        int index = static_cast<int>(lists.images.size());
        const char* mime = type == ImageType::png ? "image/png" : "image/jpeg";
        lists.images.push_back("{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"" +
                               mime + "\"}");
        lists.textures.push_back("{\"sampler\":0,\"source\":" + std::to_string(index) + "}");
        tables.textureOf[*m.id] = index;

        // An image that cannot be decoded keeps the default mode 0 but stays embedded.
        AlphaClass alpha;
        if (RgbaImage decoded = decode_rgba(img.data(), img.size())) {
            alpha =
                classify_alpha(decoded.pixels.get(), static_cast<std::size_t>(decoded.width) *
                                                         static_cast<std::size_t>(decoded.height));
        }
        tables.alphaOf[*m.id] = alpha.mode;
        if (alpha.mode != 0) {
            logf("  alpha: %s  coverage=%.3f binary=%s -> %s", utf8_clean(m.name).c_str(),
                 alpha.coverage, alpha.binary ? "yes" : "no", alpha.mode == 1 ? "MASK" : "BLEND");
        }
        ++embedded;
        // Counts the length rounded up to a multiple of four: 5 bytes count as 8.
        bytes += (img.size() + 3) / 4 * 4;
    }
    if (embedded || skipped) {
        logf("textures: %zu embedded, %zu skipped (too big / unknown format), bin +%.1f MB",
             embedded, skipped, static_cast<double>(bytes) / 1e6);
    }
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& [id, mode] : tables.alphaOf) {
        if (mode >= 0 && mode <= 2) ++counts[mode];
    }
    logf("alpha: %zu opaque, %zu mask (duc lo), %zu blend", counts[0], counts[1], counts[2]);
}

// Bytes 0 to 10 take the linear segment, the rest the power curve; 200 gives about 0.5776.
double srgb_to_linear(std::uint8_t byte) {
    double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

namespace {

// "%.6f" without the locale.
void put_fixed6(std::string& s, double v) {
    append_fixed(s, v, 6);
}

}  // namespace

std::string material_json(const MatKey& k) {
    std::string s = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
    put_fixed6(s, srgb_to_linear(k.red));
    s += ',';
    put_fixed6(s, srgb_to_linear(k.green));
    s += ',';
    put_fixed6(s, srgb_to_linear(k.blue));
    s += ',';
    // Opacity is not a light value, so it is only scaled: 128 becomes 0.501961.
    put_fixed6(s, k.alpha / 255.0);
    s += "],\"metallicFactor\":0,\"roughnessFactor\":0.9";
    // With embedding off no texture entry exists for the index to name, so it is left out.
    if (g_embed_textures && k.texture >= 0)
        s += ",\"baseColorTexture\":{\"index\":" + std::to_string(k.texture) + "}";
    s += "},\"doubleSided\":true";
    // The cutoff agrees with classify_alpha's threshold: 128/255 is just above 0.5 and 127/255
    // just below. Modes 0 and -1 write nothing, which glTF reads as OPAQUE.
    if (k.alpha_mode == 1) s += ",\"alphaMode\":\"MASK\",\"alphaCutoff\":0.5";
    if (k.alpha_mode == 2) s += ",\"alphaMode\":\"BLEND\"";
    s += '}';
    return s;
}

// Order is kept because a key's position is its glTF material index.
std::string materials_text(const std::vector<MatKey>& keys) {
    std::vector<std::string> parts;
    parts.reserve(keys.size());
    for (const MatKey& k : keys) parts.push_back(material_json(k));
    return join_commas(parts);
}

// Must be the first sampler of the output, since embed_textures writes "sampler":0 in its texture
// entries.
std::string sampler_text() {
    return "{\"wrapS\":10497,\"wrapT\":10497,\"magFilter\":9729,\"minFilter\":9987}";
}

}  // namespace velmora
