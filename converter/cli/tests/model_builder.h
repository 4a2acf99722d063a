// Models built in memory for the conversion tests and the sample files the outside readers
// check.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/model.h"

namespace velmora::test {

class DefBuilder {
public:
    DefBuilder(std::int64_t id, std::string name, std::string guid = "");

    std::int64_t vertex(double x, double y, double z);
    // A face over the vertices in order (outer loop only), its edges shared with other faces.
    void face(const std::vector<std::int64_t>& verts, std::array<double, 3> normal,
              std::optional<std::int64_t> material = std::nullopt);
    // An axis-aligned box from the origin to (sx, sy, sz); the top face gets top_material.
    void box(double sx, double sy, double sz, std::optional<std::int64_t> material = std::nullopt,
             std::optional<std::int64_t> top_material = std::nullopt, double ox = 0, double oy = 0,
             double oz = 0);
    void place(Instance ins) { def_.instances.push_back(std::move(ins)); }

    Definition take() { return std::move(def_); }

private:
    std::int64_t edge(std::int64_t a, std::int64_t b, std::int64_t& orientation);
    Definition def_;
    std::int64_t next_ = 1;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> edges_;
};

// The 13 stored values of a transform: row-major 3x3, translation, and a trailing 1.
std::vector<double> transform(const std::array<double, 9>& m, double tx, double ty, double tz);
std::vector<double> translate(double tx, double ty, double tz);
// Rotation by `degrees` about z, uniform scale s, then translation.
std::vector<double> turn(double degrees, double s, double tx, double ty, double tz);

Instance instance(std::int64_t definition, std::string name, std::vector<double> xf,
                  std::string layer = "", std::optional<std::int64_t> material = std::nullopt);

// A coloured material with an optional texture image.
void add_material(SkpModel& model, std::int64_t id, std::string name, Rgba color,
                  double opacity = 1.0, std::optional<Bytes> image = std::nullopt);

// The sample models.
SkpModel empty_model();
// A chair (two materials) placed 6 times, one of them sheared and one mirrored, a table placed
// once, loose root faces, a hidden instance and an instance on a hidden layer.
SkpModel furniture_model();
// Materials with an opaque, a cut-out and a soft-alpha PNG texture on placed boxes.
SkpModel textured_model();
// Hostile numbers: non-finite and huge coordinates, zero and non-finite normals, non-finite,
// singular, sheared and mirrored transforms, a texture matrix of zeros, names with control
// bytes and invalid UTF-8.
SkpModel hostile_model();
// A grid of `count` placements of one small box: the many-placements case.
SkpModel grid_model(int count, int per_row);

}  // namespace velmora::test
