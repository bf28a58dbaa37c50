// Builds the front-end folder from a page and its sources:
//   zorvia_frontend_build --root DIR --output DIST --domain HOST [--depfile FILE.d]
#include <string>

#include <sodium.h>

#include "asset_table/depfile.hpp"
#include "asset_table/tool_options.hpp"
#include "frontend_build/frontend_build.hpp"

namespace {

int fail(const std::string& message) {
    return zorvia::tools::tool_failure("zorvia_frontend_build", message);
}

} // namespace

// Parses the options, initialises libsodium, builds, then writes the depfile if asked. Any failure
// prints one message and returns status 1.
int main(int argc, char** argv) {
    auto read = zorvia::tools::read_tool_options(argc, argv, {"--root", "--output", "--domain"});
    if (!read) {
        return fail("usage: --root DIR --output DIST --domain HOST [--depfile FILE]");
    }
    auto& options = *read;
    if (sodium_init() < 0) {
        return fail("libsodium failed to initialise");
    }
    // Values are matched to the struct's fields by position, so their order must follow its
    // declaration: root, output, domain.
    const zorvia::tools::FrontendBuildOptions build{options["--root"], options["--output"],
                                                    options["--domain"]};
    const auto inputs = zorvia::tools::build_frontend(build);
    if (!inputs) {
        return fail(inputs.error());
    }
    // An option that was not given reads as empty, which skips this step.
    if (!options["--depfile"].empty()) {
        // The page stands for the whole folder as the target, since it is the last file a
        // successful build writes.
        const auto written = zorvia::tools::write_depfile(options["--depfile"],
                                                          build.output / "index.html", *inputs);
        if (!written) {
            return fail(written.error());
        }
    }
    return 0;
}
