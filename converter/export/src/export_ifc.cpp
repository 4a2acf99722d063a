/*
 * Turns a Scene into IFC4 text in the STEP format and writes it to a file. export_ifc takes the
 * text from to_ifc, which hands build_ifc the current time and a source of ids. build_ifc writes
 * the project, site, building and storey first, then one element per usable primitive, and last
 * the layer and containment records, which need the numbers collected during that loop. One
 * StepWriter holds both the text and the record counter, and a number is known only once its
 * record is written, so references point backwards.
 */
#include "velmora/export_ifc.h"

#include <cmath>
#include <ctime>
#include <map>
#include <stdexcept>
#include <vector>

#include "ifc_text.h"
#include "mesh_text.h"
#include "velmora/atomic_write.h"

namespace velmora {
namespace {

using ifc_detail::sanitize_name;
using mesh_text::append_uint;

// Record numbers are handed out in writing order, from 1, without gaps.
struct StepWriter {
    std::string out;
    std::uint64_t next = 1;

    // Header lines and section markers go through here: they end in CR LF like records but use up
    // no number.
    void line(const std::string& text) { out += text + "\r\n"; }
    // Returns the number just written and then advances: with next at 7 the text gets #7, the
    // caller receives 7 and next becomes 8. Callers build their references from this result, so it
    // must stay the number before the increment.
    std::uint64_t record(const std::string& text) {
        out += '#';
        append_uint(out, next);
        out += text;
        out += "\r\n";
        return next++;
    }
};

std::string ref(std::uint64_t n) {
    std::string s = "#";
    append_uint(s, n);
    return s;
}

// {5, 9} becomes (#5,#9). An empty vector would give (), so callers make sure that there is at
// least one entry.
std::string ref_list(const std::vector<std::uint64_t>& refs) {
    std::string s = "(";
    for (std::size_t k = 0; k < refs.size(); ++k) {
        if (k > 0) s += ',';
        s += ref(refs[k]);
    }
    return s + ")";
}

// The style cache compares text made here, so the precision decides which colours count as the
// same.
std::string fixed4(double v) {
    std::string s;
    append_fixed(s, v, 4);
    return s;
}

double unit_clamp(double v) {
    if (!(v < 1.0)) return 1.0;  // not-a-number too
    if (!(v > 0.0)) return 0.0;
    return v;
}

// The time is broken down as UTC, so the text does not depend on the machine's time zone; 0 gives
// 1970-01-01T00:00:00.
std::string timestamp_text(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Empty means IFC4, and ASCII letter case is ignored, so ifc4 passes. Anything else, such as
// IFC2X3, throws with the caller's own spelling, its control characters replaced.
std::string checked_schema(const std::string& schema) {
    std::string upper = schema.empty() ? "IFC4" : schema;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper != "IFC4")
        throw std::invalid_argument("IFC export writes IFC4 records only; schema \"" +
                                    mesh_text::replace_controls(schema) + "\" is not supported");
    return upper;
}

// "(x,y,z),..." of the first V vertices, turned to Z up and scaled.
std::string point_list(const GlbPrimitive& p, std::size_t primitive, double scale) {
    // Only whole triples count: 7 floats give 2 vertices and the last float is ignored. With a
    // scale of 1000 the position (1, 2, 3) is written as (1000, -3000, 2000).
    const std::size_t vertices = p.positions.size() / 3;
    std::string s;
    s.reserve(vertices * 40);
    for (std::size_t v = 0; v < vertices; ++v) {
        // glTF (x, y, z) is model (x, -z, y); + 0.0 turns a negated zero into a plain one.
        const double xyz[3] = {p.positions[3 * v] * scale + 0.0,
                               -static_cast<double>(p.positions[3 * v + 2]) * scale + 0.0,
                               p.positions[3 * v + 1] * scale + 0.0};
        if (v > 0) s += ',';
        s += '(';
        for (int k = 0; k < 3; ++k) {
            // Tested after scaling, so this catches a NaN or infinite position as well as a scale
            // that makes the product overflow.
            if (!std::isfinite(xyz[k]))
                throw std::invalid_argument("primitive " + std::to_string(primitive) + ": vertex " +
                                            std::to_string(v) +
                                            " has a coordinate that is not a finite number "
                                            "after scaling");
            if (k > 0) s += ',';
            append_fixed(s, xyz[k], 6);
        }
        s += ')';
    }
    return s;
}

// IFC counts points from 1 and the mesh counts from 0, so the triangle 0, 1, 2 is written (1,2,3).
// Indices left over after the last whole triangle are dropped.
std::string triangle_list(const GlbPrimitive& p) {
    const std::size_t triangles = p.indices.size() / 3;
    std::string s;
    s.reserve(triangles * 24);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (t > 0) s += ',';
        s += '(';
        for (std::size_t k = 0; k < 3; ++k) {
            if (k > 0) s += ',';
            append_uint(s, static_cast<std::uint32_t>(p.indices[3 * t + k] + 1u));
        }
        s += ')';
    }
    return s;
}

}  // namespace

