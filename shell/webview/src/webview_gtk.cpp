// The GTK 3 + WebKitGTK 4.1 backend of moxilyn::webview::WebView.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "dispatch.h"
#include "downloads.h"
#include "gobject_ptr.h"
#include "moxilyn/webview.h"
#include "plugins.h"
#include "rules.h"
#include "schemes.h"

namespace moxilyn::webview {

namespace {

using detail::GErr;
using nlohmann::json;

// The signal name and the registration in build must both use this name, or on_message is not
// called.
constexpr const char* kMessageHandler = "moxilyn";
constexpr const char* kUriList = "text/uri-list";

// Requires the ":" right after the scheme, so "database:x" does not pass for "data". The size test
// comes first and keeps the index in range; a null address matches nothing.
bool starts_with_scheme(const char* uri, std::string_view scheme) {
    if (!uri) return false;
    const std::string_view u(uri);
    return u.size() > scheme.size() && u[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri, scheme.data(), scheme.size()) == 0;
}

// Builds the reply object by hand so that the command's JSON text goes in as it is: value "3" with
// after 7 gives {"ok":true,"value":3,"after":7}. An empty value becomes null.
std::string reply_text(const CommandReply& reply, std::uint64_t after) {
    const std::string tail = ",\"after\":" + std::to_string(after) + "}";
    if (reply.ok) {
        const std::string& value = reply.value.empty() ? std::string("null") : reply.value;
        // Without this test a malformed value would make the whole reply unreadable; now the page
        // gets an error it can parse.
        if (json::accept(value)) return "{\"ok\":true,\"value\":" + value + tail;
        return "{\"ok\":false,\"error\":\"the command answered something that is not JSON\"" + tail;
    }
    return "{\"ok\":false,\"error\":" +
           json(reply.value).dump(-1, ' ', false, json::error_handler_t::replace) + tail;
}

}  // namespace

// gtk_init_check reports a missing display, where gtk_init would end the process. It must succeed
// before a WebView is built, since build creates widgets.
bool init_webview_toolkit(std::string& error) {
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)";
        return false;
    }
    return true;
}

// Ties the page to native code. on_message gives each page command an id and parks its reply in
// `pending`; the answer comes back through `queue` to deliver_reply, which finds it by that id.
// Events take the same queue to deliver_event. Signal and scheme callbacks hold a raw `this`, so
// the object must stay at one address and outlive the window.
struct WebView::Impl final : detail::Delivery {
    WebViewOptions options;
    GtkWidget* window = nullptr;  // owned by GTK while shown; null once destroyed
    // Borrowed: the window holds the widget once build has added it, and on_destroyed clears both
    // pointers together.
    WebKitWebView* view = nullptr;
    detail::GObj<WebKitWebContext> context;
    detail::GObj<WebKitUserContentManager> content;
    // Serves only to create the reply strings, apart from the page's own script context.
    detail::GObj<JSCContext> reply_context;
    // Shared, because the answer callback of a plugin command keeps a copy: a dialog that closes
    // after this object is gone still has a queue to push to.
    std::shared_ptr<detail::OutQueue> queue = std::make_shared<detail::OutQueue>();
    std::unique_ptr<detail::CommandRunner> runner;
    // Each entry owns one reference to its reply, released in deliver_reply or, if no answer came,
    // in the destructor.
    std::map<std::uint64_t, WebKitScriptMessageReply*> pending;
    std::uint64_t next_id = 1;
    // True only while run is inside gtk_main, so on_destroyed knows whether there is a loop to
    // end.
    bool running = false;
    // A file drop whose text/uri-list has been asked for and not yet received.
    bool drop_waiting = false;
    // The drop position is kept here because the file list arrives later, in on_drag_data.
    double drop_x = 0;
    double drop_y = 0;

    explicit Impl(WebViewOptions o) : options(std::move(o)) {}

