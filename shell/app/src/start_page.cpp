/*
 * Patches the start page's HTML before the web view gets it: fixed text replacements first, then
 * the automation text added to the first module script. Responses for other URIs pass through
 * untouched. The work is done on a copy, so a body is either fully patched or left as it was, and
 * headers change only when the body did.
 */
#include "moxilyn/start_page.h"

#include <array>
#include <string>

#include "moxilyn/startup.h"
#include "moxilyn/text.h"

namespace moxilyn::app {
namespace {

constexpr std::string_view kModuleOpen = "<script type=\"module\">";
constexpr std::string_view kScriptClose = "</script>";

constexpr std::array<PageReplacement, 3> kReplacements{{
    {"const nativeListen = window.__MOXILYN_BRIDGE__?.listen;",
     "const nativeListen = window.__MOXILYN__?.event?.listen;"},
    {"const nativeInvoke = window.__MOXILYN_BRIDGE__?.invoke;",
     "const nativeInvoke = captureNativeLogs(window.__MOXILYN_BRIDGE__?.invoke);"},
    {"    if (filePath.toLowerCase().endsWith('.skp')) {\n"
     "      showToast('Use Convert\\u2026 to turn a .skp into a .glb first');\n"
     "      return;\n"
     "    }\n"
     "    loadFileFromPath(filePath);",
     "    if (filePath.toLowerCase().endsWith('.ifc')) window.reader.openPath(filePath); "
     "else window.qw3d.open(filePath).catch((e) => window.qw3d.log('error', e?.message ?? "
     "String(e)));"},
}};

void replace_all(std::string& text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return;
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(search, from);
        if (at == std::string::npos) break;
        out.append(text, from, at - from);
        out.append(replacement);
        // Resumes after the match in the source text, so a replacement is not searched again: "a"
        // to "aa" turns "aba" into "aabaa" and ends.
        from = at + search.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::span<const PageReplacement> start_page_replacements() {
    return kReplacements;
}

bool is_start_page_uri(std::string_view uri) {
    // Cut fragment and query: neither is part of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    bool has_scheme = false;
    const auto colon = uri.find(':');
    if (colon != std::string_view::npos && colon > 0 && uri.find('/') > colon) {
        has_scheme = true;
        uri.remove_prefix(colon + 1);
    }
    if (uri.starts_with("//")) {
        // The authority runs to the next "/"; what follows is the path.
        const auto slash = uri.find('/', 2);
        uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
    }
    if (uri.empty()) return has_scheme;
    return uri == "/" || uri.ends_with("/index.html");
}

bool rewrite_index_body(std::string& body) {
    if (!is_valid_utf8(body)) return false;
    std::string text = body;
    for (const auto& r : kReplacements) replace_all(text, r.search, r.replacement);
    const std::size_t open = text.find(kModuleOpen);
    if (open == std::string::npos) return false;
    const std::size_t close = text.find(kScriptClose, open);
    if (close == std::string::npos) return false;
    // Placed just before the closing tag, the text shares the module's scope and runs after its
    // own code.
    text.insert(close, automation_module_text());
    body = std::move(text);
    return true;
}

void rewrite_index_html(webview::WebResponse& response) {
    if (!rewrite_index_body(response.body)) return;
    // The old length no longer fits the longer body; header names compare without regard to case.
    std::erase_if(response.headers,
                  [](const auto& h) { return iequals_ascii(h.first, "Content-Length"); });
}

void patch_index_response(std::string_view request_uri, webview::WebResponse& response) {
    if (is_start_page_uri(request_uri)) rewrite_index_html(response);
}

}  // namespace moxilyn::app
