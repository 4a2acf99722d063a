// The web-view layer end to end under a real display (run through xvfb-run): a test page served
// from memory loads a module, a module worker and a wasm file under the policy, streams a local
// file through the asset scheme, draws with WebGL, invokes commands, receives ordered events,
// is refused what it may not do, and sends its findings back with a last command.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "moxilyn/webview.h"
#include "xdnd_source.h"

namespace moxilyn::webview {
namespace {

using nlohmann::json;

// 3145735 bytes, an odd number, so no even-sized read buffer divides the file exactly and the last
// piece is a short one.
constexpr int kStreamSize = 3 * 1024 * 1024 + 7;
// The page script writes this count as a literal 300 in its first progress call, so both must
// change together.
constexpr int kProgressEvents = 300;
constexpr guint kTimeoutSeconds = 45;

// Gives 3, 10, 17 and so on, wrapping at 256: i = 37 gives 262 & 255 = 6. The page script repeats
// the formula in expect(), so any byte can be checked from its offset alone, and the two must stay
// equal.
unsigned char pattern_byte(std::size_t i) {
    return static_cast<unsigned char>((i * 7 + 3) & 255);
}

const char* kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http://asset.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost blob: data:";

// (module (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add))
const unsigned char kAddWasm[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01,
                                  0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f, 0x03, 0x02, 0x01, 0x00, 0x07,
                                  0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00, 0x0a, 0x09, 0x01,
                                  0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b};

// The text starts right after the raw string's opening parenthesis, because the fallback step
// tests that the body begins with the doctype. The HOOK comment marks where the response hook puts
// its script.
const char* kIndexHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>page test</title><!--HOOK--></head>
<body><canvas id="gl" width="8" height="8"></canvas>
<script type="module" src="./main.js"></script>
</body></html>
)HTML";

// Imported by both the page and the worker, so one file shows that module loading works in each.
const char* kModule = "export const triple = (x) => 3 * x;\n";

// The import statement makes this a module script, so the page has to start it with type 'module'.
const char* kWorker = R"JS(import {triple} from './mod.js';
self.onmessage = (e) => self.postMessage(triple(e.data));
)JS";

// Each check records a value; the native side compares them. A failing step records its error
// text instead of stopping the others.
const char* kMain = R"JS(import {triple} from './mod.js';
const M = window.__MOXILYN__;
const B = window.__MOXILYN_BRIDGE__;
const r = {};
const step = async (name, fn) => {
  try { r[name] = await fn(); } catch (e) { r[name] = 'threw: ' + String(e && e.message || e); }
};
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
const rejection = (p) => p.then((v) => ({resolved: v}), (e) => ({rejected: e, type: typeof e}));

await step('globals', () => ({
  bridgeListen: typeof B.listen, bridgeInvoke: typeof B.invoke, apiListen: typeof M.event.listen,
  dialog: [typeof M.dialog.open, typeof M.dialog.save, typeof M.dialog.message],
  shellOpen: typeof M.shell.open, same: B.invoke === M.invoke,
  secure: window.isSecureContext, origin: location.origin, hooked: window.hooked === true}));
