#include "moxilyn/viewer.h"

#include <cstdlib>
#include <exception>

#include "moxilyn/config_thread.h"

namespace moxilyn::app {

int start_viewer(const std::vector<std::string>& args, const ViewerStages& stages, std::FILE* err) {
    const StartupPlan plan = plan_startup(args, stages.startup);
    if (plan.exit_code) {
        std::fputs(plan.message.c_str(), err);
        return *plan.exit_code;
    }
    // Set before any thread starts; children started later (conversions) inherit it.
    if (plan.open_path) ::setenv("MOXV_OPEN", plan.open_path->c_str(), 1);

    ConfigBuild built = build_context_on_thread(stages.build_context);
    if (!built.context) {
        std::fprintf(err, "%s\n", built.error.c_str());
        return 101;
    }
    AppContext& context = *built.context;
    // The setup hook builds the main window itself; the shell must not open it on its own.
    for (auto& w : context.windows) {
        if (w.label == kMainWindowLabel) w.create_at_start = false;
    }
    return stages.run_shell(context, err);
}

}  // namespace moxilyn::app
