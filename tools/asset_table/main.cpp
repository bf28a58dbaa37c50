// Makes the C++ source of an asset table from a front-end folder:
//   zorvia_asset_table_gen --root DIR --output FILE.cpp --symbol NAME [--depfile FILE.d]
#include <string>

#include <sodium.h>

#include "asset_table/depfile.hpp"
#include "asset_table/file_io.hpp"
#include "asset_table/frontend_folder.hpp"
#include "asset_table/table_source.hpp"
#include "asset_table/tool_options.hpp"

namespace {

int fail(const std::string& message) {
    return zorvia::tools::tool_failure("zorvia_asset_table_gen", message);
}

} // namespace

// Nothing is written until the folder has been read and the whole source built in memory, so a
// failure in either step leaves the output file untouched.
int main(int argc, char** argv) {
    auto read = zorvia::tools::read_tool_options(argc, argv, {"--root", "--output", "--symbol"});
    if (!read) {
        return fail("usage: --root DIR --output FILE --symbol NAME [--depfile FILE]");
    }
    // Not const, because looking up an option with [] inserts an empty string when it was not
    // given.
    auto& options = *read;
    // A negative result is the only failure; libsodium must be initialised before its other
    // functions are used.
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
    // The depfile is optional and names the output as depending on each path read.
    if (!options["--depfile"].empty()) {
        auto written =
            zorvia::tools::write_depfile(options["--depfile"], options["--output"], table->inputs);
        if (!written) {
            return fail(written.error());
        }
    }
    return 0;
}
