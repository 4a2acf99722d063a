// Test tool: the shipped moxilyn (its very start, configuration, embedded page, command handler
// and web view) plus one channel for window tests, a Unix socket named by MOXILYN_DRIVER_SOCKET.
// The shipped program has no such channel; this executable exists only in the build's test
// folder. Driven by window_driver.mjs (see README.md beside it).
//
// Protocol: one JSON object per line each way; every request carries an "id" that its reply
// repeats, with {"ok": true, "value": ...} or {"ok": false, "error": text}. Requests:
//   {"op": "eval", "body": "<async function body>"}   value: what the body returns, as JSON
//   {"op": "windows"}        value: the visible top-level windows, main window first (with
//                            what a file chooser shows: action, folder, file, name, acceptable)
//   {"op": "shot", "path": p, "what": "main" | "screen"}   writes a PNG; value: [width, height]
//   {"op": "close"}          asks the main window to close, as a window manager does
// All of it runs on the toolkit's main loop, as the web view needs.
#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "moxilyn/viewer.h"

namespace {

using nlohmann::json;

struct Connection {
    GSocketConnection* socket = nullptr;
    GDataInputStream* in = nullptr;
    GOutputStream* out = nullptr;  // owned by the socket
    int users = 1;                 // the reader plus each unanswered request

    ~Connection() {
        if (in) g_object_unref(in);
        if (socket) g_object_unref(socket);
    }
};

void release(Connection* c) {
    if (--c->users == 0) delete c;
}

void reply(Connection* c, const json& id, bool ok, json value) {
    json r = {{"id", id}, {"ok", ok}};
    r[ok ? "value" : "error"] = std::move(value);
    const std::string line = r.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // Replies are small and the driver reads them at once; a vanished driver only ends writes.
    g_output_stream_write_all(c->out, line.data(), line.size(), nullptr, nullptr, nullptr);
    release(c);
}

// The top-level windows that are shown; the one holding the web view first.
std::vector<GtkWindow*> shown_windows(WebKitWebView** view) {
    std::vector<GtkWindow*> out;
    if (view) *view = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next) {
        GtkWindow* w = GTK_WINDOW(it->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
            if (view) *view = WEBKIT_WEB_VIEW(child);
            out.insert(out.begin(), w);
        } else {
            out.push_back(w);
        }
    }
    g_list_free(tops);
    return out;
}

json describe(GtkWindow* w, bool main) {
    const char* title = gtk_window_get_title(w);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    json d = {{"title", title ? title : ""},
              {"main", main},
              {"x", x},
              {"y", y},
              {"width", gtk_widget_get_allocated_width(GTK_WIDGET(w))},
              {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w))},
              {"xid", gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_window_get_xid(gw) : 0}};
    if (GTK_IS_DIALOG(w)) {
        // The chooser's accept button turns sensitive only once it has read what was typed.
        GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        if (!accept) accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        d["acceptable"] = accept != nullptr && gtk_widget_is_sensitive(accept);
    }
    if (GTK_IS_FILE_CHOOSER_DIALOG(w)) {
        GtkFileChooser* fc = GTK_FILE_CHOOSER(w);
        const GtkFileChooserAction action = gtk_file_chooser_get_action(fc);
        d["kind"] = "file-chooser";
        d["action"] = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "save"
                      : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "select-folder"
                                                                        : "open";
        char* folder = gtk_file_chooser_get_current_folder(fc);
        d["folder"] = folder ? folder : "";
        g_free(folder);
        char* file = gtk_file_chooser_get_filename(fc);
        d["file"] = file ? file : "";
        g_free(file);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            char* name = gtk_file_chooser_get_current_name(fc);
            d["name"] = name ? name : "";
            g_free(name);
        }
    } else if (GTK_IS_MESSAGE_DIALOG(w)) {
        d["kind"] = "message";
        char* text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        d["text"] = text ? text : "";
        g_free(text);
    } else {
        d["kind"] = GTK_IS_DIALOG(w) ? "dialog" : "window";
    }
    return d;
}

