// moxilyn's one constant application configuration: the application record, the main window's
// settings, the content-security policy, the permission grant and the embedded page files.
// Nothing here is read from disk or from the environment, and nothing changes while running.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moxilyn/embedded_files.h"

namespace moxilyn::app {

inline constexpr std::string_view kProductName = "Quenwick 3D";
inline constexpr std::string_view kVersion = "0.2.4";
inline constexpr std::string_view kMainWindowLabel = "main";

// Applied unchanged to every served page. Scripts: the page's inline core module, eval, and
// WebAssembly compilation of the IFC library. Images and fetches: the page's own origin, local
// files through the asset scheme, blob: and data:. The command channel is "ipc:" by name; here
// commands travel through script message handlers, which the policy does not govern.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: asset:; "
    "connect-src 'self' ipc: asset: blob: data:";

struct SemVer {
    std::uint32_t major = 0, minor = 0, patch = 0;
    bool operator==(const SemVer&) const = default;
};

struct ApplicationRecord {
    std::string product_name;
    std::string version;
    SemVer semver;
    std::string identifier;  // keys the per-user folders of the web view
};

struct PackageRecord {
    std::string name;
    std::string description;
    std::string authors;
};

// One window of the configuration. Settings that keep the toolkit's ordinary default are
// listed too, so the whole window is described in one place.
struct WindowSettings {
    std::string label;
    std::string page;  // key of the embedded start page, without the leading "/"
    std::string title;
    double width = 0, height = 0;  // inner size in logical pixels
    std::optional<std::pair<double, double>> position, min_size, max_size;
    bool create_at_start = true;
    bool devtools = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, shadow = true, visible = true, focus = true, focusable = true;
    bool file_drop = true;
    bool link_preview = true, autofill = true;
    bool center = false, fullscreen = false, maximized = false, transparent = false;
    bool always_on_top = false, always_on_bottom = false, all_workspaces = false;
    bool content_protected = false, skip_taskbar = false;
    bool incognito = false, zoom_hotkeys = false, browser_extensions = false,
         secure_schemes = false;
    bool scripting_disabled = false;
};

struct SecuritySettings {
    std::string content_security_policy;
    bool asset_protocol = true;
    // Glob patterns of the local paths the page may read through the asset scheme (the web
    // view's in_asset_scope rules).
    std::vector<std::string> asset_scope;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::vector<std::string> resources;
    std::vector<std::string> external_programs;
};

// Which page-side plugin commands one window may call; the web view refuses every other plugin
// command. The application's own commands are not subject to it.
struct PermissionGrant {
    std::string window;
    std::vector<std::string> commands;
};

struct AppContext {
    ApplicationRecord app;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    BundleSettings bundle;
    PackageRecord package;
    std::array<std::uint8_t, 16 * 16 * 4> default_icon{};  // 16 x 16 RGBA
    std::vector<PermissionGrant> grants;
    std::span<const EmbeddedFile> files;
};

// Builds the whole context around the given embedded-file table. Fails only by running out of
// memory (std::bad_alloc).
AppContext build_app_context(std::span<const EmbeddedFile> files);

// The first window labelled "main", or null.
const WindowSettings* find_main_window(const AppContext& context);

// The commands the grants of `window` list, in their order; none when it has no grant.
std::vector<std::string> granted_commands(const AppContext& context, std::string_view window);

}  // namespace moxilyn::app
