/*
 * Carries out the page's dialog and link commands with GTK and answers them through a callback.
 * run_plugin_command checks the name against the granted list, then passes the JSON arguments on
 * to be checked before any window opens. Refusals and links are answered before the call returns;
 * dialogs are shown without blocking and answered from their "response" handler. What a handler
 * needs later therefore lives in a heap object that the handler takes back and deletes.
 * show_file_dialog also serves callers outside the command path, with a request they built
 * themselves.
 */
#include "plugins.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "gobject_ptr.h"

namespace moxilyn::webview::detail {

namespace {

using nlohmann::json;

// Paths come from the file system and need not be UTF-8; replacement keeps such an answer from
// throwing.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads an optional member of the expected kind; false when present with another kind.
bool read_string(const json& obj, const char* key, std::string& out) {
    const auto it = obj.find(key);
    // A missing or null member leaves out untouched, so the caller's preset value acts as the
    // default.
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Follows the same rules as read_string: numbers such as 0 or 1 are refused, not converted.
bool read_bool(const json& obj, const char* key, bool& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& ext : f.extensions) {
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// Answers whether the chooser now shows a folder of its own rather than GTK's start-up view.
bool preset_path(GtkFileChooser* chooser, const FileDialogRequest& req) {
    if (req.default_path.empty()) return false;
    const std::string& p = req.default_path;
    // An existing folder is opened itself, in save mode too, where no file name is then filled in.
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return true;
    }
    if (req.save) {
        char* base = g_path_get_basename(p.c_str());
        // "/home/x/a.txt" sets the folder /home/x and the name a.txt. A bare "a.txt" sets only the
        // name and answers false, since no folder was chosen.
        const bool has_folder = p.find('/') != std::string::npos;
        if (has_folder) {
            char* dir = g_path_get_dirname(p.c_str());
            gtk_file_chooser_set_current_folder(chooser, dir);
            g_free(dir);
        }
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
        return has_folder;
    }
    // When opening, a path that does not exist is ignored and the chooser starts as if none had
    // been given.
    if (g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, p.c_str());
        return true;
    }
    return false;
}

// Keeps the request beside the callback because the response handler needs its flags to pick the
// shape of the answer.
struct DialogCall {
    FileDialogRequest request;
    std::function<void(json)> done;
};

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes the call back from the signal data, so it is deleted on every way out. The handler
    // must run only once per dialog.
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Stays null for any response other than accept, which is how the receiver learns of a
    // cancelled dialog.
    json value = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // With multiple set the answer is an array even for a single file; otherwise it is one
        // string. Saving ignores multiple, as the chooser's setup does.
        if (call->request.multiple && !call->request.save) {
            value = json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* it = files; it; it = it->next) {
                value.push_back(static_cast<const char*>(it->data));
            }
            g_slist_free_full(files, g_free);
        } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
            value = name;
            g_free(name);
        }
    }
    // The dialog was referenced for the time it is shown.
    g_object_unref(dialog);
    // Called last, when the names are copied out and the dialog's reference is gone, so the
    // callback may open another dialog.
    call->done(std::move(value));
}

}  // namespace

// Returns as soon as the dialog is shown; done runs later from the response handler. If save and
// directory are both set, save decides the action.
void show_file_dialog(GtkWindow* parent, FileDialogRequest req, std::function<void(json)> done) {
    const GtkFileChooserAction action = req.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
    // May point into req.title, so it has to be used before req is moved into the call below.
    const char* title = !req.title.empty() ? req.title.c_str()
                        : req.save         ? "Save"
                        : req.directory    ? "Choose a folder"
                                           : "Open";
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title, parent, action, req.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, req.multiple && !req.save);
    if (req.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!req.directory) add_filters(chooser, req.filters);
    // GTK starts a chooser without a folder on its Recent list. A folder chooser there keeps
    // its Open button insensitive whatever path is typed, so Return does nothing; it starts in
    // the home folder instead, where a typed path or the shown folder is taken.
    if (!preset_path(chooser, req) && req.directory) {
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    }
    // The request is moved only now, after the setup above has read it for the last time.
    auto* call = new DialogCall{std::move(req), std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_file_dialog_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

namespace {

// Answers with "null" once the dialog is closed, whichever way that happened to produce a
// response; the page learns only that it is over.
void show_message(GtkWindow* parent, const json& args, std::function<void(CommandReply)> answer) {
    std::string message;
    std::string title;
    std::string kind = "info";
    if (!args.is_object() || !read_string(args, "message", message) ||
        !read_string(args, "title", title) || !read_string(args, "kind", kind)) {
        answer(CommandReply::failure("invalid arguments for plugin:dialog|message"));
        return;
    }
    // An unknown kind is shown as information and not refused.
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // The text goes through "%s" because the function takes a printf format; a message such as
    // "50% done" would otherwise be read as one.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type, GTK_BUTTONS_OK, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* call = new std::function<void(CommandReply)>(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                         std::unique_ptr<std::function<void(CommandReply)>> done(
                             static_cast<std::function<void(CommandReply)>*>(data));
                         // The callback is held by the pointer above, not by the dialog, so it can
                         // still be called after this.
                         gtk_widget_destroy(GTK_WIDGET(d));
                         (*done)(CommandReply::success("null"));
                     }),
                     call);
    gtk_widget_show(dialog);
}

