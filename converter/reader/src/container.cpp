/*
 * Opens a file from its bytes: checks the magic, reads the version text, and sends older files to
 * the legacy reader. For the rest, read_container finds the ZIP archive behind the header, gathers
 * materials, styles, the model records and the units into a RawParsed, and fills in defaults for
 * the base layer. The order matters for memory: what is needed from the archive is extracted
 * first, then the caller may free the input, and only then does the walk build records while
 * releasing the pages it has passed. Missing model data ends the parse, whereas unreadable units
 * only cause a warning.
 */
#include <algorithm>
#include <string>

#include "container.h"
#include "tlv_detail.h"
#include "velmora/skp.h"
#include "xml.h"
#include "walk.h"
#include "zip_archive.h"

namespace velmora {

using detail::PageBuffer;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
// The size test comes first so that the subtraction cannot wrap around for a string shorter than
// the suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}


// The result points into text, so the buffer behind text must outlive it.
std::string_view attrs_of(std::string_view text, const TagMatch& m) {
    return text.substr(m.attrs_begin, m.attrs_end - m.attrs_begin);
}

// Tries three sources for the image, each only if the one before gave none: the named file in the
// material's folder, another file there, then the path in an image tag. The texture is stored even
// when no image is found, so its image may be null.
void read_texture(const Zip& zip, const std::string& entry, std::string_view text,
                  RawMaterial& material) {
    auto tag = find_tag(text, "texture", true);
    if (!tag) return;
    std::string_view attrs = attrs_of(text, *tag);
    Texture texture;
    texture.name = attr(attrs, "textureFilename");
    texture.x_scale = number(attr(attrs, "xScale"));
    texture.y_scale = number(attr(attrs, "yScale"));
    // For "materials/Brick/material.xml" this is "materials/Brick".
    const std::string folder = entry.substr(0, entry.rfind('/'));
    if (!texture.name.empty()) texture.image = zip.shared(folder + "/" + texture.name);
    if (!texture.image) {
        // Only the first other file of the folder is tried.
        for (const std::string& name : zip.names()) {
            if (!starts_with(name, folder + "/") || name == entry || name.size() <= 4 ||
                ends_with(name, ".xml"))
                continue;
            texture.image = zip.shared(name);
            if (texture.image && texture.name.empty()) texture.name = basename(name);
            break;
        }
    }
    if (!texture.image) {
        if (auto image = find_tag(text, "image", false)) {
            std::string path = attr(attrs_of(text, *image), "path");
            // Leading dots and slashes are stripped, since archive names are matched literally:
            // "../img/a.png" becomes "img/a.png".
            std::size_t skip = 0;
            while (skip < path.size() && (path[skip] == '.' || path[skip] == '/')) ++skip;
            path.erase(0, skip);
            // The path is tried from the archive's root first, then from the material's folder.
            for (const std::string& candidate : {path, folder + "/" + path}) {
                if (candidate.empty()) continue;
                texture.image = zip.shared(candidate);
                if (!texture.image) continue;
                if (texture.name.empty()) texture.name = basename(candidate);
                break;
            }
        }
    }
    material.texture = std::move(texture);
}

// Does nothing if the entry cannot be inflated or has no material tag. The entry name must start
// with "materials/", which read_container checks before the call.
void read_material(const Zip& zip, const std::string& entry, RawParsed& raw) {
    auto bytes = zip.inflate(entry);
    if (!bytes) return;
    // The text and the attribute views taken from it look straight into bytes, which therefore has
    // to stay alive until the end of this function.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto tag = find_tag(text, "material", true);
    if (!tag) return;
    std::string_view attrs = attrs_of(text, *tag);
    auto m = std::make_shared<RawMaterial>();
    m->name = attr(attrs, "name");
    if (m->name.empty()) m->name = "unknown";
    m->red = integer(attr(attrs, "colorRed"), 128);
    m->green = integer(attr(attrs, "colorGreen"), 128);
    m->blue = integer(attr(attrs, "colorBlue"), 128);
    if (attr(attrs, "useTrans") == "1")
        m->opacity = std::clamp(1.0 - number(attr(attrs, "trans")), 0.0, 1.0);
    m->type_2 = attr(attrs, "type") == "2";
    m->colorize_type = integer(attr(attrs, "colorizeType"), 0);
    read_texture(zip, entry, text, *m);

    const std::string after = entry.substr(10);  // past "materials/"
    // "materials/Brick/material.xml" gives the key "Brick".
    const std::string key = after.substr(0, after.find('/'));
    // Both maps share one object. Materials of the same name, such as several nameless ones stored
    // as "unknown", replace each other here but stay apart under their folder keys.
    raw.materials[m->name] = m;
    raw.materials_by_key[key] = m;
    // A material named "Layer_Walls" also sets the colour of layer "Walls" and marks that layer as
    // visible.
    if (starts_with(m->name, "Layer_")) {
        const std::string layer = m->name.substr(6);
        raw.layer_colors[layer] = {static_cast<std::uint8_t>(m->red & 0xFF),
                                   static_cast<std::uint8_t>(m->green & 0xFF),
                                   static_cast<std::uint8_t>(m->blue & 0xFF)};
        raw.layer_hidden[layer] = false;
    }
}

// Version text collected from the UTF-16 header: every other byte, zeros left out.
std::string header_text(const Bytes& bytes) {
    std::size_t size = bytes.size();
    // The search starts behind the four magic bytes, whose first three would otherwise match the
    // marker looked for here.
    std::size_t i = 4;
    bool found = false;
    for (; i + 2 < size && i <= 511; ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xFE && bytes[i + 2] == 0xFF) {
            found = true;
            break;
        }
    }
    if (!found) return {};
    std::string text;
    // Skips the three marker bytes and the one after them, then takes the low byte of each pair up
    // to offset 511: 7B 00 32 00 yields "{2".
    for (i += 4; i + 1 < size && i <= 511; i += 2)
        if (bytes[i] != 0) text += static_cast<char>(bytes[i]);
    return text;
}

}  // namespace

