/*
 * Decides by string rules what the web view may open, serve and read. A page request runs from
 * percent_decode through embedded_candidates to the caller's lookup, and serve_embedded turns the
 * result into a full answer with headers. A local file request has its path decoded by asset_path,
 * tested by in_asset_scope and narrowed by parse_byte_range. The functions keep no state between
 * calls; the one order that matters is that a path is decoded before it is matched.
 */
#include "rules.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "moxilyn/text.h"

namespace moxilyn::webview {

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Glob match by dynamic programming over (pattern position, path position): linear in the
// product of the lengths, whatever the stars.
bool glob_match(std::string_view pattern, std::string_view path) {
    // Trace: after "/a/" against "/a/b/c" only row[3] is set. A "*" then sets next[3] and next[4]
    // but stops at the "/" in path[4], so row[6] stays 0 and nothing matches; "**" crosses it and
    // matches.
    const std::size_t n = path.size();
    // row[j]: the pattern so far matches path[0, j).
    std::vector<char> row(n + 1, 0), next(n + 1, 0);
    row[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        const bool any = p == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*';
        std::fill(next.begin(), next.end(), 0);
        if (p == '*') {
            // A star matches the empty run, then extends over each further byte it admits.
            for (std::size_t j = 0; j <= n; ++j) {
                next[j] = row[j] || (j > 0 && next[j - 1] && (any || path[j - 1] != '/'));
            }
            if (any) ++i;
        } else {
            // A plain byte or "?" uses up exactly one path byte, so next[0] stays 0 from the fill
            // and the loop starts at 1.
            for (std::size_t j = 1; j <= n; ++j) {
                next[j] = row[j - 1] && (p == '?' ? path[j - 1] != '/' : path[j - 1] == p);
            }
        }
        row.swap(next);
    }
    return row[n] != 0;
}

}  // namespace

bool is_openable_link(std::string_view url) {
    // Spaces and control bytes have no place in a link and could split a command line.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = lower_ascii(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "mailto") return !rest.empty() && rest[0] != '?';
    if (scheme != "http" && scheme != "https") return false;
    if (rest.size() < 3 || rest[0] != '/' || rest[1] != '/') return false;
    // Without a path, query or fragment find_first_of gives npos, and npos - 2 still exceeds what
    // is left, so substr takes it all. For "//user@host/p" the authority is "user@host".
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    // Without an "@" rfind gives npos, and npos + 1 wraps to 0, so the whole authority is the
    // host. What precedes the last "@" is user information.
    const std::string_view host = authority.substr(authority.rfind('@') + 1);
    return !host.empty() && (is_alnum(host[0]) || host[0] == '[');
}

bool in_asset_scope(std::string_view path, const std::vector<std::string>& scope) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    for (const std::string& pattern : scope) {
        if (glob_match(pattern, normal)) return true;
    }
    return false;
}

