// The .skp file around "model.dat": header, ZIP entries, material and style documents.
#include <charconv>
#include <stdexcept>

#include "skpforge/model.h"

namespace velmora::forge {

namespace {

// Plain std::to_chars gives the shortest text that reads back as the same double and ignores the
// locale, so 0.25 becomes "0.25" and 48 becomes "48". That form fits well within 64 characters.
std::string num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "Red" has no folder and lands in materials/Red/, while "Checker" with folder "Checker_2" lands
// in materials/Checker_2/.
std::string folder_of(const FMaterial& m) {
    return m.folder.empty() ? m.name : m.folder;
}

// Each byte becomes a little-endian 16-bit unit with a zero high half, which is right for ASCII
// input only.
void put_utf16(Bytes& out, std::string_view ascii) {
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
}

// The caller must have checked that l.color is set. The folder stays empty, so folder_of falls
// back to the name, as in materials/Layer_Fence/.
FMaterial layer_material(const FLayer& l) {
    FMaterial m;
    m.name = "Layer_" + l.name;
    m.red = (*l.color)[0];
    m.green = (*l.color)[1];
    m.blue = (*l.color)[2];
    return m;
}

void add_material_entries(std::vector<ZipEntry>& out, const FMaterial& m, ZipMethod method) {
    const std::string dir = "materials/" + folder_of(m) + "/";
    out.push_back(zip_entry(dir + "material.xml", text(material_xml(m)), method));
    // A texture without a file name still gets its element in material.xml but adds no image
    // entry.
    if (m.texture && !m.texture->file_name.empty()) {
        // Images are already compressed; real files store them as they are.
        out.push_back(zip_entry(dir + m.texture->file_name, m.texture->image, ZipMethod::stored));
    }
}

}  // namespace

std::string material_xml(const FMaterial& m) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<mat:material xmlns:mat=\"http://www.sketchup.com/schemas/sketchup/1.0/material\"";
    s += " name=\"" + m.name + "\"";
    s += " type=\"" + std::to_string(m.type) + "\"";
    s += " colorRed=\"" + std::to_string(m.red) + "\"";
    s += " colorGreen=\"" + std::to_string(m.green) + "\"";
    s += " colorBlue=\"" + std::to_string(m.blue) + "\"";
    s += " colorizeType=\"" + std::to_string(m.colorize_type) + "\"";
    if (m.transparency) s += " useTrans=\"1\" trans=\"" + num(*m.transparency) + "\"";
    s += ">\n";
    if (m.texture) {
        s += "  <mat:texture";
        // With name_in_xml off the image is still stored beside material.xml; only the attribute
        // naming it is left out.
        if (m.texture->name_in_xml) s += " textureFilename=\"" + m.texture->file_name + "\"";
        s += " xScale=\"" + num(m.texture->x_scale) + "\" yScale=\"" + num(m.texture->y_scale) +
             "\"/>\n";
    }
    s += "</mat:material>\n";
    return s;
}

std::string style_xml(const FStyle& st) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<style name=\"" + st.name + "\">\n";
    auto item = [&s](const char* id, std::int64_t v) {
        s += "  <item id=\"" + std::string(id) + "\"><variant type=\"int\">" + std::to_string(v) +
             "</variant></item>\n";
    };
    // The test is for presence, not for nonzero: the house style's 0x000000 is written as 0.
    if (st.value_4000) item("4000", *st.value_4000);
    if (st.value_4001) item("4001", *st.value_4001);
    s += "</style>\n";
    return s;
}

std::vector<ZipEntry> container_entries(const FModel& model, const WriteOptions& options) {
    std::vector<ZipEntry> out;
    out.push_back(zip_entry("model.dat", write_model_dat(model, options), options.method));
    // A model without units gets no meta/meta.dat entry at all, so code that looks entries up by
    // name can't count on it.
    if (model.units)
        out.push_back(zip_entry("meta/meta.dat", write_meta_dat(*model.units), options.method));
    for (const auto& m : model.materials) add_material_entries(out, m, options.method);
    for (const auto& l : model.layers) {
        // Only coloured layers get a material folder.
        if (l.color) add_material_entries(out, layer_material(l), options.method);
    }
    for (const auto& st : model.styles) {
        out.push_back(
            zip_entry("styles/" + st.name + "/style.xml", text(style_xml(st)), options.method));
    }
    return out;
}

// Both texts are written as FF FE FF, a length byte counting characters, then two bytes per
// character. "{24.0.484}" has 10 characters, so the header takes 4 + 28 + 4 + 20 = 56 bytes.
Bytes skp_header(const std::string& version) {
    static constexpr std::string_view kTitle = "SketchUp Model";
    // The length is a single byte; 256 would wrap to 0.
    if (version.size() > 255)
        throw std::invalid_argument("version text longer than 255 characters");
    Bytes out{0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(kTitle.size())};
    put_utf16(out, kTitle);
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(version.size())});
    put_utf16(out, version);
    return out;
}

Bytes assemble_skp(const std::string& version, const Bytes& zip, std::size_t padding) {
    Bytes out = skp_header(version);
    // The zero bytes move the start of the ZIP container to header size plus padding, for example
    // 56 + 4000 = 4056.
    out.resize(out.size() + padding, 0);
    append(out, zip);
    return out;
}

Bytes write_skp(const FModel& model, const WriteOptions& options) {
    return assemble_skp(model.version, write_zip(container_entries(model, options)),
                        options.zip_offset_padding);
}

}  // namespace velmora::forge