    void deliver_event(std::uint64_t seq, const std::string& event,
                       const std::string& payload_json) override {
        // Once the window is destroyed there is no page left, and the event is dropped.
        if (!view) return;
        const std::string script = rules::event_script(seq, event, payload_json);
        webkit_web_view_evaluate_javascript(view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void deliver_reply(std::uint64_t id, const CommandReply& reply, std::uint64_t after) override {
        const auto it = pending.find(id);
        // An id that was answered before is no longer in the map, so a second answer does nothing.
        if (it == pending.end()) return;
        WebKitScriptMessageReply* target = it->second;
        pending.erase(it);
        const std::string text = reply_text(reply, after);
        JSCValue* value = jsc_value_new_string(reply_context.get(), text.c_str());
        webkit_script_message_reply_return_value(target, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(target);
    }

    // Destroying the window runs on_destroyed, which ends the main loop if run started it.
    void deliver_quit() override {
        if (window) gtk_widget_destroy(window);
    }

    // Refusals take the queue as the plugin answers do, so the reply must already be in `pending`
    // when this is called.
    void answer_now(std::uint64_t id, CommandReply reply) {
        queue->push_reply(id, std::move(reply), 0);
    }

    void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
        const std::uint64_t id = next_id++;
        // The extra reference keeps the reply alive after the signal handler returns. It is stored
        // before any check, so that each refusal below can find it.
        pending.emplace(id, webkit_script_message_reply_ref(reply));
        // Only the application's own pages may reach native code.
        if (!view || !starts_with_scheme(webkit_web_view_get_uri(view), kAppScheme)) {
            answer_now(id, CommandReply::failure("commands are only for the application's pages"));
            return;
        }
        json message;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            // Bad JSON gives a discarded value instead of an exception, and a message that is not
            // a string leaves `message` null; both fail the is_object test below.
            message = json::parse(text, nullptr, false);
            g_free(text);
        }
        if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
            answer_now(id, CommandReply::failure("malformed command message"));
            return;
        }
        const std::string cmd = message["cmd"].get<std::string>();
        json args = message.contains("args") ? message["args"] : json::object();
        // A missing or null "args" reaches the command as {}; other types pass unchanged.
        if (args.is_null()) args = json::object();
        if (cmd.rfind("plugin:", 0) == 0) {
            // The callback captures the queue and the id, not `this`, because a dialog may close
            // after this object is gone.
            detail::run_plugin_command(
                GTK_WINDOW(window), cmd, args, options.granted_plugins, options.link_opener,
                [queue = queue, id](CommandReply r) { queue->push_reply(id, std::move(r), 0); });
            return;
        }
        // The replace handler swaps invalid UTF-8 for the replacement character, where dump would
        // otherwise throw inside a signal handler.
        runner->submit(id, cmd, args.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // Navigation stays inside the app scheme; the page's own blob: and data: addresses and
    // answers the web view cannot show are downloads (never a page that replaces the app);
    // admitted links go to the desktop instead.
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        // Must come before the cast below: a response decision is another class than the one that
        // navigation and new-window decisions share. Returning FALSE leaves a displayable answer
        // to WebKit's default.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            return FALSE;
        }
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // Only a navigation of an existing frame may load the app's pages. A new-window request
        // for the same address falls through to the ignore below, and is_openable_link then
        // refuses its scheme.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (starts_with_scheme(uri, kAppScheme) ||
             (uri && std::string_view(uri) == "about:blank"))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (starts_with_scheme(uri, "blob") || starts_with_scheme(uri, "data")) {
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                webkit_policy_decision_download(decision);
            } else {
                // A new window would have nothing to show it in: the address is downloaded.
                webkit_policy_decision_ignore(decision);
                webkit_web_view_download_uri(view, uri);
            }
            return TRUE;
        }
        // From here nothing loads in the view. A web or mail link goes outside only after a user
        // gesture, so a script cannot open the desktop's browser by itself.
        webkit_policy_decision_ignore(decision);
        if (uri && webkit_navigation_action_is_user_gesture(action) && is_openable_link(uri)) {
            if (options.link_opener) {
                options.link_opener(uri);
            } else {
                GError* raw = nullptr;
                gtk_show_uri_on_window(GTK_WINDOW(window), uri, GDK_CURRENT_TIME, &raw);
                // Takes over the error to free it; a failed launch is not reported.
                GErr error(raw);
            }
        }
        return TRUE;
    }

    // Sends {"paths":[...],"position":{"x":...,"y":...}}. File names may hold bytes that are not
    // UTF-8, which the replace handler turns into replacement characters instead of throwing.
    void emit_drop(const std::vector<std::string>& paths, double x, double y) {
        json payload = {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
        queue->push_event(kDragDropEvent,
                          payload.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // The list belongs to the drag context and is not freed, while gdk_atom_name returns a new
    // string that must be.
    static bool offers_uri_list(GdkDragContext* ctx) {
        for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
            char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
            const bool match = g_strcmp0(name, kUriList) == 0;
            g_free(name);
            if (match) return true;
        }
        return false;
    }

    // A drag that offers files is ours from its first motion: WebKit never sees it, so the page
    // gets the files as one native event and no DOM drag events that would never see a drop.
    bool is_file_drag(GdkDragContext* ctx) const {
        return options.file_drop && offers_uri_list(ctx);
    }

    // TRUE claims the drag and keeps WebKit's own handler from running; the copy status tells the
    // source that a drop would be accepted here.
    gboolean on_drag_motion(GdkDragContext* ctx, guint time) {
        if (!is_file_drag(ctx)) return FALSE;
        gdk_drag_status(ctx, GDK_ACTION_COPY, time);
        return TRUE;
    }

    // This signal has no return value to claim it with, so its emission is stopped by name.
    void on_drag_leave(GdkDragContext* ctx) {
        if (is_file_drag(ctx)) g_signal_stop_emission_by_name(view, "drag-leave");
    }

    // First half of a drop: it saves the position and asks for the file list, which arrives in
    // on_drag_data. The flag is set before asking, because on_drag_data ignores data it is not
    // waiting for.
    gboolean on_drop(GdkDragContext* ctx, gint x, gint y, guint time) {
        if (!is_file_drag(ctx)) return FALSE;
        drop_waiting = true;
        drop_x = x;
        drop_y = y;
        gtk_drag_get_data(GTK_WIDGET(view), ctx, gdk_atom_intern_static_string(kUriList), time);
        return TRUE;
    }

    void on_drag_data(GdkDragContext* ctx, GtkSelectionData* data, guint time) {
        // Data nobody here asked for belongs to WebKit's own drags and passes on untouched.
        if (!drop_waiting) return;
        drop_waiting = false;
        g_signal_stop_emission_by_name(view, "drag-data-received");
        const guchar* bytes = gtk_selection_data_get_data(data);
        const gint length = gtk_selection_data_get_length(data);
        const std::vector<std::string> paths =
            bytes && length > 0
                ? rules::paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes),
                                                              static_cast<std::size_t>(length)))
                : std::vector<std::string>{};
        if (!paths.empty()) emit_drop(paths, drop_x, drop_y);
        // Also called when no path was usable, so that the source learns the drag is over. FALSE
        // means the source must not delete its files.
        gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    }

    // Clears the pointers first, so that events and quits delivered later find nothing to act on.
    // gtk_main_quit is only for a loop that run has started.
    void on_destroyed() {
        window = nullptr;
        view = nullptr;
        if (running) gtk_main_quit();
    }

    void build();
};

