// The start-page rewrite: the main window's response hook changes the served index.html so the
// viewer core listens to native events through the global page API, sends its commands through
// captureNativeLogs, opens dropped models through window.qw3d, and carries the automation module.
//
// The search texts are statements of viewer/index.html and must stay byte-identical to it; they
// name the web-view layer's page globals (moxilyn/webview.h):
//   window.__MOXILYN_BRIDGE__   the bridge object (invoke; no listen member)
//   window.__MOXILYN__.event.listen   the global page API's event subscription
#pragma once

#include <span>
#include <string_view>

#include "moxilyn/webview.h"

namespace moxilyn::app {

struct PageReplacement {
    std::string_view search;
    std::string_view replacement;
};

// The three replacements, in the order they are applied.
std::span<const PageReplacement> start_page_replacements();

// The automation module inserted before the core module's closing tag (generated from
// viewer/automation/qw3d-automation.js). Begins and ends with a line feed.
std::string_view automation_module_text();

// True when the URI's path is exactly "/" (an empty path after a scheme counts as "/") or ends
// with "/index.html"; byte comparison, query and fragment not part of the path. A URI with
// neither a scheme nor a path is not the start page.
bool is_start_page_uri(std::string_view uri);

// The rewrite of one start-page body: the replacements, then the automation module before the
// first "</script>" after the first `<script type="module">`. Answers false and leaves `body`
// exactly as it was when the body is not valid UTF-8 or either tag is missing (all or nothing).
bool rewrite_index_body(std::string& body);

// rewrite_index_body on the response's body; on success every Content-Length header is removed
// (the body's length changed). Never fails.
void rewrite_index_html(webview::WebResponse& response);

// The response hook of the main window: rewrite_index_html for the start page, nothing for
// every other response. Safe on any request URI and any response body.
void patch_index_response(std::string_view request_uri, webview::WebResponse& response);

}  // namespace moxilyn::app
