/*
 * Logs statistics of the parsed model without changing it. Both functions gather their counts in a
 * pass over the materials and share the helpers that cope with a missing texture or image.
 */
#include "summary.h"

#include <algorithm>

#include "log.h"
#include "text.h"

namespace velmora {

namespace {

// The texture is tested before its image is reached; image_bytes relies on this to return 0 when
// either is absent.
bool has_image(const Material& m) {
    return m.texture && m.texture->image;
}

std::size_t image_bytes(const Material& m) {
    return has_image(m) ? m.texture->image->size() : 0;
}

}  // namespace

void log_model_summary(const SkpModel& model) {
    const auto& mats = model.materials;
    logf("parsed: %zu definitions, %zu layers, %zu materials", model.definitions.size(),
         model.layers.size(), mats.size());
    std::size_t textured =
        static_cast<std::size_t>(std::count_if(mats.begin(), mats.end(), has_image));
    logf("materials: %zu total, %zu with texture", mats.size(), textured);

    std::size_t below = 0, one = 0, zero = 0, bucket[4] = {0, 0, 0, 0};
    // The three counters overlap with the buckets: opacity 0.0 raises below, zero and bucket 0,
    // while 0.6 raises below and bucket 2. The four buckets together add up to the number of
    // materials.
    for (const Material& m : mats) {
        double t = m.opacity;
        below += t < 0.999;
        one += t == 1.0;
        zero += t == 0.0;
        int b;
        // The order of the tests matters. Negative values land in bucket 0, and NaN fails every
        // comparison and ends in bucket 3.
        if (t >= 0.999)
            b = 3;
        else if (t == 0.0)
            b = 0;
        else if (t < 0.25)
            b = 0;
        else if (t < 0.5)
            b = 1;
        else if (t < 0.75)
            b = 2;
        else
            b = 3;
        ++bucket[b];
    }
    logf("[diag] transparency stats over %zu materials:", mats.size());
    logf("[diag]   < 0.999 : %zu", below);
    logf("[diag]   == 1.0  : %zu", one);
    logf("[diag]   == 0.0  : %zu", zero);
    logf("[diag]   [0.00-0.25): %zu   [0.25-0.50): %zu   [0.50-0.75): %zu   [0.75-1.00]: %zu",
         bucket[0], bucket[1], bucket[2], bucket[3]);
    logf("[diag] sample (up to 20) name, transparency, hasTexture, textureBytes:");
    std::size_t shown = 0;
    for (const Material& m : mats) {
        // The old value is compared, so 20 materials are logged and the loop ends at the 21st.
        if (shown++ == 20) break;
        logf("[diag]   %s, %.4f, %s, %zu byte(s)", utf8_clean(m.name).c_str(), m.opacity,
             has_image(m) ? "yes" : "no", image_bytes(m));
    }
}

void log_tile_stats(const SkpModel& model) {
    // Minima and maxima stay 0 in the log when no texture has a positive size.
    int count = 0, small_w = 0;
    std::size_t shown = 0;
    double min_w = 0, max_w = 0, min_h = 0, max_h = 0;
    bool any_w = false, any_h = false;
    for (const Material& m : model.materials) {
        if (!m.texture) continue;
        ++count;
        double w = m.texture->x_scale, h = m.texture->y_scale;
        if (shown < 15) {
            ++shown;
            logf("tile sample: material=\"%s\" w=%.3f h=%.3f data_bytes=%zu",
                 utf8_clean(m.name).c_str(), w, h, image_bytes(m));
        }
        // Zero, negative and NaN sizes are counted as materials but kept out of the range. The
        // first positive value seeds both ends, as a minimum starting from 0 would never rise:
        // widths 0, 2 and 5 give 2 to 5.
        if (w > 0) {
            min_w = any_w ? std::min(min_w, w) : w;
            max_w = any_w ? std::max(max_w, w) : w;
            any_w = true;
            small_w += w <= 1.001;
        }
        if (h > 0) {
            min_h = any_h ? std::min(min_h, h) : h;
            max_h = any_h ? std::max(max_h, h) : h;
            any_h = true;
        }
    }
    logf("tile sizes: %d materials, min w=%.3f, max w=%.3f, min h=%.3f, max h=%.3f, w<=1.001: %d",
         count, min_w, max_w, min_h, max_h, small_w);
}

}  // namespace velmora