await step('navigationStays', async () => {
  const before = location.href;
  location.href = 'https://example.com/away';
  await new Promise((res) => setTimeout(res, 150));
  return location.href === before;
});
await step('storage', () => { localStorage.setItem('recent', 'a.glb'); return localStorage.getItem('recent'); });
await step('module', () => triple(14));
await step('eval', () => eval('6 * 7') + new Function('return 1')());
await step('worker', () => new Promise((resolve, reject) => {
  const w = new Worker('./worker.js', {type: 'module'});
  w.onmessage = (e) => { resolve(e.data); w.terminate(); };
  w.onerror = (e) => reject(e.message || 'worker error');
  w.postMessage(5);
}));
await step('wasm', async () => {
  const {instance} = await WebAssembly.instantiateStreaming(fetch('./add.wasm'));
  return instance.exports.add(40, 2);
});
await step('fallback', async () => {
  const res = await fetch('./no/such/page');
  return {status: res.status, type: res.headers.get('content-type'),
          policy: res.headers.get('content-security-policy') !== null,
          start: (await res.text()).startsWith('<!doctype html>')};
});
await step('cspBlocksOtherOrigins', async () => {
  let fetched = true;
  try { await fetch('http://127.0.0.1:9/blocked'); } catch (e) { fetched = false; }
  await new Promise((res) => setTimeout(res, 50));
  return {fetched, violated: violations.includes('connect-src')};
});
await step('webgl', () => {
  const gl = document.getElementById('gl').getContext('webgl2') ||
      document.getElementById('gl').getContext('webgl');
  if (!gl) return 'no context';
  gl.clearColor(0, 1, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const px = new Uint8Array(4);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  return Array.from(px);
});

const path = await M.invoke('stream_path', {});
const expect = (i) => (i * 7 + 3) & 255;
await step('stream', async () => {
  const res = await fetch(M.convertFileSrc(path));
  const reader = res.body.getReader();
  let total = 0, chunks = 0, bad = -1;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    for (let i = 0; i < value.length && bad < 0; i++) if (value[i] !== expect(total + i)) bad = total + i;
    total += value.length;
    chunks++;
  }
  return {status: res.status, length: res.headers.get('content-length'), total, chunks: chunks > 1,
          bad, type: res.headers.get('content-type'), ranges: res.headers.get('accept-ranges')};
});
await step('range', async () => {
  const res = await fetch(M.convertFileSrc(path), {headers: {Range: 'bytes=1000-1999'}});
  const bytes = new Uint8Array(await res.arrayBuffer());
  let bad = -1;
  for (let i = 0; i < bytes.length && bad < 0; i++) if (bytes[i] !== expect(1000 + i)) bad = i;
  return {status: res.status, range: res.headers.get('content-range'), length: bytes.length, bad};
});
await step('missingFile', async () => (await fetch(M.convertFileSrc(path + '.missing'))).status);
await step('outsideScope', async () => [
  (await fetch(M.convertFileSrc('/etc/hostname'))).status,
  (await fetch(M.convertFileSrc(path.replace(/[^/]*$/, '') + '../../../../etc/hostname'))).status]);

await step('progress', async () => {
  const seen = [];
  const unlisten = M.event.listen('test://progress', (e) => seen.push(e.payload.i));
  const other = [];
  const unlistenOther = M.event.listen('test://other', (e) => other.push(e.event));
  const answer = await M.invoke('progress', {n: 300});
  const atReply = seen.length;
  unlisten();
  await M.invoke('progress', {n: 3});
  unlistenOther();
  let ordered = true;
  for (let i = 0; i < seen.length; i++) if (seen[i] !== i) ordered = false;
  return {answer, atReply, after: seen.length, ordered, other: other.length};
});
await step('serialOrder', async () => {
  const calls = [];
  for (let i = 0; i < 20; i++) calls.push(M.invoke('echo', {i}));
  return (await Promise.all(calls)).map((v) => v.i);
});
await step('failure', () => rejection(M.invoke('fail', {})));
await step('throws', () => rejection(M.invoke('throw', {})));
await step('fsRefused', () => rejection(M.invoke('plugin:fs|mkdir', {path: '/tmp/x'})));
await step('executeRefused', () => rejection(M.invoke('plugin:shell|execute', {})));
await step('fileLinkRefused', () => rejection(M.shell.open('file:///etc/passwd')));
await step('linkOpened', () => rejection(M.shell.open('https://example.com/community')));
await step('emitOrder', async () => {
  const got = [];
  const off = M.event.listen('test://native', (e) => got.push(e.payload));
  await M.invoke('ask_native_emit', {});
  await new Promise((res) => setTimeout(res, 200));
  off();
  return got;
});
await step('openDialog', () => M.dialog.open({title: 'Pick', filters: [{name: 'Models', extensions: ['glb']}]}));
await step('saveDialogCancelled', () => M.dialog.save({defaultPath: 'out.glb'}));
await step('message', () => rejection(M.dialog.message('Hello', {title: 'T', kind: 'warning'})));
const domDrags = [];
for (const type of ['dragenter', 'dragover', 'drop']) document.addEventListener(type, () => domDrags.push(type));
await step('drop', () => new Promise((resolve) => {
  const timer = setTimeout(() => { off(); resolve('no drop event'); }, 8000);
  const off = M.event.listen('moxilyn://drag-drop', (e) => {
    clearTimeout(timer);
    off();
    resolve(e.payload);
  });
  M.invoke('start_drop', {}).catch((e) => { clearTimeout(timer); off(); resolve('start_drop: ' + e); });
}));
r.domDrags = domDrags;
await M.invoke('report', r);
)JS";

