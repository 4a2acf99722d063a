// A model as text, field by field, for tests and fuzz targets that compare two models: two
// models are the same when their texts are (numbers with all their digits, NaN included).
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "velmora/model.h"

namespace velmora::test {

// Writes one definition as a single line, used for the ordinary definitions and for the root
// alike. Vertices, edges and faces are printed with both their map key and the id stored in the
// value, so a disagreement between the two shows in the text.
inline std::string dump_definition(const Definition& d) {
    std::ostringstream o;
    // Seventeen significant digits tell any two different doubles apart. The stream default of six
    // would print 0.1234567 and 0.1234568 both as 0.123457.
    o.precision(17);
    o << d.id << ":" << d.guid << "," << d.name << "," << d.flag_1 << d.flag_2 << d.kind_2 << "{";
    for (const auto& [id, v] : d.vertices)
        o << "v" << id << "=" << v.id << ":" << v.x << "," << v.y << "," << v.z << ";";
    for (const auto& [id, e] : d.edges)
        o << "e" << id << "=" << e.id << ":" << e.v1_id << "," << e.v2_id << "," << e.soft
          << e.flag_bit4 << e.hidden << ";";
    for (const auto& [id, f] : d.faces) {
        o << "f" << id << "=" << f.id << ":";
        // A missing normal prints nothing before the next comma, so it differs from a normal of
        // 0,0,0.
        if (f.normal) o << (*f.normal)[0] << "," << (*f.normal)[1] << "," << (*f.normal)[2];
        o << "," << f.front_material.value_or(-1) << "," << f.back_material.value_or(-1) << ","
          << f.hidden << "," << f.uv_flags << ",";
        if (f.front_uv)
            for (double x : *f.front_uv) o << x << " ";
        // The slash is written even when both UV sets are absent, so the same numbers on the front
        // and on the back give different texts.
        o << "/";
        if (f.back_uv)
            for (double x : *f.back_uv) o << x << " ";
        o << "[";
        for (const auto& loop : f.loops) {
            for (const auto& u : loop) o << u.edge_id << "/" << u.orientation << " ";
            // The bar closes each loop, so one loop of two uses differs from two loops of one use,
            // and an empty loop still leaves a bar.
            o << "|";
        }
        o << "];";
    }
    // Instances are printed in stored order, so two models holding the same instances in a
    // different order give different texts.
    for (const auto& i : d.instances) {
        o << "i:" << i.guid << "," << i.name << "," << i.definition_id.value_or(-1) << ","
          << i.material_id.value_or(-1) << ",";
        for (double x : i.transform) o << x << " ";
        o << "," << i.layer << "," << i.hidden << ",";
        for (const auto& [k, v] : i.properties) o << k << "=" << v << " ";
        o << ";";
    }
    for (const auto& s : d.section_planes)
        o << "s:" << s.name << "," << s.label << "," << s.hidden << "," << s.plane[0] << ","
          << s.plane[1] << "," << s.plane[2] << "," << s.plane[3] << ";";
    for (const auto& t : d.texts) o << "t:" << t.text << t.hidden << ";";
    for (const auto& t : d.dimensions) o << "d:" << t.text << t.hidden << ";";
    return o.str() + "}";
}

// Definitions come first, each under its map key, then the root under its own label, so a
// definition with id 0 can't be taken for the root.
inline std::string dump_model(const SkpModel& m) {
    std::ostringstream o;
    o.precision(17);
    o << m.version << "," << m.units.value_or("-") << ";";
    for (const auto& [id, d] : m.definitions) o << "D" << id << "=" << dump_definition(d);
    o << "ROOT" << dump_definition(m.root());
    // Colour components are cast to int because a byte-sized integer would be streamed as a
    // character instead of a number.
    for (const Layer& l : m.layers)
        o << "L" << l.name << "," << int(l.color[0]) << "," << int(l.color[1]) << ","
          << int(l.color[2]) << "," << l.hidden << ";";
    for (const Material& mat : m.materials) {
        o << "M" << mat.name << "," << int(mat.color[0]) << "," << int(mat.color[1]) << ","
          << int(mat.color[2]) << "," << int(mat.color[3]) << "," << mat.opacity << ","
          << mat.id.value_or(-1) << "," << mat.type_2 << "," << mat.colorize_type;
        if (mat.texture) {
            o << ",T" << mat.texture->name << "," << mat.texture->x_scale << ","
              << mat.texture->y_scale;
            if (mat.texture->image) {
                // The image is reduced to its size and a polynomial hash, which keeps the text
                // short; unsigned overflow simply wraps. Bytes 1, 2, 3 give (1 * 131 + 2) * 131 +
                // 3 = 17426, printed as I3:17426.
                unsigned long long hash = 0;
                for (auto b : *mat.texture->image) hash = hash * 131 + b;
                o << ",I" << mat.texture->image->size() << ":" << hash;
            }
        }
        o << ";";
    }
    // Copying the index into a std::map sorts it by id, so the text doesn't depend on the
    // iteration order of the source container.
    for (const auto& [id, pos] :
         std::map<std::int64_t, std::size_t>(m.material_index.begin(), m.material_index.end()))
        o << "X" << id << "=" << pos << ";";
    for (const Style& s : m.styles) {
        o << "S" << s.name;
        // Each c points to an optional: *c tests for a value and **c is the colour. An absent one
        // prints a dash, so a colour in the first place can't be read as one in the second.
        for (const auto* c : {&s.value_4000, &s.value_4001}) {
            if (*c) o << "," << int((**c)[0]) << "." << int((**c)[1]) << "." << int((**c)[2]);
            else o << ",-";
        }
        o << ";";
    }
    return o.str();
}

}  // namespace velmora::test