void open_link(GtkWindow* parent, const json& args,
               const std::function<void(const std::string&)>& link_opener,
               const std::function<void(CommandReply)>& answer) {
    std::string url;
    // read_string accepts a missing member, so the presence of path needs its own test.
    if (!args.is_object() || !args.contains("path") || !read_string(args, "path", url)) {
        answer(CommandReply::failure("invalid arguments for plugin:shell|open"));
        return;
    }
    // Stands before both ways of opening, so a link handed to link_opener has passed the same
    // check as one given to GTK.
    if (!is_openable_link(url)) {
        answer(CommandReply::failure("not allowed to open " + url));
        return;
    }
    // A given opener replaces GTK altogether. It reports no result, so the command counts as
    // successful once it returns.
    if (link_opener) {
        link_opener(url);
        answer(CommandReply::success("null"));
        return;
    }
    GError* raw = nullptr;
    if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &raw)) {
        // Owns the error from here; its message is copied into the reply before the error is
        // freed.
        GErr error(raw);
        answer(CommandReply::failure(error ? error.get()->message : "cannot open " + url));
        return;
    }
    answer(CommandReply::success("null"));
}

}  // namespace

// Builds a glob that matches either case of ASCII letters: "7z" becomes "*.7[zZ]" and "tar.gz"
// becomes "*.[tT][aA][rR].[gG][zZ]".
std::string extension_pattern(const std::string& extension) {
    // Must come before the loop, which would turn the star into "*.[*]" and match only names
    // ending in a real star.
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        const char lo = g_ascii_tolower(c);
        const char up = g_ascii_toupper(c);
        // The two differ only for ASCII letters, so digits and the bytes of other UTF-8 characters
        // pass through unchanged.
        if (lo != up) {
            pattern += '[';
            pattern += lo;
            pattern += up;
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Glob characters inside an extension stand for themselves.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Members that are absent or null keep their defaults; one of the wrong kind refuses the whole
// request. Unknown members are ignored.
std::optional<FileDialogRequest> parse_file_dialog(const json& args, bool save,
                                                   std::string& error) {
    const char* name = save ? "plugin:dialog|save" : "plugin:dialog|open";
    // Written up front so that every refusal below can simply return. The returned optional tells
    // success from failure, not this text.
    error = std::string("invalid options for ") + name;
    FileDialogRequest req;
    req.save = save;
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find("options");
    if (it == args.end() || it->is_null()) return req;
    const json& o = *it;
    if (!o.is_object()) return std::nullopt;
    if (!read_string(o, "title", req.title) || !read_string(o, "defaultPath", req.default_path) ||
        !read_bool(o, "directory", req.directory) || !read_bool(o, "multiple", req.multiple)) {
        return std::nullopt;
    }
    // A page may send directory with a save; dropping it keeps the filters, which folder choosers
    // do not get.
    if (save) req.directory = false;
    if (const auto f = o.find("filters"); f != o.end() && !f->is_null()) {
        if (!f->is_array()) return std::nullopt;
        for (const json& entry : *f) {
            FileFilter filter;
            if (!entry.is_object() || !read_string(entry, "name", filter.name)) return std::nullopt;
            const auto exts = entry.find("extensions");
            // Unlike the name, the extensions have no default: a filter without the list is
            // refused.
            if (exts == entry.end() || !exts->is_array()) return std::nullopt;
            for (const json& e : *exts) {
                // An empty extension would give the pattern "*.", which matches only names ending
                // in a dot.
                if (!e.is_string() || e.get<std::string>().empty()) return std::nullopt;
                filter.extensions.push_back(e.get<std::string>());
            }
            req.filters.push_back(std::move(filter));
        }
    }
    error.clear();
    return req;
}

void run_plugin_command(GtkWindow* parent, const std::string& name, const json& args,
                        const std::vector<std::string>& granted,
                        const std::function<void(const std::string&)>& link_opener,
                        std::function<void(CommandReply)> answer) {
    // Comes before any argument is looked at. Names are compared whole, so granting the open
    // dialog does not grant the save dialog.
    if (std::find(granted.begin(), granted.end(), name) == granted.end()) {
        answer(CommandReply::failure(name + " not allowed"));
    } else if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
        std::string error;
        std::optional<FileDialogRequest> req =
            parse_file_dialog(args, name == "plugin:dialog|save", error);
        if (!req) {
            answer(CommandReply::failure(error));
            return;
        }
        // answer moves into the callback and is called when the user responds, long after this
        // function has returned. The value is sent as JSON text: a quoted path, an array of paths,
        // or null for a cancelled dialog.
        show_file_dialog(parent, std::move(*req), [answer = std::move(answer)](json value) {
            answer(CommandReply::success(dump(value)));
        });
    } else if (name == "plugin:dialog|message") {
        show_message(parent, args, std::move(answer));
    } else if (name == "plugin:shell|open") {
        open_link(parent, args, link_opener, answer);
    } else {
        // Reached by a name that was granted but has no branch here; it gets the same reply as one
        // that was not granted.
        answer(CommandReply::failure(name + " not allowed"));
    }
}

}  // namespace moxilyn::webview::detail