struct EvalCall {
    Connection* c;
    json id;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        reply(call->c, call->id, false, error ? error->message : "evaluation failed");
        if (error) g_error_free(error);
        return;
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    g_object_unref(value);
    json parsed = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (parsed.is_discarded()) {
        reply(call->c, call->id, false, "the result is not JSON");
    } else {
        reply(call->c, call->id, true, std::move(parsed));
    }
}

void evaluate(Connection* c, const json& id, const std::string& body) {
    WebKitWebView* view = nullptr;
    shown_windows(&view);
    if (!view) {
        reply(c, id, false, "no web view is shown");
        return;
    }
    // The body may await; its value travels as JSON text (undefined as null).
    const std::string wrapped = "const __driverValue = await (async () => {\n" + body +
                                "\n})();\nreturn JSON.stringify(__driverValue === undefined ? "
                                "null : __driverValue);";
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_evaluated,
                                                   new EvalCall{c, id});
}

void screenshot(Connection* c, const json& id, const std::string& path, const std::string& what) {
    GdkWindow* source = nullptr;
    if (what == "screen") {
        source = gdk_get_default_root_window();
    } else {
        const auto windows = shown_windows(nullptr);
        if (!windows.empty()) source = gtk_widget_get_window(GTK_WIDGET(windows.front()));
    }
    if (!source) {
        reply(c, id, false, "no window to take");
        return;
    }
    const int w = gdk_window_get_width(source);
    const int h = gdk_window_get_height(source);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(source, 0, 0, w, h);
    GError* error = nullptr;
    const bool saved = pixels && gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr);
    if (pixels) g_object_unref(pixels);
    if (!saved) {
        reply(c, id, false, error ? error->message : "the window could not be read");
        if (error) g_error_free(error);
        return;
    }
    reply(c, id, true, json::array({w, h}));
}

void handle(Connection* c, const std::string& line) {
    const json request = json::parse(line, nullptr, false);
    ++c->users;
    if (!request.is_object()) {
        reply(c, nullptr, false, "a request is one JSON object");
        return;
    }
    const json id = request.value("id", json());
    const std::string op = request.value("op", "");
    if (op == "eval") {
        evaluate(c, id, request.value("body", ""));
    } else if (op == "windows") {
        json list = json::array();
        WebKitWebView* view = nullptr;
        const auto windows = shown_windows(&view);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            list.push_back(describe(windows[i], i == 0 && view != nullptr));
        }
        reply(c, id, true, std::move(list));
    } else if (op == "shot") {
        screenshot(c, id, request.value("path", ""), request.value("what", "main"));
    } else if (op == "close") {
        WebKitWebView* view = nullptr;
        const auto windows = shown_windows(&view);
        if (!view) {
            reply(c, id, false, "no main window");
            return;
        }
        reply(c, id, true, nullptr);
        gtk_window_close(windows.front());
    } else {
        reply(c, id, false, "unknown op " + op);
    }
}

void read_next(Connection* c);

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                           &length, nullptr);
    if (!line) {
        release(c);  // the driver went away
        return;
    }
    handle(c, std::string(line, length));
    g_free(line);
    read_next(c);
}

void read_next(Connection* c) {
    g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer) {
    auto* c = new Connection;
    c->socket = G_SOCKET_CONNECTION(g_object_ref(socket));
    c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
    c->out = g_io_stream_get_output_stream(G_IO_STREAM(socket));
    read_next(c);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("MOXILYN_DRIVER_SOCKET");
    if (!path || !*path) {
        std::fprintf(stderr, "moxilyn_window_host: MOXILYN_DRIVER_SOCKET is not set\n");
        return 2;
    }
    // The channel is served by the default main loop, which the viewer's own loop runs.
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        std::fprintf(stderr, "moxilyn_window_host: cannot listen on %s: %s\n", path,
                     error->message);
        return 2;
    }
    g_object_unref(address);
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
    g_socket_service_start(service);
    moxilyn::app::run_viewer(argc, argv);
}
