// A minimal XDND drag source on a connection of its own, as a file manager would drop files.
#pragma once

#include <string>

namespace moxilyn::webview::test {

// Drops `uri_list` (text/uri-list) on the X window `target` at root position (x, y): enter,
// position, drop, then serves the selection until the target says finished. Gives up after
// `timeout_ms`. Returns "" on success, else what went wrong.
// The X window behind a GdkWindow (kept here, away from gtest, whose names X11's macros break).
unsigned long x11_window_id(void* gdk_window);

std::string xdnd_drop(unsigned long target, int x, int y, const std::string& uri_list,
                      int timeout_ms);

}  // namespace moxilyn::webview::test
