// Compares a parsed model with the writer's description of it, entity by entity.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "skpforge/model.h"
#include "velmora/model.h"

namespace e2e {

// Writes two uppercase hex digits per byte, in stored order and without dashes, so bytes 0A FF
// give "0AFF".
inline std::string guid_text(const velmora::forge::Guid& g) {
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char buf[3];
    for (auto b : g) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

// Returns void because the ASSERT macros need it. A failed one ends only this function, and the
// caller carries on. Coordinates are compared exactly, since the doubles should pass through
// unchanged.
inline void expect_geometry(const velmora::forge::FGeometry& want, const velmora::Definition& got,
                            const std::string& where) {
    SCOPED_TRACE(where);
    // Equal sizes, together with every wanted id being found below, rule out extra entities as
    // long as the wanted ids are distinct.
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    for (const auto& v : want.vertices) {
        ASSERT_TRUE(got.vertices.count(v.id)) << "vertex " << v.id;
        const auto& g = got.vertices.at(v.id);
        EXPECT_EQ(g.id, v.id);
        EXPECT_EQ(g.x, v.x);
        EXPECT_EQ(g.y, v.y);
        EXPECT_EQ(g.z, v.z);
    }
    ASSERT_EQ(got.edges.size(), want.edges.size());
    for (const auto& e : want.edges) {
        ASSERT_TRUE(got.edges.count(e.id)) << "edge " << e.id;
        const auto& g = got.edges.at(e.id);
        // An edge written without an end is expected to read as vertex id 0.
        EXPECT_EQ(g.v1_id, e.start.value_or(0));
        EXPECT_EQ(g.v2_id, e.end.value_or(0));
        // Absent flags count as 0. A value of 9, for instance, is 8 + 1: soft and hidden, but
        // without bit 4.
        const int flags = e.flags.value_or(0);
        EXPECT_EQ(g.hidden, (flags & 1) != 0);
        EXPECT_EQ(g.soft, (flags & 8) != 0);
        EXPECT_EQ(g.flag_bit4, (flags & 16) != 0);
    }
    ASSERT_EQ(got.faces.size(), want.faces.size());
    for (const auto& f : want.faces) {
        ASSERT_TRUE(got.faces.count(f.id)) << "face " << f.id;
        const auto& g = got.faces.at(f.id);
        ASSERT_EQ(g.loops.size(), f.loops.size()) << "face " << f.id;
        for (std::size_t l = 0; l < f.loops.size(); ++l) {
            ASSERT_EQ(g.loops[l].size(), f.loops[l].size());
            for (std::size_t u = 0; u < f.loops[l].size(); ++u) {
                EXPECT_EQ(g.loops[l][u].edge_id, f.loops[l][u].edge_id);
                EXPECT_EQ(g.loops[l][u].orientation, f.loops[l][u].orientation);
            }
        }
        // A face written without a normal must come back pointing along +Z.
        EXPECT_EQ(g.normal, f.normal.value_or(std::array<double, 3>{0, 0, 1}));
        EXPECT_EQ(g.front_material, f.front_material);
        EXPECT_EQ(g.back_material, f.back_material);
        EXPECT_EQ(g.front_uv, f.front_uv);
        EXPECT_EQ(g.back_uv, f.back_uv);
        EXPECT_EQ(g.uv_flags, 0);
        EXPECT_EQ(g.hidden, f.hidden);
    }
    ASSERT_EQ(got.instances.size(), want.instances.size());
    // Instances are matched by position, not by id, so the reader has to keep the order in which
    // they were written.
    for (std::size_t i = 0; i < want.instances.size(); ++i) {
        const auto& w = want.instances[i];
        const auto& g = got.instances[i];
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.guid, w.guid ? guid_text(*w.guid) : "");
        EXPECT_EQ(g.definition_id, w.definition_id);
        EXPECT_EQ(g.transform, w.transform);
        EXPECT_EQ(g.material_id, w.material_id);
        EXPECT_EQ(g.hidden, w.hidden);
        // Copied into a map so that the order in which the properties were listed does not matter.
        std::map<std::string, std::string> props(w.properties.begin(), w.properties.end());
        EXPECT_EQ(g.properties, props);
    }
}

}  // namespace e2e
