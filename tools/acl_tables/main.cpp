// Resolves the access tables from a capability and permission catalogues into C++ source:
//   zorvia_acl_tables_gen OUTPUT.cpp CAPABILITY.json CATALOGUE.json...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl_tables/catalogue.hpp"
#include "acl_tables/resolve_tables.hpp"
#include "acl_tables/table_source.hpp"

namespace {

using zorvia::tools::acl_tables::Catalogue;

// Returns the exit code, so that main can report and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "zorvia_acl_tables_gen: " << message << "\n";
    return 1;
}

std::expected<nlohmann::json, std::string> read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off: malformed text gives a discarded value, tested
    // below, instead of a throw.
    auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded()) {
        return std::unexpected(path + " is not JSON");
    }
    return document;
}

// Written only when the text changed, so that an unchanged table compiles nothing again.
std::expected<void, std::string> write_if_changed(const std::string& path,
                                                  const std::string& text) {
    // An output that cannot be opened, as on a first run, counts as changed. Both streams are
    // binary, so the bytes compared are the bytes that would be written.
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream existing;
        existing << in.rdbuf();
        if (existing.str() == text) {
            return {};
        }
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Text may still sit in the stream's buffer after `<<`. Flushing before the test brings a late
    // write error to light, and a failed open shows here as well.
    if (!out.flush()) {
        return std::unexpected("cannot write " + path);
    }
    return {};
}

} // namespace

// The output is touched last, so a run that fails to read, parse or resolve its inputs leaves the
// previous file as it was.
int main(int argc, char** argv) {
    namespace acl_tables = zorvia::tools::acl_tables;
    // The program name counts too, so 3 stands for an output and a capability. Catalogues may be
    // left out here, but then any permission reference fails in resolve_tables.
    if (argc < 3) {
        return fail("usage: OUTPUT.cpp CAPABILITY.json CATALOGUE.json...");
    }
    const auto capability_document = read_json(argv[2]);
    if (!capability_document) {
        return fail(capability_document.error());
    }
    const auto capability = acl_tables::parse_capability(*capability_document);
    if (!capability) {
        // The parser does not know which file it was given, so the path is added here; errors from
        // read_json already carry it.
        return fail(std::string(argv[2]) + ": " + capability.error());
    }
    std::vector<Catalogue> catalogues;
    for (int index = 3; index < argc; ++index) {
        const auto document = read_json(argv[index]);
        if (!document) {
            return fail(document.error());
        }
        auto catalogue = acl_tables::parse_catalogue(*document);
        if (!catalogue) {
            return fail(std::string(argv[index]) + ": " + catalogue.error());
        }
        catalogues.push_back(std::move(*catalogue));
    }
    const auto tables = acl_tables::resolve_tables(*capability, catalogues);
    if (!tables) {
        return fail(tables.error());
    }
    if (auto written = write_if_changed(argv[1], acl_tables::write_table_source(*tables));
        !written) {
        return fail(written.error());
    }
    return 0;
}
