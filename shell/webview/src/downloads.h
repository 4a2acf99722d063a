// Downloads the page starts (links with a download name, blob: and data: addresses, answers the
// web view cannot show): each is saved where the user picks in the native save dialog, which
// starts in the user's download folder with the suggested name and confirms before it replaces
// a file. A cancelled dialog writes nothing; the file is written under a hidden part name beside
// the chosen one and renamed over it only when the download has finished.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "moxilyn/file_io.h"

namespace moxilyn::webview::detail {

// Where a dialog for `suggested` starts: the user's download folder (the home folder when the
// system names none) joined with the suggested name's last part; "download" for an empty name.
std::string download_default_path(const std::string& suggested);

// The hidden part name beside `chosen` a download is written to before it replaces `chosen`.
std::string download_part_path(const std::string& chosen, long pid, unsigned serial);

// One download's two names: WebKit writes the part file; only a finished download replaces the
// file, so a failed or cut-off download never leaves half a file in its place.
struct DownloadLanding {
    std::string part;
    ReplaceTarget final;
};

// Where a download saved as `chosen` lands: a link is followed to the file it names, the part
// file sits beside that file, and an existing file's permissions are kept. A folder is refused.
std::optional<std::string> plan_download(const std::string& chosen, long pid, unsigned serial,
                                         DownloadLanding& out);

// Puts a finished part file in place: given the kept permissions, synced, renamed over the
// file. A failure removes the part file and leaves the old file as it was.
std::optional<std::string> land_download(const DownloadLanding& landing);

// Takes every download of the context; `parent` answers the window the dialogs belong to (null
// once it is gone). Call once, before the first page loads.
void handle_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent);

}  // namespace moxilyn::webview::detail
