/*
 * Asks the user where a download goes, lets WebKit write it to a part file and moves that file
 * into place once it is complete. The context's "download-started" signal hooks up each download's
 * destination request, which opens the save dialog and leaves the download waiting. The dialog's
 * answer either cancels the download or plans its two names and sets the part file as destination.
 * The "failed" handler only marks the shared landing record; the "finished" handler, which comes
 * last, removes the part file or lands it.
 */
#include "downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "moxilyn/text.h"
#include "plugins.h"

namespace moxilyn::webview::detail {

namespace {

// Lives as long as the "download-started" connection, whose destroy notify deletes it.
struct Downloads {
    std::function<GtkWindow*()> parent;
};

// One per download with a destination, shared by its "failed" and "finished" handlers.
struct Landing {
    DownloadLanding names;
    bool failed = false;
};

// Runs when the "finished" connection is torn down, not when the signal fires, so the record
// outlasts both handlers' calls.
void drop_landing(gpointer data, GClosure*) { delete static_cast<Landing*>(data); }

void report_unsaved(const std::string& path, const std::string& err) {
    std::fprintf(stderr, "moxilyn: a download could not be saved as %s: %s\n", path.c_str(),
                 err.c_str());
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    // Set before the cancel check, so a cancelled download loses its part file in on_finished as
    // well.
    static_cast<Landing*>(data)->failed = true;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        return;
    }
    std::fprintf(stderr, "moxilyn: a download failed: %s\n", error->message);
}

// WebKit sends "finished" after "failed" too.
void on_finished(WebKitDownload*, gpointer data) {
    auto* landing = static_cast<Landing*>(data);
    if (landing->failed) {
        g_unlink(landing->names.part.c_str());
        return;
    }
    if (auto err = land_download(landing->names)) report_unsaved(landing->names.final.path, *err);
}

// The window is asked for at this moment, not when the handler was connected, because it may be
// gone by now.
gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    const auto* downloads = static_cast<const Downloads*>(data);
    FileDialogRequest request;
    request.save = true;
    request.default_path = download_default_path(suggested ? suggested : "");
    // The download waits (held by this reference) until the dialog answers.
    g_object_ref(download);
    show_file_dialog(downloads->parent(), std::move(request), [download](nlohmann::json value) {
        // Shared by all downloads of the process, so two of them saved under one name still write
        // to different part files.
        static std::atomic<unsigned> serial{0};
        // Stays null when the dialog was cancelled, the plan was refused or the part path has no
        // URI form; each of these ends in the cancel below.
        char* uri = nullptr;
        std::string chosen;
        if (value.is_string()) chosen = value.get<std::string>();
        DownloadLanding names;
        if (!chosen.empty()) {
            if (auto err = plan_download(chosen, ::getpid(), ++serial, names)) {
                report_unsaved(chosen, *err);
            } else {
                uri = g_filename_to_uri(names.part.c_str(), nullptr, nullptr);
            }
        }
        if (uri) {
            auto* landing = new Landing{std::move(names)};
            // This connection owns the landing and "failed" only borrows it. Both are connected
            // before the destination is set, so neither outcome can be missed.
            g_signal_connect_data(download, "finished", G_CALLBACK(on_finished), landing, drop_landing,
                                  static_cast<GConnectFlags>(0));
            g_signal_connect(download, "failed", G_CALLBACK(on_failed), landing);
            // The dialog has already asked before replacing the chosen file; the part name is ours.
            webkit_download_set_allow_overwrite(download, TRUE);
            webkit_download_set_destination(download, uri);
            g_free(uri);
        } else {
            webkit_download_cancel(download);
        }
        // Matches the reference taken before the dialog was shown, on the cancelled path too.
        g_object_unref(download);
    });
    // TRUE stops the signal here, so WebKit's own handler does not pick a destination while the
    // dialog is open.
    return TRUE;
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

std::string download_default_path(const std::string& suggested) {
    // GLib owns this string and the home folder's; neither is freed here.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!folder) folder = g_get_home_dir();
    // Only the name's last part: a suggestion never picks another folder.
    char* base = g_path_get_basename(suggested.c_str());
    std::string name = base;
    g_free(base);
    // The basename of an empty string is ".", so an empty suggestion lands here too, while
    // "a/b.txt" has already become "b.txt".
    if (name.empty() || name == "." || name == ".." || name == "/") name = "download";
    char* joined = g_build_filename(folder, name.c_str(), nullptr);
    std::string path = joined;
    g_free(joined);
    return path;
}

// With pid 4321 and serial 2 the suffix is ".4321-2.part".
std::string download_part_path(const std::string& chosen, long pid, unsigned serial) {
    return hidden_path_beside(chosen,
                              "." + std::to_string(pid) + "-" + std::to_string(serial) + ".part");
}

std::optional<std::string> plan_download(const std::string& chosen, long pid, unsigned serial,
                                         DownloadLanding& out) {
    if (auto err = resolve_replace_target(chosen, out.final)) return err;
    // Built from the resolved path, not from chosen: if chosen is a link, the part file must sit
    // in the target's folder, since rename cannot cross file systems.
    out.part = download_part_path(out.final.path, pid, serial);
    return std::nullopt;
}

// The first error is kept and skips the steps after it. Syncing comes before the rename, so the
// final name does not point at data that has yet to reach the disk.
std::optional<std::string> land_download(const DownloadLanding& landing) {
    std::optional<std::string> err;
    // Read-only is enough for both: fchmod needs ownership, fsync any open descriptor.
    const int fd = ::open(landing.part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) err = os_error_text(errno);
    // Without a kept mode the part file's own permissions stay.
    if (!err && landing.final.mode && ::fchmod(fd, *landing.final.mode) != 0) {
        err = os_error_text(errno);
    }
    if (!err && ::fsync(fd) != 0) err = os_error_text(errno);
    if (fd >= 0) ::close(fd);
    if (!err && ::rename(landing.part.c_str(), landing.final.path.c_str()) != 0) {
        err = os_error_text(errno);
    }
    if (err) g_unlink(landing.part.c_str());
    return err;
}

void handle_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent) {
    auto* downloads = new Downloads{std::move(parent)};
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_started), downloads,
        [](gpointer data, GClosure*) { delete static_cast<Downloads*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace moxilyn::webview::detail