// State shared by the test body, the main-loop timers and the command handler. The handler runs on
// other threads, so what it exchanges with the main thread while the page runs needs the mutex,
// the atomic or a join.
struct PageRun {
    std::string stream_path;
    std::mutex mutex;
    json report;
    std::vector<std::string> hook_uris;
    std::vector<std::string> opened_links;
    std::vector<std::string> dialog_titles;
    // A dialog may need two answers while it loads a folder; it is counted once.
    GtkWindow* last_dialog = nullptr;
    // Kept beside the pointer because a later dialog can be allocated at the address of a closed
    // one; a different title then still counts as a new dialog.
    std::string last_title;
    bool timed_out = false;
    // The main window as the toolkit shows it.
    bool window_seen = false;
    int window_width = 0;
    int window_height = 0;
    int window_icons = 0;
    bool window_resizable = false;
    // Zero means the main window has not been inspected yet. It also publishes the position and
    // size fields: they are written before it and read after it.
    std::atomic<unsigned long> window_xid{0};
    int window_x = 0;
    int window_y = 0;
    // Has to be joined before this struct goes away, since destroying a joinable std::thread ends
    // the process.
    std::thread dropper;
    // Preset so that the final check also fails, with a readable reason, when start_drop did not
    // get as far as its thread.
    std::string drop_error = "no drop was started";
};

std::string png_of_size(int size) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize length = 0;
    // The first null is the error pointer, the second ends the variable list of save options.
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
    // PNG data contains zero bytes, so the string is built from the length and not as a C string.
    std::string png(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

void inspect_main_window(PageRun* run, GtkWindow* w) {
    // The timer meets the main window on every tick; the first sighting is kept and later ones
    // return here.
    if (run->window_seen) return;
    run->window_seen = true;
    gtk_window_get_size(w, &run->window_width, &run->window_height);
    GList* icons = gtk_window_get_icon_list(w);
    run->window_icons = static_cast<int>(g_list_length(icons));
    // GTK hands over the list but not the icons in it, so the list alone is freed.
    g_list_free(icons);
    run->window_resizable = gtk_window_get_resizable(w);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
    // Yields the origin in root-window coordinates, which start_drop adds to half the size to aim
    // at the middle.
    gdk_window_get_origin(gdk_window, &run->window_x, &run->window_y);
    // Stored last on purpose: a command thread that reads a non-zero id here also sees the size
    // and origin written above.
    run->window_xid = test::x11_window_id(gdk_window);
}

// The process id in the folder name keeps parallel runs apart. The space and the ü in the file
// name make the path depend on correct URL encoding and decoding between page and asset scheme.
std::string write_stream_file() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("moxilyn-page-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "big model ü.glb";
    std::string bytes(kStreamSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(pattern_byte(i));
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

// Answers the dialogs the page opens: the first open dialog picks the stream file, save
// dialogs are cancelled, message boxes are closed.
gboolean answer_dialogs(gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next) {
        GtkWindow* w = GTK_WINDOW(it->data);
        // GTK's list of toplevels includes hidden windows, which need no answer.
        if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
        // Must match options.title; the title is what tells the main window from the dialogs.
        if (g_strcmp0(gtk_window_get_title(w), "Page test 1.0") == 0) {
            inspect_main_window(run, w);
            continue;
        }
        const auto note = [run, w] {
            const char* raw = gtk_window_get_title(w);
            const std::string title = raw ? raw : "";
            // Repeated ticks on a dialog that is still open stop here, so its title enters the
            // list once.
            if (w == run->last_dialog && title == run->last_title) return;
            run->last_dialog = w;
            run->last_title = title;
            run->dialog_titles.push_back(title);
        };
        if (GTK_IS_FILE_CHOOSER_DIALOG(w)) {
            // Recorded before the response, because the response handlers run inside that call and
            // may destroy the dialog.
            note();
            const bool save =
                gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w)) == GTK_FILE_CHOOSER_ACTION_SAVE;
            if (save) {
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            } else {
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(w), run->stream_path.c_str());
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            }
            // Answering may destroy windows that the list still points to without holding a
            // reference, so the walk ends here and the next tick looks again.
            break;
        }
        if (GTK_IS_MESSAGE_DIALOG(w)) {
            note();
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            break;
        }
    }
    g_list_free(tops);
    // Keeps the timer going, since the dialogs open one after another and an answer may have to be
    // repeated.
    return G_SOURCE_CONTINUE;
}

