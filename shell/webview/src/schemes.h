// The two URI schemes of the web view: page files from memory and local files from disk.
#pragma once

#include <webkit2/webkit2.h>

#include "moxilyn/webview.h"

namespace moxilyn::webview::detail {

// moxilyn://localhost/<key>: the embedded page files, with the policy and the response hook.
void serve_app_request(WebKitURISchemeRequest* request, const WebViewOptions& options);

// asset://localhost/<encoded path>: a local file in the scope, streamed, with single-range
// support; 403 for a path outside the scope.
void serve_asset_request(WebKitURISchemeRequest* request, const std::vector<std::string>& scope);

}  // namespace moxilyn::webview::detail
