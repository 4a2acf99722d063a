/*
 * Builds the application context, directly or through build_context_on_thread, and compares it
 * with literal expected values, so a change to the window, the policy, the records or the grant
 * must be repeated here. The thread tests cover a context that is returned, an error from the
 * builder and a thread that could not start.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "moxilyn/app_config.h"
#include "moxilyn/config_thread.h"

using moxilyn::app::AppContext;
using moxilyn::app::build_app_context;

TEST(AppConfig, ThePolicyIsExactlyTheFiveDirectivesInOrder) {
    const AppContext c = build_app_context({});
    // One string comparison, so directive order, spacing and separators count too.
    EXPECT_EQ(c.security.content_security_policy,
              "default-src 'self'; "
              "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' 'unsafe-eval'; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: asset:; "
              "connect-src 'self' ipc: asset: blob: data:");
    EXPECT_TRUE(c.security.asset_protocol);
    EXPECT_EQ(c.security.asset_scope, std::vector<std::string>{"**"});
}

TEST(AppConfig, TheMainWindowIs1600By950WithTheVersionedTitle) {
    const AppContext c = build_app_context({});
    ASSERT_EQ(c.windows.size(), 1u);
    const moxilyn::app::WindowSettings* w = moxilyn::app::find_main_window(c);
    // Stops the test on null, since the checks below dereference the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->label, "main");
    EXPECT_EQ(w->page, "index.html");
    EXPECT_EQ(w->title, "Quenwick 3D 0.2.4");
    EXPECT_EQ(w->width, 1600.0);
    EXPECT_EQ(w->height, 950.0);
    EXPECT_FALSE(w->position || w->min_size || w->max_size);
    // start_viewer clears this flag for the main window later; the freshly built context still has
    // it set.
    EXPECT_TRUE(w->create_at_start);
    EXPECT_TRUE(w->devtools);
    EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
    EXPECT_TRUE(w->decorations && w->visible && w->focus && w->file_drop);
    EXPECT_FALSE(w->center || w->fullscreen || w->maximized || w->transparent || w->always_on_top);
    EXPECT_FALSE(w->incognito || w->zoom_hotkeys || w->scripting_disabled);
}

TEST(AppConfig, ApplicationAndPackageRecords) {
    const AppContext c = build_app_context({});
    EXPECT_EQ(c.app.product_name, "Quenwick 3D");
    EXPECT_EQ(c.app.version, "0.2.4");
    EXPECT_EQ(c.app.semver, (moxilyn::app::SemVer{0, 2, 4}));
    EXPECT_FALSE(c.app.identifier.empty());
    EXPECT_EQ(c.package.name, "moxilyn");
    EXPECT_EQ(c.package.description,
              "Quenwick GLB - SketchUp model viewer and SKP to glTF/GLB converter");
    EXPECT_EQ(c.default_icon.size(), 1024u);
}

TEST(AppConfig, TheGrantAdmitsOnlyTheDialogsAndOpeningLinks) {
    const AppContext c = build_app_context({});
    // Whole lists are compared, so an added command fails the test as surely as a missing one.
    EXPECT_EQ(moxilyn::app::granted_commands(c, "main"),
              (std::vector<std::string>{"plugin:dialog|open", "plugin:dialog|save",
                                        "plugin:dialog|message", "plugin:shell|open"}));
    EXPECT_TRUE(moxilyn::app::granted_commands(c, "other").empty());
}

TEST(ConfigThread, TheBuilderRunsOnAnEightMebibyteStack) {
    // The builder fills this by reference on the new thread; it is read after the call has handed
    // back the builder's result.
    std::size_t stack = 0;
    const auto built = moxilyn::app::build_context_on_thread([&] {
        pthread_attr_t attr;
        // Reads the attributes of the thread the builder runs on, not of the test's own thread.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return build_app_context({});
    });
    ASSERT_TRUE(built.context);
    EXPECT_EQ(built.context->windows.at(0).title, "Quenwick 3D 0.2.4");
    EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(ConfigThread, ABuilderFailureIsReportedNotThrown) {
    // An exception leaving a thread's entry function would end the process, so it has to come back
    // as error text.
    const auto built = moxilyn::app::build_context_on_thread(
        []() -> AppContext { throw std::runtime_error("boom"); });
    EXPECT_FALSE(built.context);
    EXPECT_EQ(built.error, "building the application context failed during its creation: boom");
}

TEST(ConfigThread, AThreadThatCannotStartIsReported) {
    // No system grants a stack of half the address space.
    const auto built = moxilyn::app::build_context_on_thread([] { return build_app_context({}); },
                                                             std::size_t{1} << 62);
    EXPECT_FALSE(built.context);
    // Finding the text at position 0 is a prefix test; the wording after the colon is left open.
    EXPECT_EQ(built.error.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << built.error;
}