// Order matters: the context, the content manager and the settings go into the view when it is
// created, and the signals, the queue and the runner must be ready before the page loads, since
// its first command may come at once.
void WebView::Impl::build() {
    if (options.identifier.empty()) {
        context.reset(webkit_web_context_new());
    } else {
        // The identifier names the application's own folder under the user's data and cache
        // directories, so page storage lasts between runs there.
        char* data = g_build_filename(g_get_user_data_dir(), options.identifier.c_str(), nullptr);
        char* cache = g_build_filename(g_get_user_cache_dir(), options.identifier.c_str(), nullptr);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data, "base-cache-directory", cache, nullptr);
        g_free(data);
        g_free(cache);
        context.reset(webkit_web_context_new_with_website_data_manager(manager));
        g_object_unref(manager);
    }
    // The window does not exist yet, so downloads get a function that looks it up when needed and
    // gives null after it is destroyed.
    detail::handle_downloads(context.get(),
                             [this] { return window ? GTK_WINDOW(window) : nullptr; });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
        const std::string name(scheme);
        // Secure, so modules, workers and wasm behave as on an https page; CORS-enabled, so
        // the page may fetch local files from the other scheme.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    // The callback reads the options through `this` at each request, so a request needs the Impl
    // to be alive.
    webkit_web_context_register_uri_scheme(
        context.get(), std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            detail::serve_app_request(request, static_cast<Impl*>(data)->options);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context.get(), std::string(kAssetScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            detail::serve_asset_request(request, static_cast<Impl*>(data)->options.asset_scope);
        },
        this, nullptr);

    content.reset(webkit_user_content_manager_new());
    // Runs at document start, before the page's own scripts, so they find the globals in place;
    // frames inside the page do not get them.
    WebKitUserScript* script = webkit_user_script_new(
        std::string(rules::bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard.
    g_signal_connect(
        content.get(),
        (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) -> gboolean {
            static_cast<Impl*>(data)->on_message(value, reply);
            // TRUE tells WebKit that the reply is taken care of, even if it comes later.
            return TRUE;
        }),
        this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), kMessageHandler, nullptr)) {
        // Thrown before the view and the window exist, as these raw pointers would not be released
        // when the constructor fails.
        throw std::runtime_error("cannot register the page's command channel");
    }
    reply_context.reset(jsc_context_new());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, options.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                options.console_to_stdout);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    // The context and the content manager can only be set at construction, hence g_object_new with
    // properties.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                        "user-content-manager", content.get(), "settings", settings,
                                        nullptr));
    g_object_unref(settings);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType t, gpointer data) -> gboolean {
                         return static_cast<Impl*>(data)->on_decide_policy(d, t);
                     }),
                     this);
    // Handlers connected here run before WebKit's own for these drag signals, which is what lets
    // them claim a file drop.
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint,
                                    GtkSelectionData* d, guint, guint time, gpointer data) {
                         static_cast<Impl*>(data)->on_drag_data(ctx, d, time);
                     }),
                     this);
    g_signal_connect(view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint, guint time,
                                    gpointer data) -> gboolean {
                         return static_cast<Impl*>(data)->on_drag_motion(ctx, time);
                     }),
                     this);
    g_signal_connect(view, "drag-leave",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, guint, gpointer data) {
                         static_cast<Impl*>(data)->on_drag_leave(ctx);
                     }),
                     this);
    g_signal_connect(view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time,
                                    gpointer data) -> gboolean {
                         return static_cast<Impl*>(data)->on_drop(ctx, x, y, time);
                     }),
                     this);
    // Only logs the reason: the window stays open and the page is not loaded again.
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
            std::fprintf(stderr, "moxilyn: the page's web process ended (%s)\n",
                         reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                              : "terminated");
        }),
        nullptr);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
    GList* icons = nullptr;
    for (const std::string& png : options.icons_png) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        // An icon that cannot be loaded is left out; the others are still used.
        if (!loader) continue;
        const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                                png.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
        if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
            // The pixbuf belongs to its loader, so it needs a reference of its own before the
            // loader is dropped.
            icons = g_list_append(icons, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    if (icons) {
        gtk_window_set_icon_list(GTK_WINDOW(window), icons);
        // The window keeps its own references, so the list and those taken above are released
        // here.
        g_list_free_full(icons, g_object_unref);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Impl*>(data)->on_destroyed();
                     }),
                     this);

    // Attached once the window and the view exist, since deliveries act on both.
    queue->attach(this);
    runner = std::make_unique<detail::CommandRunner>(queue, options.handler,
                                                     options.background_commands);
    gtk_widget_show_all(window);
    const std::string start = std::string(kAppOrigin) + "/" + options.start_page;
    // Comes last: with start page "index.html" the request path is "/index.html", which
    // serve_app_request looks up.
    webkit_web_view_load_uri(view, start.c_str());
}

