// The viewer's thin web-view layer: one main window with a web view (GTK 3 + WebKitGTK 4.1 behind
// this interface; no toolkit type appears here).
//
// What the page gets (injected at document start into every page of the window):
//
//   window.__MOXILYN_BRIDGE__            the bridge object; it has no listen member on purpose
//     .invoke(cmd, args) -> Promise      a command; resolves with its JSON value, rejects with
//                                        the error text itself (a string, not an Error)
//     .convertFileSrc(path) -> string    "asset://localhost/" + encodeURIComponent(path)
//
//   window.__MOXILYN__                   the global page API
//     .invoke, .convertFileSrc           the same functions as on the bridge
//     .event.listen(name, cb) -> unlisten   cb({event, payload}); unlisten() removes it
//     .dialog.open(options)  -> Promise  invoke("plugin:dialog|open",    {options})
//     .dialog.save(options)  -> Promise  invoke("plugin:dialog|save",    {options})
//     .dialog.message(text, options)     invoke("plugin:dialog|message", {message, ...options})
//     .shell.open(url)       -> Promise  invoke("plugin:shell|open",     {path: url})
//
// Every function is a plain closure (safe to take off its object). Events and command replies
// reach the page in the order native code produced them: a command's reply never overtakes
// the events it emitted before answering.
//
// Commands the layer answers itself ("plugin:" names):
//   plugin:dialog|open    {options: {title, defaultPath, directory, multiple, filters:
//                          [{name, extensions: [...]}]}} -> path, [paths] or null on cancel
//   plugin:dialog|save    {options: {title, defaultPath, filters}} -> path or null on cancel
//   plugin:dialog|message {message, title, kind: "info"|"warning"|"error"} -> null when closed
//   plugin:shell|open     {path: url} -> null; only http, https and mailto links are opened
//   each only when WebViewOptions::granted_plugins lists it; any other "plugin:..." name is
//   refused with "<name> not allowed" (there is no file-system plugin: the page reads and
//   writes files only through the application's own commands).
// Every other name goes to the application's CommandHandler.
//
// Native events sent by the layer: kDragDropEvent, payload {paths: [...], position: {x, y}},
// when files are dropped on the window (the page then sees no DOM drop for them).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moxilyn/events.h"

namespace moxilyn::webview {

// Page files are served from memory under kAppScheme: the start page is
// "moxilyn://localhost/" + start_page, so 'self' in the policy means that origin.
inline constexpr std::string_view kAppScheme = "moxilyn";
inline constexpr std::string_view kAppOrigin = "moxilyn://localhost";
// Local files are streamed by path under kAssetScheme (the policy's "asset:" source admits it).
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kDragDropEvent = "moxilyn://drag-drop";

// One response of the page scheme, as the response hook sees it and may change it.
struct WebResponse {
    int status = 200;
    // In order; names as sent ("Content-Type", "Content-Security-Policy", "Content-Length").
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The answer of one command: a JSON value (ok) or an error text (not ok).
struct CommandReply {
    bool ok = true;
    std::string value;  // JSON text when ok; the error text, handed to the page unchanged, else

    static CommandReply success(std::string json) { return {true, std::move(json)}; }
    static CommandReply failure(std::string text) { return {false, std::move(text)}; }
};

// Runs one page command: name, arguments as JSON object text, and the sink for its events
// (moxilyn/events.h: the layer's sink for this call; events of one call keep their order and
// reach the page before the call's reply). Called on a command thread, never on the toolkit's
// thread (see WebViewOptions). Exceptions that escape become failures with their what() text.
using CommandHandler = std::function<CommandReply(const std::string& name,
                                                  const std::string& args_json, EventSink& events)>;

// Gives the bytes of one embedded page file by key ("/index.html"), or nothing when the
// table has no such key. Called on the toolkit's thread.
using EmbeddedLookup = std::function<std::optional<std::string>(std::string_view key)>;

// Sees every response of the page scheme before the web view does, with the request's full
// URI ("moxilyn://localhost/index.html?v=2"); may change status, headers and body. Called on
// the toolkit's thread; the body's own length frames the response, whatever Content-Length says.
using ResponseHook = std::function<void(std::string_view request_uri, WebResponse& response)>;

struct WebViewOptions {
    std::string title;
    int width = 800;  // inner size in logical pixels
    int height = 600;
    bool resizable = true;
    bool devtools = false;           // the web inspector (context menu "Inspect Element")
    bool file_drop = true;           // dropped files become kDragDropEvent
    bool console_to_stdout = false;  // the page's console messages also go to standard output
    // Names the per-user folders where the web view keeps its data (local storage, caches):
    // the user's data and cache folders joined with it. Empty: named after the program.
    std::string identifier;
    // Key of the first page, without the leading "/".
    std::string start_page = "index.html";
    // Sent as the Content-Security-Policy header of every page-scheme response; empty: none.
    std::string content_security_policy;
    // PNG files, one per size, for the window's icon list; ones that do not decode are skipped.
    std::vector<std::string> icons_png;

    EmbeddedLookup lookup;
    ResponseHook response_hook;  // may be empty
    CommandHandler handler;      // may be empty: every command then fails
    // Commands that run on a thread of their own per call (the long conversions), so that
    // progress events and further commands (a cancel) flow while they run. All others run one
    // at a time, in the order the page sent them, on one command thread.
    std::vector<std::string> background_commands;
    // The window's grant: the "plugin:" commands the page may call. Every other "plugin:" name
    // is refused with "<name> not allowed", and so is a granted name the layer does not have.
    std::vector<std::string> granted_plugins;
    // Glob patterns of the local paths the asset scheme serves (rules as in_asset_scope: "**"
    // is every path); a path outside them is answered 403. Empty: the scheme serves nothing.
    std::vector<std::string> asset_scope;
    // Opens a link the filter admitted; empty: the desktop's default handler. Tests replace it.
    std::function<void(const std::string& url)> link_opener;
};

// Connects the toolkit to the display. Call once on the main thread before making a WebView.
// Returns false with a reason in `error` when there is no usable display.
bool init_webview_toolkit(std::string& error);

// The main window and its web view. Make, run and destroy it on the thread that called
// init_webview_toolkit.
class WebView {
public:
    // Builds and shows the window and starts loading the start page.
    // Throws std::runtime_error when the window or web view cannot be made.
    explicit WebView(WebViewOptions options);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Runs the toolkit's main loop until the window is closed or quit() is called.
    void run();
    // Ends run() soon after; safe from any thread.
    void quit();
    // Sends an event to the page, its payload as JSON text; safe from any thread (events of
    // one thread keep their order).
    void emit(std::string_view event, std::string_view payload_json);

    // Background commands still running at destruction keep running on their own threads
    // with a handler copy; what they emit then is dropped.
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when the asset scope admits the local path: a pattern matches it after its "." and ".."
// parts are resolved by name. In a pattern "**" matches any bytes, "/" included, "*" any bytes
// but "/", "?" one byte but "/", every other byte itself. An empty scope admits nothing.
bool in_asset_scope(std::string_view path, const std::vector<std::string>& scope);

// True when the layer opens this link: an http or https URL with a host, or a mailto URL with
// an address (schemes without regard to ASCII case). Everything else is refused.
bool is_openable_link(std::string_view url);

}  // namespace moxilyn::webview
