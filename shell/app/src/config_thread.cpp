/*
 * Runs a caller's build function on a temporary POSIX thread with a chosen stack size and hands
 * back either the built context or an error text. The job sits on the caller's stack and is shared
 * without a lock, which holds because the caller reads it only after the join.
 */
#include "moxilyn/config_thread.h"

#include <pthread.h>

#include <exception>

#include "moxilyn/text.h"

namespace moxilyn::app {
namespace {

struct Job {
    const std::function<AppContext()>* build;
    ConfigBuild result;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // An exception leaving a thread's start function would end the whole process, so each one
    // becomes error text here.
    try {
        job->result.context.emplace((*job->build)());
    } catch (const std::exception& e) {
        job->result.error =
            std::string("building the application context failed during its creation: ") + e.what();
    } catch (...) {
        job->result.error =
            "building the application context failed during its creation: unknown error";
    }
    return nullptr;
}

std::string thread_error(int rc) {
    return "unable to create thread with 8MiB stack: " + os_error_text(rc);
}

}  // namespace

ConfigBuild build_context_on_thread(const std::function<AppContext()>& build,
                                    std::size_t stack_size) {
    Job job{&build, {}};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return {std::nullopt, thread_error(rc)};
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    // pthread calls return the error number and leave errno alone.
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return {std::nullopt, thread_error(rc)};
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

}  // namespace moxilyn::app