namespace ifc_detail {

// The clock value and the id source are parameters, so a caller that fixes both gets repeatable
// text. Each rooted record calls next_guid once, in writing order; adding or moving such a record
// changes which id the later ones receive.
std::string build_ifc(const Scene& scene, double length_scale, const std::string& schema,
                      std::int64_t seconds, const std::function<std::string()>& next_guid) {
    // Runs before anything else, so an unsupported schema throws before any id is drawn.
    const std::string schema_name = checked_schema(schema);
    const auto guid = [&] { return "'" + next_guid() + "'"; };

    StepWriter w;
    w.line("ISO-10303-21;");
    w.line("HEADER;");
    w.line("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');");
    w.line("FILE_NAME('model.ifc','" + timestamp_text(seconds) +
           "',('Velmora Author'),('Velmora Organization'),'Velmora IFC Exporter','Velmora','');");
    w.line("FILE_SCHEMA(('" + schema_name + "'));");
    w.line("ENDSEC;");
    w.line("DATA;");

    const auto person = w.record("=IFCPERSON($,$,'Velmora User',$,$,$,$,$);");
    const auto organization = w.record("=IFCORGANIZATION($,'Velmora',$,$,$);");
    const auto user =
        w.record("=IFCPERSONANDORGANIZATION(" + ref(person) + "," + ref(organization) + ",$);");
    const auto application = w.record("=IFCAPPLICATION(" + ref(organization) +
                                      ",'0.3.1','Velmora Exporter','Velmora');");
    const auto history = w.record("=IFCOWNERHISTORY(" + ref(user) + "," + ref(application) +
                                  ",.READWRITE.,$,$,$,$," + std::to_string(seconds) + ");");
    // Holds the history reference with a comma on both sides (",#5,"), ready to stand between the
    // id and the name of a rooted record. Text appended after it must not start with another
    // comma.
    const std::string owner = "," + ref(history) + ",";
    // The file declares millimetres whatever length_scale is, so positions in metres come out at
    // true size only with a scale of 1000.
    const auto length_unit = w.record("=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);");
    const auto angle_unit = w.record("=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);");
    const auto solid_angle_unit = w.record("=IFCSIUNIT(*,.STERADIANUNIT.,$,.STERADIAN.);");
    const auto units = w.record("=IFCUNITASSIGNMENT((" + ref(length_unit) + "," +
                                ref(angle_unit) + "," + ref(solid_angle_unit) + "));");
    const auto origin = w.record("=IFCCARTESIANPOINT((0.0,0.0,0.0));");
    const auto axes = w.record("=IFCAXIS2PLACEMENT3D(" + ref(origin) + ",$,$);");
    const auto context = w.record("=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.0E-5," +
                                  ref(axes) + ",$);");
    const auto project = w.record("=IFCPROJECT(" + guid() + owner + "'Velmora Project',$,$,$,$,(" +
                                  ref(context) + ")," + ref(units) + ");");
    const auto site_placement = w.record("=IFCLOCALPLACEMENT($," + ref(axes) + ");");
    const auto site = w.record("=IFCSITE(" + guid() + owner + "'Site',$,$," + ref(site_placement) +
                               ",$,$,.ELEMENT.,$,$,$,$,$);");
    const auto building_placement =
        w.record("=IFCLOCALPLACEMENT(" + ref(site_placement) + "," + ref(axes) + ");");
    const auto building = w.record("=IFCBUILDING(" + guid() + owner + "'Building',$,$," +
                                   ref(building_placement) + ",$,$,.ELEMENT.,$,$,$);");
    const auto storey_placement =
        w.record("=IFCLOCALPLACEMENT(" + ref(building_placement) + "," + ref(axes) + ");");
    const auto storey = w.record("=IFCBUILDINGSTOREY(" + guid() + owner + "'Level 0',$,$," +
                                 ref(storey_placement) + ",$,$,.ELEMENT.,0.0);");
    // Links one part to its whole. The three calls below form the chain project, site, building,
    // storey, on which the elements are hung at the end.
    const auto aggregate = [&](std::uint64_t whole, std::uint64_t part) {
        w.record("=IFCRELAGGREGATES(" + guid() + owner + "$,$," + ref(whole) + ",(" + ref(part) +
                 "));");
    };
    aggregate(project, site);
    aggregate(site, building);
    aggregate(building, storey);
    // Kept as text because each element writes its own placement record from it. The placement
    // adds no offset, as the vertices are already in world space.
    const std::string element_placement =
        "=IFCLOCALPLACEMENT(" + ref(storey_placement) + "," + ref(axes) + ");";

    std::map<std::string, std::vector<std::uint64_t>> layers;  // byte-wise name order
    std::map<std::string, std::uint64_t> styles;               // colour key -> assignment
    std::vector<std::uint64_t> elements;

    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const GlbPrimitive& p = scene.primitives[i];
        // A primitive without one whole vertex and one whole triangle leaves no records at all.
        // The test comes before check_indices, so the indices of a skipped primitive are not
        // checked.
        if (p.positions.size() < 3 || p.indices.size() < 3) continue;
        mesh_text::check_indices(p, i);

        // The sanitised name is for the written text and the classification; the metadata lookup
        // below must use the raw p.name, which is the key of mesh_index.
        const std::string name = sanitize_name(p.name);
        const auto meta = scene.mesh_index.find(p.name);
        const bool has_meta = meta != scene.mesh_index.end();
        const std::string layer =
            has_meta && !meta->second.layer.empty() ? sanitize_name(meta->second.layer) : "Layer0";
        const std::string entity = classify_element(name).first;

        const std::uint64_t points =
            w.record("=IFCCARTESIANPOINTLIST3D((" + point_list(p, i, length_scale) + "));");
        // IFC readers may treat a face set marked closed as a solid; open meshes must say so.
        const char* closed = ifc_detail::is_closed_surface(p) ? ".T." : ".F.";
        const std::uint64_t faces = w.record("=IFCTRIANGULATEDFACESET(" + ref(points) + ",$," +
                                             closed + ",(" + triangle_list(p) + "),$);");
        // The layer assignment at the end refers to the face set, not to the element built from
        // it.
        layers[layer].push_back(faces);

        // This opaque light grey stays in force when the material index is out of range.
        double rgba[4] = {0.8, 0.8, 0.8, 1.0};
        if (p.material < scene.materials.size())
            for (int k = 0; k < 4; ++k)
                rgba[k] = unit_clamp(scene.materials[p.material].base_color_factor[k]);
        const std::string rgb = fixed4(rgba[0]) + "," + fixed4(rgba[1]) + "," + fixed4(rgba[2]);
        const std::string colour_key = rgb + "," + fixed4(rgba[3]);

        std::uint64_t style;
        // Meshes whose four colour values print alike share one style. The surface style therefore
        // carries the name of the first mesh that used the colour, and later meshes write only a
        // styled item that points to it.
        if (auto cached = styles.find(colour_key); cached != styles.end()) {
            style = cached->second;
        } else {
            // Colour, rendering, surface style and assignment are written in this order because
            // each refers to the one before. The rendering stores transparency, so an alpha of
            // 0.25 is written as 0.75.
            const std::uint64_t colour = w.record("=IFCCOLOURRGB($, " + rgb + ");");
            const std::uint64_t rendering =
                w.record("=IFCSURFACESTYLERENDERING(" + ref(colour) + "," + fixed4(1.0 - rgba[3]) +
                         ",$,$,$,$,$,$,.FLAT.);");
            const std::uint64_t surface = w.record("=IFCSURFACESTYLE('" + name +
                                                   "_Material',.BOTH.,(" + ref(rendering) + "));");
            style = w.record("=IFCPRESENTATIONSTYLEASSIGNMENT((" + ref(surface) + "));");
            styles.emplace(colour_key, style);
        }

        w.record("=IFCSTYLEDITEM(" + ref(faces) + ",(" + ref(style) + "),$);");
        const std::uint64_t shape =
            w.record("=IFCSHAPEREPRESENTATION(" + ref(context) + ",'Body','Tessellation',(" +
                     ref(faces) + "));");
        const std::uint64_t product =
            w.record("=IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(shape) + "));");
        const std::uint64_t placement = w.record(element_placement);
        // Supplies the first eight attributes, from the id to an empty tag, and ends in a comma;
        // tail must add exactly what the chosen entity still needs. That is one attribute for the
        // proxy and the default case, and five for doors and windows, making 13.
        const std::string common = "(" + guid() + owner + "'" + name + "',$,$," + ref(placement) +
                                   "," + ref(product) + ",$,";
        std::string tail;
        if (entity == "IFCBUILDINGELEMENTPROXY")
            tail = ".NOTDEFINED.);";
        else if (entity == "IFCDOOR" || entity == "IFCWINDOW")
            // IFC4 doors and windows have 13 attributes: overall height and width, predefined
            // type, operation (partitioning) type and its user-defined text follow.
            tail = "$,$,$,$,$);";
        else
            tail = "$);";
        const std::uint64_t element = w.record("=" + entity + common + tail);
        elements.push_back(element);

