/*
 * Converts a JSON array argument to bytes one element at a time and stops at the first bad one,
 * with an error that names the argument and the position.
 */
#include "shell/groups/byte_array_arg.hpp"

namespace zorvia::shell::groups {

std::expected<std::vector<std::uint8_t>, std::string>
required_byte_array(const core::CommandArgs& args, std::string_view key) {
    const auto array = args.required<nlohmann::json>(key);
    if (!array) {
        return std::unexpected(array.error());
    }
    constexpr std::string_view expected = "a byte (an integer from 0 to 255)";
    if (!array->is_array()) {
        return std::unexpected(args.error(key, core::type_mismatch(*array, "an array of bytes")));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array->size());
    for (const auto& element : *array) {
        // Each accepted element adds one byte, so the size is the index of the current element:
        // [1, 2, 300] fails at index 2.
        const auto at = [&] { return " at index " + std::to_string(bytes.size()); };
        // A number written as 1.0 is a float in JSON and is refused too.
        if (!element.is_number_integer()) {
            return std::unexpected(args.error(key, core::type_mismatch(element, expected) + at()));
        }
        // Unsigned JSON numbers past INT64_MAX read as negative here, and are refused as well.
        const auto number = element.get<std::int64_t>();
        if (number < 0 || number > 255) {
            // dump prints the number as the page sent it, not the converted value.
            return std::unexpected(args.error(key, "invalid value: integer `" + element.dump() +
                                                       "`, expected " + std::string(expected) +
                                                       at()));
        }
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

} // namespace zorvia::shell::groups