namespace rules {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Looks only behind the last "/", so a dot in a directory name does not count: "/a.b/c" gives
// nothing, "/x/a.tar.gz" gives "gz".
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Accepts digits only: from_chars takes no sign or leading space for an unsigned value, the end
// check refuses "12x", and a number beyond 64 bits gives an error instead of wrapping.
bool parse_u64(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be present: in "a%4" i is 1 and the size 3, so 3 >= 3 refuses it before
        // the reads below.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        // A NUL would end the path early wherever it is passed on as a C string.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

// For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". Because
// of the last one, a path that names no file still gets the root index page when the lookup has
// it.
std::vector<std::string> embedded_candidates(std::string_view request_path) {
    std::string_view path = request_path;
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string key = path.empty() ? std::string("index.html") : std::string(path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string content_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Entry kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"glb", "model/gltf-binary"},
        {"gltf", "model/gltf+json"},
        {"dxf", "image/vnd.dxf"},
        {"pdf", "application/pdf"},
    };
    const std::string ext = lower_ascii(extension_of(path));
    for (const Entry& e : kTypes) {
        if (e.ext == ext) return std::string(e.type);
    }
    return "application/octet-stream";
}

WebResponse serve_embedded(std::string_view request_uri, std::string_view request_path,
                           const EmbeddedLookup& lookup, std::string_view csp,
                           const ResponseHook& hook) {
    WebResponse response;
    const auto add_policy = [&] {
        if (!csp.empty()) response.headers.emplace_back("Content-Security-Policy", csp);
    };
    const std::optional<std::string> path = percent_decode(request_path);
    if (!path) {
        response.status = 400;
        response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        add_policy();
        response.body = "bad request path";
        response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
        if (hook) hook(request_uri, response);
        return response;
    }
    bool found = false;
    // An empty std::function throws when called, so a missing lookup counts as nothing found and
    // gives 404.
    if (lookup) {
        for (const std::string& key : embedded_candidates(*path)) {
            std::optional<std::string> bytes = lookup(key);
            if (!bytes) continue;
            // The type follows the key that was found, not the request: "/docs" answered by
            // "/docs.html" goes out as HTML.
            response.headers.emplace_back("Content-Type", content_type_for(key));
            add_policy();
            response.body = std::move(*bytes);
            found = true;
            break;
        }
    }
    if (!found) {
        response.status = 404;
        response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        add_policy();
        response.body = "not found";
    }
    // Counted before the hook, which may still change the body; serve_app_request therefore drops
    // this header and counts again.
    response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    // Every answer of the scheme passes the hook, as the start-page rewrite expects.
    if (hook) hook(request_uri, response);
    return response;
}

std::string asset_url(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = std::string(kAssetScheme) + "://localhost/";
    // An unsigned byte keeps c >> 4 within 0 to 15: 0xC3 becomes "%C3", where a negative char
    // would index outside kHex.
    for (unsigned char c : path) {
        if (is_alnum(static_cast<char>(c)) ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> asset_path(std::string_view request_path) {
    std::optional<std::string> decoded = percent_decode(request_path);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
    // "/%2Fhome%2Fa.glb" decodes to "//home/a.glb": the first "/" only ends the host.
    if (decoded->size() > 1 && (*decoded)[1] == '/') decoded->erase(0, 1);
    return decoded;
}

// With a size of 1000, "bytes=200-" gives 200 to 999, "bytes=-200" gives 800 to 999 and
// "bytes=1000-" is unsatisfiable. A partial result keeps first <= last < size, which
// serve_asset_request needs to work out its length.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || !iequals_ascii(header.substr(0, kUnit.size()), kUnit)) {
        return whole;
    }
    std::string_view ranges = header.substr(kUnit.size());
    while (!ranges.empty() && ranges.front() == ' ') ranges.remove_prefix(1);
    while (!ranges.empty() && ranges.back() == ' ') ranges.remove_suffix(1);
    if (ranges.find(',') != std::string_view::npos) return whole;
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view a = ranges.substr(0, dash);
    const std::string_view b = ranges.substr(dash + 1);
    ByteRange range;
    range.kind = ByteRange::partial;
    if (a.empty()) {
        // "-n": the last n bytes.
        std::uint64_t n = 0;
        if (!parse_u64(b, n)) return whole;
        // Tested before the subtraction below, since size - 1 would wrap for an empty file.
        if (n == 0 || size == 0) return {ByteRange::unsatisfiable, 0, 0};
        range.first = n >= size ? 0 : size - n;
        range.last = size - 1;
        return range;
    }
    std::uint64_t first = 0;
    if (!parse_u64(a, first)) return whole;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        std::uint64_t given = 0;
        // A reversed range such as "5-2" counts as malformed, not as unsatisfiable, so the whole
        // file is served.
        if (!parse_u64(b, given) || given < first) return whole;
        if (given < last) last = given;
    }
    if (first >= size) return {ByteRange::unsatisfiable, 0, 0};
    range.first = first;
    range.last = last;
    return range;
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view kFile = "file://";
        if (line.size() < kFile.size() || !iequals_ascii(line.substr(0, kFile.size()), kFile))
            continue;
        std::string_view rest = line.substr(kFile.size());
        // "file:///p" has an empty host; "file://localhost/p" names this machine.
        if (iequals_ascii(rest.substr(0, 10), "localhost/")) rest.remove_prefix(9);
        if (rest.empty() || rest.front() != '/') continue;
        // A path that does not decode is dropped alone; the others in the list are kept.
        if (std::optional<std::string> path = percent_decode(rest)) paths.push_back(*path);
    }
    return paths;
}

}  // namespace rules
}  // namespace moxilyn::webview