bool valid_header(const Bytes& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0xFF &&
           bytes[3] == 0x0E;
}

// Returns the first braced part with its braces, for example "{22.0.1}"; is_legacy relies on the
// number starting at position 1.
std::string extract_version(const Bytes& bytes) {
    std::string text = header_text(bytes);
    std::size_t open = text.find('{');
    if (open == std::string::npos) return "unknown";
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) return "unknown";
    return text.substr(open, close - open + 1);
}

bool is_legacy(const Bytes& bytes) {
    if (!valid_header(bytes)) return false;
    std::string version = extract_version(bytes);
    std::size_t dot = version.find('.');
    if (version.size() < 2 || dot == std::string::npos) return false;
    // In "{20.1.0}" the dot is at 3, so two characters from position 1 give "20", which still
    // counts as legacy; "{21.0.0}" does not.
    std::string major = dot >= 1 ? version.substr(1, dot - 1) : std::string();
    // Two fallbacks tell "no number" apart from any value the text may hold.
    int value = integer(major, 0);
    if (value != integer(major, 1)) return false;
    return value <= 20;
}

std::optional<std::string> read_meta_units(const Bytes& bytes) {
    // A 6400 record nests the units one level down; walked by range, without copies.
    std::uint64_t begin = 0, end = bytes.size();
    while (true) {
        // A nested 6400 record takes precedence over units on the same level, and the range
        // narrows to its body until no further one is found.
        if (auto nested = detail::flat_first(bytes, begin, end, 0x6400)) {
            begin = nested->body();
            end = nested->end();
            continue;
        }
        if (auto units = detail::flat_first(bytes, begin, end, 0x6D00))
            return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(units->body()),
                               bytes.begin() + static_cast<std::ptrdiff_t>(units->end()));
        return std::nullopt;
    }
}

