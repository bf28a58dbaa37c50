/*
 * Gathers the app configuration, the package details and the icon into one value, stopping at the
 * first part that fails. The threaded variant hands a job on its own stack to a new thread, joins
 * it, then moves the outcome out, so the two threads never use the job at the same time.
 */
#include "app/generated_context.hpp"

#include <optional>
#include <pthread.h>

#include "app/default_icon.hpp"

namespace zorvia::app {

std::expected<GeneratedContext, std::string> build_generated_context() {
    auto config = config::make_app_config();
    if (!config) {
        return std::unexpected(config.error());
    }
    auto package = config::make_package_info();
    if (!package) {
        return std::unexpected(package.error());
    }
    return GeneratedContext{
        .config = std::move(*config),
        .package = std::move(*package),
        .default_icon_rgba = icon::default_icon_rgba(),
    };
}

namespace {

constexpr std::size_t context_stack_size = 8UZ * 1024 * 1024;

struct ContextJob {
    // Stays empty until the thread stores its outcome, which lets the waiting side tell a missing
    // result from a stored error.
    std::optional<std::expected<GeneratedContext, std::string>> result;
};

void* build_on_thread(void* job) {
    // Linux allows 15 characters plus the terminator in a thread name; this one has 14.
    pthread_setname_np(pthread_self(), "create-context");
    static_cast<ContextJob*>(job)->result = build_generated_context();
    return nullptr;
}

} // namespace

std::expected<GeneratedContext, std::string> build_generated_context_on_thread() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    const bool sized = pthread_attr_setstacksize(&attributes, context_stack_size) == 0;
    ContextJob job;
    pthread_t thread{};
    // A refused stack size skips creation, so the build never runs on a stack of another size.
    const bool started = sized && pthread_create(&thread, &attributes, build_on_thread, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    // The job lives in this stack frame, so the thread must have ended before the result is read
    // or the function returns.
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        return std::unexpected("the generated context failed during creation: " +
                               (job.result ? job.result->error() : std::string("no result")));
    }
    return std::move(**job.result);
}

} // namespace zorvia::app
