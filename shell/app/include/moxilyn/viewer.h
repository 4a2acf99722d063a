// moxilyn's start: the command line, the model to open, the configuration thread, then the
// main window and its event loop.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moxilyn/app_config.h"
#include "moxilyn/startup.h"
#include "moxilyn/webview.h"

namespace moxilyn::app {

// The window icons, one PNG per size (16, 24, 32, 48, 64, 128 and 256 pixels), generated at
// build time.
std::span<const std::string_view> app_icon_pngs();

// The command layer as the web view calls it: one page command with its JSON arguments, its
// events sent through `events`. Never throws.
webview::CommandReply invoke_handler(const std::string& name, const std::string& args_json,
                                     EventSink& events);

// The main window's web-view options, from the context's first window labelled "main": its
// settings, the identifier, the policy, the grant of that window as the plugin commands the
// page may call, the asset scope (none with the asset protocol off), patch_index_response as
// the response hook, the command layer, the embedded files and the program's icons. Throws
// std::runtime_error("main window configuration missing") without such a window. Touches no
// toolkit.
webview::WebViewOptions main_window_options(const AppContext& context);

// The setup hook: builds the main window from main_window_options. Throws as that does, or
// the web-view layer's error when the window cannot be built.
std::unique_ptr<webview::WebView> setup_main_window(const AppContext& context);

// The stages of the start that tests replace.
struct ViewerStages {
    StartupEnv startup = default_startup_env();
    std::function<AppContext()> build_context;  // default: build_app_context(embedded_page_files())
    // Runs the shell with the context until the main window closes; answers the exit code and
    // writes the fatal line to `err` itself. Default: the toolkit, setup_main_window, the loop.
    std::function<int(AppContext&, std::FILE* err)> run_shell;
};

ViewerStages default_viewer_stages();

// The whole start with these stages; answers the exit code (0, 1 or 101) after writing any
// message to `err`. Sets MOXV_OPEN in this process's environment when a model is given.
int start_viewer(const std::vector<std::string>& args, const ViewerStages& stages, std::FILE* err);

// The program's entry: start_viewer with the real stages and the process's arguments (without
// the program name), then ends the process with its exit code.
[[noreturn]] void run_viewer(int argc, char** argv);

}  // namespace moxilyn::app
