// Makes the C++ source of an asset table from a front-end folder:
//   zorvia_asset_table_gen --root DIR --output FILE.cpp --symbol NAME [--depfile FILE.d]
#include <iostream>
#include <map>
#include <string>

#include <sodium.h>

#include "asset_table/depfile.hpp"
#include "asset_table/file_io.hpp"
#include "asset_table/frontend_folder.hpp"
#include "asset_table/table_source.hpp"

namespace {

std::map<std::string, std::string> parse_options(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    return options;
}

int fail(const std::string& message) {
    std::cerr << "zorvia_asset_table_gen: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (argc % 2 == 0 || options["--root"].empty() || options["--output"].empty() ||
        options["--symbol"].empty()) {
        return fail("usage: --root DIR --output FILE --symbol NAME [--depfile FILE]");
    }
    if (sodium_init() < 0) {
        return fail("libsodium failed to initialise");
    }
    const auto table = zorvia::tools::read_frontend_folder(options["--root"]);
    if (!table) {
        return fail(table.error());
    }
    const auto source = zorvia::tools::write_table_source(table->model, options["--symbol"]);
    if (!source) {
        return fail(source.error());
    }
    if (auto written = zorvia::tools::write_file(options["--output"], *source); !written) {
        return fail(written.error());
    }
    if (!options["--depfile"].empty()) {
        auto written =
            zorvia::tools::write_depfile(options["--depfile"], options["--output"], table->inputs);
        if (!written) {
            return fail(written.error());
        }
    }
    return 0;
}
