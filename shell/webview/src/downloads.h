// Downloads the page starts (links with a download name, blob: and data: addresses, answers the
// web view cannot show): each is saved where the user picks in the native save dialog, which
// starts in the user's download folder with the suggested name and confirms before it replaces
// a file. A cancelled dialog writes nothing; the file is written under a hidden part name beside
// the chosen one and renamed over it only when the download has finished.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace moxilyn::webview::detail {

// Where a dialog for `suggested` starts: the user's download folder (the home folder when the
// system names none) joined with the suggested name's last part; "download" for an empty name.
std::string download_default_path(const std::string& suggested);

// The hidden part name beside `chosen` a download is written to before it replaces `chosen`.
std::string download_part_path(const std::string& chosen, long pid, unsigned serial);

// Takes every download of the context; `parent` answers the window the dialogs belong to (null
// once it is gone). Call once, before the first page loads.
void handle_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent);

}  // namespace moxilyn::webview::detail
