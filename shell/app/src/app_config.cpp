#include "moxilyn/app_config.h"

namespace moxilyn::app {
namespace {

// The toolkit's built-in window icon until the program's own icons are set: a plain tile in the
// product's blue with a lighter border.
std::array<std::uint8_t, 16 * 16 * 4> default_icon_pixels() {
    std::array<std::uint8_t, 16 * 16 * 4> px{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y * 16 + x) * 4];
            const bool border = x == 0 || y == 0 || x == 15 || y == 15;
            p[0] = border ? 0x6f : 0x1f;
            p[1] = border ? 0xa8 : 0x5a;
            p[2] = border ? 0xdc : 0x96;
            p[3] = 0xff;
        }
    }
    return px;
}

}  // namespace

AppContext build_app_context(std::span<const EmbeddedFile> files) {
    AppContext c;
    c.app.product_name = std::string(kProductName);
    c.app.version = std::string(kVersion);
    c.app.semver = {0, 2, 4};
    c.app.identifier = "vn.quenwick.moxilyn";

    WindowSettings main;
    main.label = std::string(kMainWindowLabel);
    main.page = "index.html";
    main.title = std::string(kProductName) + " " + std::string(kVersion);
    main.width = 1600;
    main.height = 950;
    main.devtools = true;
    c.windows.push_back(std::move(main));

    c.security.content_security_policy = std::string(kContentSecurityPolicy);
    c.security.asset_protocol = true;
    c.security.asset_scope = {"**"};

    c.bundle.icons = {"icons/moxilyn-32.png", "icons/moxilyn-128.png", "icons/moxilyn-256.png"};
    c.bundle.resources = {"EULA.txt"};
    c.bundle.external_programs = {"bin/ductrel", "bin/node"};

    c.package.name = "moxilyn";
    c.package.description = "Quenwick GLB - SketchUp model viewer and SKP to glTF/GLB converter";
    c.package.authors = "Quenwick";

    c.default_icon = default_icon_pixels();

    // The page uses only these plugin commands; there is no file-system plugin at all (the page
    // reads and writes files only through the application's own commands) and no process
    // commands of the shell plugin.
    c.grants.push_back({std::string(kMainWindowLabel),
                        {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                         "plugin:shell|open"}});

    c.files = files;
    return c;
}

const WindowSettings* find_main_window(const AppContext& context) {
    for (const auto& w : context.windows) {
        if (w.label == kMainWindowLabel) return &w;
    }
    return nullptr;
}

std::vector<std::string> granted_commands(const AppContext& context, std::string_view window) {
    std::vector<std::string> out;
    for (const auto& g : context.grants) {
        if (g.window == window) out.insert(out.end(), g.commands.begin(), g.commands.end());
    }
    return out;
}

}  // namespace moxilyn::app
