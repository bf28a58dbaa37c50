/*
 * Reads and writes whole files as unchanged bytes and reports failures as text that starts with
 * the path.
 */
#include "asset_table/file_io.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zorvia::tools {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        return std::unexpected(path.string() + ": cannot open for reading");
    }
    std::string content{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) {
        return std::unexpected(path.string() + ": read failed");
    }
    return content;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view content) {
    std::error_code error;
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path()) {
        // The error code overload turns a failure into a returned error instead of an exception.
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return std::unexpected(path.parent_path().string() + ": " + error.message());
        }
    }
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what is still buffered and marks the stream as failed if that goes wrong, so
    // the single test below covers opening, writing and closing.
    output.close();
    if (!output) {
        return std::unexpected(path.string() + ": write failed");
    }
    return {};
}

} // namespace zorvia::tools
