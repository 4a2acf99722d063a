// The "plugin:" commands the layer answers itself on the main thread: native file dialogs, a
// message box and opening links, each when the window's grant lists it. Everything else under
// "plugin:" is refused.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "moxilyn/webview.h"

namespace moxilyn::webview::detail {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" matches everything
};

struct FileDialogRequest {
    bool save = false;
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::string default_path;
    std::vector<FileFilter> filters;
};

// Decodes the {options: {...}} argument of plugin:dialog|open or |save. Unknown keys are
// ignored; a key of the wrong type gives nothing and the reason in `error`.
std::optional<FileDialogRequest> parse_file_dialog(const nlohmann::json& args, bool save,
                                                   std::string& error);

// Shows a native file dialog for the request (a save one confirms before replacing a file);
// `done` gets the chosen path, the paths of a multiple choice, or null when cancelled.
void show_file_dialog(GtkWindow* parent, FileDialogRequest req,
                      std::function<void(nlohmann::json)> done);

// A glob that matches "*.ext" without regard to ASCII case ("*.[gG][lL][bB]").
std::string extension_pattern(const std::string& extension);

// Answers one "plugin:" command; `answer` is called exactly once, now or when a dialog closes.
// A name that `granted` does not list is refused without touching the toolkit.
void run_plugin_command(GtkWindow* parent, const std::string& name, const nlohmann::json& args,
                        const std::vector<std::string>& granted,
                        const std::function<void(const std::string&)>& link_opener,
                        std::function<void(CommandReply)> answer);

}  // namespace moxilyn::webview::detail
