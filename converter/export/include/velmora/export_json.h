// The model and scene as one JSON document: version, units, every definition's raw topology
// (vertices, edges, face loops, instances with their transforms), layers, materials and, when a
// scene is given, its mesh metadata and instance hierarchy. Not a geometry format: nothing is
// triangulated or converted.
#pragma once

#include <filesystem>

#include "velmora/json.h"
#include "velmora/model.h"
#include "velmora/scene.h"

namespace velmora {

// Builds the document of `model` and, when `scene` is not null, of its mesh index and instance
// tree. Members follow a fixed order; definitions are keyed by their id in decimal, in ascending
// id order. A material's "transparency" is 1 - its opacity. Non-finite numbers become null when
// written (see to_json_string). Never throws except std::bad_alloc; builds the instance tree
// without recursion.
JsonValue to_json(const SkpModel& model, const Scene* scene);

// Writes to_json_string(to_json(model, scene), indent) to `path`, replacing it in one step (a
// temporary file beside it, renamed). No folder is created. Throws std::runtime_error
// "failed to open output path for JSON export: " + path when the file cannot be created,
// "failed to write output path for JSON export: " + path when writing or closing fails,
// "failed to replace output path for JSON export: " + path when the rename fails (the system's
// reason follows in parentheses); an existing file is then left untouched.
void export_json(const SkpModel& model, const std::filesystem::path& path, const Scene* scene,
                 int indent);

}  // namespace velmora
