// Toolkit-free rules of the web-view layer: page-file lookup, content types, the asset scheme's
// path and range handling, the link filter's helpers and dropped-file lists. The GTK backend
// calls these; the unit tests check them without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moxilyn/webview.h"

namespace moxilyn::webview::rules {

// Decodes %XX escapes. Nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// Keys to try, in order, for a page request path (already decoded, query not included):
// one trailing "/" removed, empty means "index.html", a leading "/" added; then that key, key +
// ".html", key + "/index.html" and "/index.html".
std::vector<std::string> embedded_candidates(std::string_view request_path);

// The content type of a file by its extension (ASCII case ignored); text types say UTF-8.
std::string content_type_for(std::string_view path);

// The whole page-scheme answer for one request: the first candidate the lookup finds, served
// with its content type, the policy (when not empty) and its length; 404 when no candidate
// exists, 400 when the path does not decode. Every answer then passes through the hook.
// `request_path` is the URI's path as sent (percent-encoded).
WebResponse serve_embedded(std::string_view request_uri, std::string_view request_path,
                           const EmbeddedLookup& lookup, std::string_view csp,
                           const ResponseHook& hook);

// The page's convertFileSrc in C++: "asset://localhost/" + the path with every byte except
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped (what encodeURIComponent does to UTF-8).
std::string asset_url(std::string_view path);

// The local path an asset request names: its URI path (as sent) decoded, with the one "/" that
// follows the host dropped when the decoded rest is itself absolute. Nothing when it does not
// decode or is not absolute.
std::optional<std::string> asset_path(std::string_view request_path);

struct ByteRange {
    enum Kind { whole, partial, unsatisfiable } kind = whole;
    std::uint64_t first = 0;  // partial: first and last byte, inclusive
    std::uint64_t last = 0;
};

// Reads a Range header against a file of `size` bytes. Only one "bytes=" range is honoured;
// a missing, malformed or multi-range header serves the whole file, as HTTP allows.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

// Local paths of a text/uri-list (RFC 2483): "file:" URIs only, comments and blank lines
// skipped, CR LF or LF line ends.
std::vector<std::string> paths_from_uri_list(std::string_view text);

// The page-side globals, injected at document start (documented in moxilyn/webview.h).
std::string_view bridge_script();

// The script that hands one event to the page: sequence number, name and payload JSON text,
// the last two as JSON string literals so no text can break out of the call.
std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json);

}  // namespace moxilyn::webview::rules
