// Assembly of one drawing: templates, layer table, entities, handle seed.
#include <map>

#include "dxf_lines.h"
#include "entities.h"
#include "layers.h"
#include "templates.h"
#include "velmora/dxf.h"

namespace velmora {
namespace {

void write_layer_record(DxfText& out, const std::string& name, const std::string& handle,
                        const Rgb& color) {
    out.pair(0, "LAYER");
    out.pair(5, handle);
    out.pair(330, "1");  // the LAYER table of the header template
    out.pair(100, "AcDbSymbolTableRecord");
    out.pair(100, "AcDbLayerTableRecord");
    out.pair(2, name);
    out.pair(70, "0");
    out.pair(62, std::to_string(rgb_to_aci(color)));
    out.pair(6, "Continuous");
    out.pair(370, "-3");
    out.pair(390, "13");  // the plot-style placeholder "Normal"
}

}  // namespace

std::string to_dxf(const Scene& scene, double scale, std::string_view mesh_mode) {
    const LayerMap layers = collect_layers(scene);
    HandleAllocator handles;
    std::map<std::string, std::string> layer_handles;
    for (const auto& [name, color] : layers) layer_handles.emplace(name, handles.next_handle());

    DxfText out;
    out.lines(kHeaderStaticA);
    // Value of the LAYER table's " 70": the template's "0" and "Defpoints" count too.
    out.line(std::to_string(layers.size() + 2));
    out.lines(kHeaderStaticB);
    for (const auto& [name, color] : layers)
        write_layer_record(out, name, layer_handles.at(name), color);
    out.lines(kHeaderStaticC);
    write_entities(out, scene, scale,
                   mesh_mode == "polyface" ? MeshMode::kPolyface : MeshMode::kFaces, handles);
    out.lines(kObjectsStatic);

    // Everything before the HEADER's $HANDSEED value is fixed text, so the first occurrence
    // is that value even when a layer is named after the placeholder.
    const std::string_view placeholder = kHandseedPlaceholder;
    const std::size_t at = out.text.find(placeholder);
    if (at != std::string::npos)
        out.text.replace(at, placeholder.size(), to_hex(handles.counter + kHandseedMargin));
    return std::move(out.text);
}

}  // namespace velmora
