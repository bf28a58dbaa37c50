// Builds the front-end folder from a page and its sources:
//   zorvia_frontend_build --root DIR --output DIST --domain HOST [--depfile FILE.d]
#include <iostream>
#include <map>
#include <string>

#include <sodium.h>

#include "asset_table/depfile.hpp"
#include "frontend_build/frontend_build.hpp"

namespace {

std::map<std::string, std::string> parse_options(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    return options;
}

int fail(const std::string& message) {
    std::cerr << "zorvia_frontend_build: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (argc % 2 == 0 || options["--root"].empty() || options["--output"].empty() ||
        options["--domain"].empty()) {
        return fail("usage: --root DIR --output DIST --domain HOST [--depfile FILE]");
    }
    if (sodium_init() < 0) {
        return fail("libsodium failed to initialise");
    }
    const zorvia::tools::FrontendBuildOptions build{options["--root"], options["--output"],
                                                    options["--domain"]};
    const auto inputs = zorvia::tools::build_frontend(build);
    if (!inputs) {
        return fail(inputs.error());
    }
    if (!options["--depfile"].empty()) {
        const auto written = zorvia::tools::write_depfile(options["--depfile"],
                                                          build.output / "index.html", *inputs);
        if (!written) {
            return fail(written.error());
        }
    }
    return 0;
}
