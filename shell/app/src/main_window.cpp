/*
 * Turns the application context into a web view window and the outcome into a process exit code.
 * The stages given to start_viewer build the context from the embedded page files, then start the
 * toolkit, create the window and run it. The window's options tie it to the rest of the program:
 * files come from the embedded table and commands go to handle_command.
 */
#include <cstdlib>
#include <exception>

#include "moxilyn/commands.h"
#include "moxilyn/start_page.h"
#include "moxilyn/viewer.h"

namespace moxilyn::app {

using webview::CommandReply;
using webview::WebView;

namespace {

int run_gtk_shell(AppContext& context, std::FILE* err) {
    std::string error;
    if (!webview::init_webview_toolkit(error)) {
        std::fprintf(err, "the application cannot run: %s\n", error.c_str());
        return 101;
    }
    std::unique_ptr<WebView> window;
    try {
        window = setup_main_window(context);
    } catch (const std::exception& e) {
        std::fprintf(err, "the main window could not be set up: %s\n", e.what());
        return 101;
    }
    window->run();
    return 0;
}

}  // namespace

CommandReply invoke_handler(const std::string& name, const std::string& args_json,
                            EventSink& events) {
    CommandResult r = handle_command(name, args_json, events);
    if (r.status == CommandStatus::ok) return CommandReply::success(std::move(r.text));
    return CommandReply::failure(std::move(r.text));
}

webview::WebViewOptions main_window_options(const AppContext& context) {
    const WindowSettings* main = find_main_window(context);
    // When this runs under run_gtk_shell, the throw ends as a printed message and code 101.
    if (main == nullptr) throw std::runtime_error("main window configuration missing");
    const WindowSettings settings = *main;

    webview::WebViewOptions o;
    o.title = settings.title;
    o.width = static_cast<int>(settings.width);
    o.height = static_cast<int>(settings.height);
    o.resizable = settings.resizable;
    o.devtools = settings.devtools;
    o.file_drop = settings.file_drop;
    o.start_page = settings.page;
    o.identifier = context.app.identifier;
    o.content_security_policy = context.security.content_security_policy;
    o.granted_plugins = granted_commands(context, settings.label);
    if (context.security.asset_protocol) o.asset_scope = context.security.asset_scope;
    for (std::string_view png : app_icon_pngs()) o.icons_png.emplace_back(png);
    // Copies the span, not the bytes behind it: the lookup does not depend on the context object,
    // but the table must outlive the window.
    const auto files = context.files;
    o.lookup = [files](std::string_view key) { return embedded_bytes(files, key); };
    o.response_hook = patch_index_response;
    o.handler = invoke_handler;
    // A command goes to the background only if it is in this list and is_long_running agrees, so a
    // new slow command has to be added in both places.
    for (const char* name : {"convert_skp", "convert_ifc", "crush_glb"}) {
        if (is_long_running(name)) o.background_commands.emplace_back(name);
    }
    return o;
}

std::unique_ptr<WebView> setup_main_window(const AppContext& context) {
    return std::make_unique<WebView>(main_window_options(context));
}

ViewerStages default_viewer_stages() {
    ViewerStages s;
    s.build_context = [] { return build_app_context(embedded_page_files()); };
    s.run_shell = run_gtk_shell;
    return s;
}

[[noreturn]] void run_viewer(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Stays 101 when start_viewer throws, the same code a failed window setup gives.
    int code = 101;
    try {
        code = start_viewer(args, default_viewer_stages(), stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "moxilyn: %s\n", e.what());
    }
    std::fflush(stderr);
    // Ends the process without running destructors of locals such as args.
    std::exit(code);
}

}  // namespace moxilyn::app
