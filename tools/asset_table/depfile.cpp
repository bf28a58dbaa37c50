/*
 * Writes a Make rule with the output as its target and each input on a continuation line of its
 * own.
 */
#include "asset_table/depfile.hpp"

#include "asset_table/file_io.hpp"

namespace zorvia::tools {

namespace {

std::string escaped(const std::filesystem::path& path) {
    std::string text;
    for (const char byte : std::filesystem::absolute(path).lexically_normal().string()) {
        if (byte == ' ' || byte == '#' || byte == '\\') {
            text += '\\';
        } else if (byte == '$') {
            text += '$';
        }
        text += byte;
    }
    return text;
}

} // namespace

std::expected<void, std::string> write_depfile(const std::filesystem::path& depfile,
                                               const std::filesystem::path& output,
                                               const std::vector<std::filesystem::path>& inputs) {
    std::string text = escaped(output) + ":";
    for (const auto& input : inputs) {
        text += " \\\n  " + escaped(input);
    }
    text += "\n";
    return write_file(depfile, text);
}

} // namespace zorvia::tools
