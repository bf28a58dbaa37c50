#include "wpt_data.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorvia::web::testing {

std::optional<nlohmann::json> load_wpt_file(std::string_view file_name) {
    const char* from_environment = std::getenv("ZORVIA_SHARED_DIR");
    const std::filesystem::path shared = from_environment != nullptr
                                             ? std::filesystem::path(from_environment)
                                             : std::filesystem::path(ZORVIA_DEFAULT_SHARED_DIR);
    std::ifstream in(shared / "testdata" / "wpt" / std::string(file_name));
    if (!in) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::string case_name(std::size_t index, std::string_view input) {
    std::string name = std::to_string(index);
    while (name.size() < 4) {
        name.insert(name.begin(), '0');
    }
    std::string readable;
    for (const char c : input) {
        if (readable.size() >= 32) {
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
            (byte >= 'A' && byte <= 'Z')) {
            readable.push_back(c);
        } else if (!readable.empty() && readable.back() != '_') {
            readable.push_back('_');
        }
    }
    if (!readable.empty()) {
        name += "_" + readable;
    }
    return name;
}

} // namespace zorvia::web::testing