        // The value records come first because the property set lists their numbers; the last
        // record then ties the set to the element. A mesh without properties gets no set.
        if (has_meta && !meta->second.properties.empty()) {
            std::vector<std::uint64_t> values;
            for (const auto& [key, value] : meta->second.properties)
                values.push_back(w.record("=IFCPROPERTYSINGLEVALUE('" + sanitize_name(key) +
                                          "',$,IFCTEXT('" + sanitize_name(value) + "'),$);"));
            const std::uint64_t set =
                w.record("=IFCPROPERTYSET(" + guid() + owner + "'Pset_CustomProperties',$," +
                         ref_list(values) + ");");
            w.record("=IFCRELDEFINESBYPROPERTIES(" + guid() + owner + "$,$,(" + ref(element) +
                     ")," + ref(set) + ");");
        }
    }

    for (const auto& [layer, face_sets] : layers)
        if (!face_sets.empty())
            w.record("=IFCPRESENTATIONLAYERASSIGNMENT('" + layer + "',$," + ref_list(face_sets) +
                     ",$);");
    // Elements join the storey in a single relation, written only now that their numbers are
    // known. It is left out when no primitive was usable, since the relation needs at least one
    // element.
    if (!elements.empty())
        w.record("=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + guid() + owner + "$,$," +
                 ref_list(elements) + "," + ref(storey) + ");");

    w.line("ENDSEC;");
    w.line("END-ISO-10303-21;");
    // out is a member of w, so a plain return would copy the whole text; the move avoids that.
    return std::move(w.out);
}

}  // namespace ifc_detail

// Reads the clock and draws new ids on each call, so two exports of the same scene normally differ
// in text.
std::string to_ifc(const Scene& scene, double length_scale, const std::string& schema) {
    return ifc_detail::build_ifc(scene, length_scale, schema,
                                 static_cast<std::int64_t>(std::time(nullptr)), generate_ifc_guid);
}

void export_ifc(const Scene& scene, const std::filesystem::path& path, double length_scale,
                const std::string& schema) {
    // The text is complete before the folder or file is touched, so a scene that is refused leaves
    // the disk unchanged.
    const std::string text = to_ifc(scene, length_scale, schema);
    mesh_text::create_parent_folders(path);
    AtomicWriteMessages messages;
    messages.open_failed = "Failed to open file for writing: ";
    messages.write_failed = "Failed to write file: ";
    messages.replace_failed = "Failed to replace file: ";
    write_file_atomically(path, text, messages);
}

}  // namespace velmora
