/*
 * Start-up sequence of the program: register the services and the router, build the generated
 * context, build the application from both, then run it. Each step needs the one before it, and a
 * failed step ends the process through fail, so run returns only after a successful run.
 */
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/application.hpp"
#include "app/command_router.hpp"
#include "core/memory_reuse.hpp"
#include "services/opener/opener_service.hpp"
#include "services/store/store_service.hpp"
#include "services/updater/updater_service.hpp"

namespace zorvia {
namespace {

constexpr int fatal_exit_status = 101;

// _Exit skips destructors and atexit handlers, so the line is flushed explicitly before it.
[[noreturn]] void fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(fatal_exit_status);
}

} // namespace

void run() {
    core::keep_freed_memory_for_reuse();
    app::ApplicationBuilder builder;
    builder.register_service(services::opener::make_opener_service())
        .register_service(services::store::make_store_service())
        .register_service(services::updater::make_updater_service())
        .set_router(app::route_command);

    auto context = app::build_generated_context_on_thread();
    if (!context) {
        fail(context.error());
    }

    // The context is moved into the builder and must not be read after this call.
    auto application = builder.build(std::move(*context));
    if (!application) {
        fail("error while running the application: " + application.error());
    }
    if (auto ran = (*application)->run(); !ran) {
        fail("error while running the application: " + ran.error());
    }
}

} // namespace zorvia