// The Impl lives on the heap, so the `this` given to the callbacks stays valid if the owner of
// impl_ changes.
WebView::WebView(WebViewOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->build();
}

// The queue is detached first, so nothing is delivered to an object being torn down, and the
// runner goes before the window. Destroying the window calls back into on_destroyed, so the Impl
// must still be whole then.
WebView::~WebView() {
    Impl& impl = *impl_;
    impl.queue->attach(nullptr);
    impl.runner.reset();
    if (impl.window) gtk_widget_destroy(impl.window);
    // Commands still waiting are not answered; only the references taken in on_message are given
    // back.
    for (auto& [id, reply] : impl.pending) webkit_script_message_reply_unref(reply);
    impl.pending.clear();
}

// Blocks until the window is destroyed. If that happened before the call, it returns at once,
// since no destroy signal would come to end the loop.
void WebView::run() {
    if (!impl_->window) return;
    impl_->running = true;
    gtk_main();
    impl_->running = false;
}

// Goes through the queue like replies and events; deliver_quit then destroys the window.
void WebView::quit() {
    impl_->queue->push_quit();
}

// `payload_json` must already be JSON text: it is handed on as it is, not quoted as a string
// value.
void WebView::emit(std::string_view event, std::string_view payload_json) {
    impl_->queue->push_event(event, payload_json);
}

}  // namespace moxilyn::webview