TEST(WebViewPage, PageLoadsItsPartsStreamsFilesAndTalksToNativeCodeInOrder) {
    // Dialogs in-process, settings in memory, web data in a scratch folder: the test touches
    // nothing of the user's.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("moxilyn-page-data-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "data");
    std::filesystem::create_directories(scratch / "cache");
    // The environment is set before the toolkit starts, because GTK and GLib read such values
    // early and keep them; TRUE replaces what the user's session had set.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("XDG_DATA_HOME", (scratch / "data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), TRUE);
    std::string error;
    ASSERT_TRUE(init_webview_toolkit(error)) << error;

    // run, files and view_ptr are declared before the view because its callbacks capture them by
    // reference; locals are destroyed in reverse order, so the view goes first.
    PageRun run;
    run.stream_path = write_stream_file();
    // Keys are paths with a leading slash. The wasm entry passes its size explicitly, because its
    // first byte is zero and a C-string constructor would stop there.
    std::map<std::string, std::string> files = {
        {"/index.html", kIndexHtml},
        {"/main.js", kMain},
        {"/mod.js", kModule},
        {"/worker.js", kWorker},
        {"/add.wasm", std::string(reinterpret_cast<const char*>(kAddWasm), sizeof kAddWasm)},
    };

    // The handler needs the view, yet the view is built from the options that hold the handler.
    // Capturing this pointer by reference lets it be filled in after construction, before run()
    // starts.
    WebView* view_ptr = nullptr;
    WebViewOptions options;
    options.title = "Page test 1.0";
    options.width = 640;
    options.height = 480;
    options.console_to_stdout = true;
    options.identifier = "org.example.moxilyn-page-test";
    // Two sizes and one file that is no PNG, which is skipped.
    options.icons_png = {png_of_size(16), "not a png", png_of_size(32)};
    options.content_security_policy = kPolicy;
    options.lookup = [&files](std::string_view key) -> std::optional<std::string> {
        const auto it = files.find(std::string(key));
        // An empty result reports an unknown key; the fallback step expects the page to receive
        // the start page with status 200 in that case.
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // Notes each URI it is called with and rewrites a body that holds the marker, which among the
    // served files is index.html. The inserted classic script runs during parsing, ahead of the
    // deferred module, so window.hooked is set when the globals step reads it.
    options.response_hook = [&run](std::string_view uri, WebResponse& response) {
        run.hook_uris.emplace_back(uri);
        const std::string marker = "<!--HOOK-->";
        if (auto at = response.body.find(marker); at != std::string::npos) {
            response.body.replace(at, marker.size(), "<script>window.hooked = true;</script>");
        }
    };
    // Recording the link instead of opening it keeps the test from starting a browser and lets the
    // end of the test check which links got this far.
    options.link_opener = [&run](const std::string& url) { run.opened_links.push_back(url); };
    // The page also calls plugin:fs|mkdir and plugin:shell|execute, left out here so that their
    // refusal can be checked.
    options.granted_plugins = {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                               "plugin:shell|open"};
    // The page reads local files only in the stream file's folder.
    options.asset_scope = {std::filesystem::path(run.stream_path).parent_path().string() + "/**"};
    options.background_commands = {"progress"};
    // One function serves every command. It answers with JSON text, so strings go through
    // json().dump() for quoting, while failure() takes plain text. Captures are references, so
    // they must outlive the view.
    options.handler = [&run, &view_ptr](const std::string& name, const std::string& args_text,
                                        EventSink& events) -> CommandReply {
        const json args = json::parse(args_text);
        if (name == "stream_path") return CommandReply::success(json(run.stream_path).dump());
        if (name == "echo") return CommandReply::success(args.dump());
        // The quotes and the ü show whether error text is escaped properly on its way into the
        // page.
        if (name == "fail") return CommandReply::failure("boom: \"quoted\" ü");
        if (name == "throw") throw std::runtime_error("thrown text");
        if (name == "progress") {
            const int n = args.at("n").get<int>();
            // The page compares each payload's i with its arrival position, so a lost, doubled or
            // swapped event shows up.
            for (int i = 0; i < n; ++i) events.emit("test://progress", json{{"i", i}});
            // Sent once per call, so the page's two progress calls add up to the expected count of
            // 2.
            events.emit("test://other", nullptr);
            return CommandReply::success(json{{"count", n}}.dump());
        }
        if (name == "ask_native_emit") {
            // WebView::emit from a thread that is neither the main one nor a command's.
            std::thread([view_ptr] {
                // The numbers are sent as JSON text and reach the page as numbers. The thread is
                // joined before the command answers, so the five emit calls have returned by then;
                // the page still listens 200 ms longer.
                for (int i = 0; i < 5; ++i) view_ptr->emit("test://native", std::to_string(i));
            }).join();
            return CommandReply::success("null");
        }
        if (name == "start_drop") {
            // A file manager's drop in the middle of the window, from another X client.
            const unsigned long xid = run.window_xid;
            if (xid == 0) return CommandReply::failure("the window was not seen yet");
            const int x = run.window_x + run.window_width / 2;
            const int y = run.window_y + run.window_height / 2;
            // A thread of its own lets the command answer while the drop is still in progress. It
            // is assigned once: assigning over a joinable thread would end the process. The locals
            // are copied because this scope ends first.
            run.dropper = std::thread([&run, xid, x, y] {
                run.drop_error = test::xdnd_drop(
                    xid, x, y, "file:///tmp/drop%20one.glb\r\nfile:///tmp/two.skp\r\n", 10000);
            });
            return CommandReply::success("null");
        }
        if (name == "report") {
            {
                // The inner block releases the lock before quit() is asked for, so the report is
                // stored before the main loop can be told to end.
                std::lock_guard lock(run.mutex);
                run.report = args;
            }
            view_ptr->quit();
            return CommandReply::success("null");
        }
        return CommandReply::failure("unknown command " + name);
    };

    // The options are moved from here on, so settings have to be made above this line.
    WebView view(std::move(options));
    view_ptr = &view;
    // Runs on the main loop, as GTK calls must, and starts ticking once view.run() drives that
    // loop.
    const guint dialogs = g_timeout_add(100, answer_dialogs, &run);
    const guint timeout = g_timeout_add_seconds(
        kTimeoutSeconds,
        [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<PageRun*, WebView*>*>(data);
            // Set before quitting, because the code after run() uses it to tell a timeout from a
            // finished page.
            pair->first->timed_out = true;
            pair->second->quit();
            return G_SOURCE_REMOVE;
        },
        new std::pair<PageRun*, WebView*>(&run, &view));
    view.run();
    // The join comes before drop_error is read, as the dropper thread writes it, and before run is
    // destroyed.
    if (run.dropper.joinable()) run.dropper.join();
    g_source_remove(dialogs);
    // A timeout that fired has already removed itself, so its id is gone.
    if (!run.timed_out) g_source_remove(timeout);
    std::filesystem::remove_all(std::filesystem::path(run.stream_path).parent_path());
    // Checked while the scratch folder still exists; a folder in either the data or the cache
    // place will do.
    const bool data_folder =
        std::filesystem::exists(scratch / "data" / "org.example.moxilyn-page-test") ||
        std::filesystem::exists(scratch / "cache" / "org.example.moxilyn-page-test");
    std::filesystem::remove_all(scratch);

    // ASSERT leaves the function at once, so the join and the removal of the folders are done
    // before it.
    ASSERT_FALSE(run.timed_out) << "the page did not report within " << kTimeoutSeconds << " s";
    const json& r = run.report;
    // Printed ahead of the checks: a step that threw has its error text stored under its name,
    // which explains a failure below.
    std::fprintf(stderr, "page report: %s\n", r.dump(2).c_str());

    // The bridge object offers invoke but not listen; listening goes through the event API.
    EXPECT_EQ(r["globals"]["bridgeListen"], "undefined");
    EXPECT_EQ(r["globals"]["bridgeInvoke"], "function");
    EXPECT_EQ(r["globals"]["apiListen"], "function");
    EXPECT_EQ(r["globals"]["dialog"], json({"function", "function", "function"}));
    EXPECT_EQ(r["globals"]["shellOpen"], "function");
    EXPECT_EQ(r["globals"]["same"], true);
    EXPECT_EQ(r["globals"]["secure"], true);
    EXPECT_EQ(r["globals"]["hooked"], true);
    ASSERT_FALSE(run.hook_uris.empty());
    EXPECT_EQ(run.hook_uris.front(), "moxilyn://localhost/index.html");

    EXPECT_TRUE(run.window_seen);
    EXPECT_EQ(run.window_width, 640);
    EXPECT_EQ(run.window_height, 480);
    // Three icons were given and the one that is not a PNG is dropped, which leaves two.
    EXPECT_EQ(run.window_icons, 2);
    EXPECT_TRUE(run.window_resizable);
    // The page pointed itself at another site, waited 150 ms and still had its old address.
    EXPECT_EQ(r["navigationStays"], true);
    EXPECT_EQ(r["storage"], "a.glb");
    EXPECT_TRUE(data_folder) << "no web data folder named after the identifier";

    EXPECT_EQ(r["module"], 42);
    // 6 * 7 from eval plus 1 from the constructed function, so both ways of running text as code
    // are covered.
    EXPECT_EQ(r["eval"], 43);
    EXPECT_EQ(r["worker"], 15);
    EXPECT_EQ(r["wasm"], 42);
    EXPECT_EQ(r["fallback"], json({{"status", 200},
                                   {"type", "text/html; charset=utf-8"},
                                   {"policy", true},
                                   {"start", true}}));
    // A fetch to that port could fail simply because nothing listens there; the recorded
    // connect-src violation shows that the policy stopped it.
    EXPECT_EQ(r["cspBlocksOtherOrigins"], json({{"fetched", false}, {"violated", true}}));
    // The canvas was cleared to (0, 1, 0, 1), which reads back as full green with full alpha.
    // Without a context the step records "no context" and this check fails.
    EXPECT_EQ(r["webgl"], json({0, 255, 0, 255}));

    EXPECT_EQ(r["stream"]["status"], 200);
    // Header values are strings in the page, so the expected length is turned into text.
    EXPECT_EQ(r["stream"]["length"], std::to_string(kStreamSize));
    EXPECT_EQ(r["stream"]["total"], kStreamSize);
    // True when the body arrived in more than one read, so a file handed over in a single piece
    // fails here.
    EXPECT_EQ(r["stream"]["chunks"], true);
    EXPECT_EQ(r["stream"]["bad"], -1);
    EXPECT_EQ(r["stream"]["type"], "model/gltf-binary");
    EXPECT_EQ(r["stream"]["ranges"], "bytes");
    // Both ends of a byte range are included, so 1000-1999 is 1000 bytes. The first one is byte
    // 1000 of the file: 7003 & 255 = 91.
    EXPECT_EQ(r["range"], json({{"status", 206},
                                {"range", "bytes 1000-1999/" + std::to_string(kStreamSize)},
                                {"length", 1000},
                                {"bad", -1}}));
    EXPECT_EQ(r["missingFile"], 404);
    // The second path begins with the permitted folder and then climbs out through "..", so a
    // plain prefix comparison would let it pass. The status is 403 and not the 404 of a missing
    // file.
    EXPECT_EQ(r["outsideScope"], json({403, 403}));

    // atReply equals the full count because the events arrive before the reply resolves. after
    // stays at 300 because the listener was removed before the second call sent three more.
    EXPECT_EQ(r["progress"], json({{"answer", {{"count", kProgressEvents}}},
                                   {"atReply", kProgressEvents},
                                   {"after", kProgressEvents},
                                   {"ordered", true},
                                   {"other", 2}}));
    // The 20 calls are sent without waiting between them. Promise.all returns results by call
    // position, so this shows that each reply reached the call it belongs to.
    json serial = json::array();
    for (int i = 0; i < 20; ++i) serial.push_back(i);
    EXPECT_EQ(r["serialOrder"], serial);
    // A failed command rejects with the plain text, not with an Error object, hence the type
    // "string".
    EXPECT_EQ(r["failure"], json({{"rejected", "boom: \"quoted\" ü"}, {"type", "string"}}));
    EXPECT_EQ(r["throws"], json({{"rejected", "thrown text"}, {"type", "string"}}));
    EXPECT_EQ(r["fsRefused"],
              json({{"rejected", "plugin:fs|mkdir not allowed"}, {"type", "string"}}));
    EXPECT_EQ(r["executeRefused"],
              json({{"rejected", "plugin:shell|execute not allowed"}, {"type", "string"}}));
    EXPECT_EQ(r["fileLinkRefused"],
              json({{"rejected", "not allowed to open file:///etc/passwd"}, {"type", "string"}}));
    EXPECT_EQ(r["linkOpened"], json({{"resolved", nullptr}}));
    EXPECT_EQ(run.opened_links, std::vector<std::string>{"https://example.com/community"});
    EXPECT_EQ(r["emitOrder"], json({0, 1, 2, 3, 4}));

    EXPECT_EQ(run.drop_error, "");
    EXPECT_EQ(r["drop"]["paths"], json({"/tmp/drop one.glb", "/tmp/two.skp"}));
    // Half of 640 by 480: the drop was aimed in root coordinates, but the page gets a position
    // relative to the window.
    EXPECT_EQ(r["drop"]["position"], json({{"x", 320}, {"y", 240}}));
    // The drop reaches the page as the native event alone, with no dragenter, dragover or drop in
    // the document.
    EXPECT_EQ(r["domDrags"], json::array());

    EXPECT_EQ(r["openDialog"], run.stream_path);
    EXPECT_EQ(r["saveDialogCancelled"], nullptr);
    EXPECT_EQ(r["message"], json({{"resolved", nullptr}}));
    // In the order the page opened them, one entry each. The page gave the save dialog no title,
    // so "Save" is the default.
    EXPECT_EQ(run.dialog_titles, (std::vector<std::string>{"Pick", "Save", "T"}));
}

}  // namespace
}  // namespace moxilyn::webview
