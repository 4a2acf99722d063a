#include "downloads.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "plugins.h"

namespace moxilyn::webview::detail {

namespace {

struct Downloads {
    std::function<GtkWindow*()> parent;
};

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    const auto* downloads = static_cast<const Downloads*>(data);
    FileDialogRequest request;
    request.save = true;
    request.default_path = download_default_path(suggested ? suggested : "");
    // The download waits (held by this reference) until the dialog answers.
    g_object_ref(download);
    show_file_dialog(downloads->parent(), std::move(request), [download](nlohmann::json value) {
        if (value.is_string()) {
            char* uri = g_filename_to_uri(value.get<std::string>().c_str(), nullptr, nullptr);
            if (uri) {
                // The dialog has already asked before replacing a file.
                webkit_download_set_allow_overwrite(download, TRUE);
                webkit_download_set_destination(download, uri);
                g_free(uri);
            } else {
                webkit_download_cancel(download);
            }
        } else {
            webkit_download_cancel(download);
        }
        g_object_unref(download);
    });
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        return;
    }
    std::fprintf(stderr, "moxilyn: a download failed: %s\n", error->message);
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

std::string download_default_path(const std::string& suggested) {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!folder) folder = g_get_home_dir();
    // Only the name's last part: a suggestion never picks another folder.
    char* base = g_path_get_basename(suggested.c_str());
    std::string name = base;
    g_free(base);
    if (name.empty() || name == "." || name == ".." || name == "/") name = "download";
    char* joined = g_build_filename(folder, name.c_str(), nullptr);
    std::string path = joined;
    g_free(joined);
    return path;
}

void handle_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent) {
    auto* downloads = new Downloads{std::move(parent)};
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_started), downloads,
        [](gpointer data, GClosure*) { delete static_cast<Downloads*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace moxilyn::webview::detail