namespace detail {

bool begin_parse(const Bytes& bytes, const ParseOptions& options) {
    emit_log(options, LogLevel::info, "Parsing buffer (" + std::to_string(bytes.size()) + " bytes)");
    // is_legacy also answers false for a bad header, so without this test such bytes would pass as
    // a current file.
    if (!valid_header(bytes))
        throw SkpParseError("Not a valid SketchUp file (bad header magic)", ParseStage::header);
    if (!is_legacy(bytes)) return true;
    emit_log(options, LogLevel::warning, "Detected legacy MFC container; routing to legacy walker");
    return false;
}

void read_container(const Bytes& bytes, const ParseOptions& options, RawParsed& raw,
                    const ModelDatWalk& walk, const std::function<std::size_t()>& definitions,
                    const std::function<void()>& spent) {
    raw.version = extract_version(bytes);

    std::optional<std::size_t> start;
    // Looks for the signature of a ZIP local file header, "PK" followed by 3 and 4, starting
    // within the first 4096 bytes.
    for (std::size_t p = 0; p < 4096 && p + 4 <= bytes.size(); ++p) {
        if (bytes[p] == 0x50 && bytes[p + 1] == 0x4B && bytes[p + 2] == 0x03 && bytes[p + 3] == 0x04) {
            start = p;
            break;
        }
    }
    if (!start) throw SkpParseError("No ZIP container found", ParseStage::zip_extract);
    auto zip = Zip::open(bytes.data() + *start, bytes.size() - *start);
    if (!zip) throw SkpParseError("Invalid ZIP container", ParseStage::zip_extract);

    // Materials are read before the walk, so their names, keys and layer colours are already in
    // raw when the records arrive.
    for (const std::string& name : zip->names())
        if (starts_with(name, "materials/") && name.size() >= 12 && ends_with(name, "material.xml"))
            read_material(*zip, name, raw);
    for (const std::string& name : zip->names()) {
        if (!starts_with(name, "styles/") || name.size() < 9 || !ends_with(name, "style.xml"))
            continue;
        if (auto doc = zip->get(name))
            if (auto style = style_xml(*doc)) raw.styles.push_back(std::move(*style));
    }
    // "meta/meta.dat" is extracted before the walk, so that the file's bytes are spent while
    // the records are built; its units are read, and a failure reported, after the walk.
    auto model = zip->inflate("model.dat");
    if (!model) throw SkpParseError("model.dat not found in ZIP container", ParseStage::zip_extract);
    std::optional<Bytes> meta;
    bool meta_failed = false;
    try {
        meta = zip->get("meta/meta.dat");
    } catch (const std::exception&) {
        meta_failed = true;
    }
    // The archive was opened on the caller's bytes, so it has to go before spent may free them.
    zip.reset();
    if (spent) spent();
    {
        // The walk hands back the pages it has passed, so the records it builds take their
        // place; the rest goes at the end of the scope.
        PageBuffer buffer = std::move(*model);
        model.reset();
        // Pages below the offset handed to the callback are given up, so the walk must not read
        // behind it again.
        walk(View(buffer.data(), buffer.size()),
             [&buffer](std::uint64_t offset) { buffer.release_below(offset); });
    }
    raw.units.reset();
    if (!meta_failed && meta) {
        try {
            raw.units = read_meta_units(*meta);
        } catch (const std::exception&) {
            meta_failed = true;
        }
    }
    // An archive without the units entry does not get here unless the lookup threw; units are then
    // absent without a warning.
    if (meta_failed) {
        raw.units.reset();
        emit_log(options, LogLevel::warning, "Failed to read units from meta/meta.dat");
    }
    // Guarantees a layer with id 1 and a colour and visibility for "Layer0"; values already read
    // from the file are kept.
    if (!raw.layer_names.count(1)) raw.layer_names[1] = "Layer0";
    if (!raw.layer_colors.count("Layer0")) raw.layer_colors["Layer0"] = {136, 136, 136};
    if (!raw.layer_hidden.count("Layer0")) raw.layer_hidden["Layer0"] = false;
    emit_log(options, LogLevel::info, "Parse complete: " + std::to_string(definitions()) + " defs");
}

}  // namespace detail

// The caller keeps ownership of the bytes here, so no spent callback is passed and they stay in
// memory for the whole parse.
RawParsed full_parse(const Bytes& bytes, const ParseOptions& options) {
    if (!detail::begin_parse(bytes, options)) return parse_legacy(bytes, options);
    RawParsed raw;
    detail::read_container(
        bytes, options, raw,
        [&](detail::View model, const detail::ReleaseBelow& release) {
            detail::walk_model_dat(model, raw, options, release);
        },
        [&raw] { return raw.definitions.size(); });
    return raw;
}

}  // namespace velmora
