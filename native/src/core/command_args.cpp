/*
 * Reads command arguments out of a JSON object and words the reasons when they do not fit. A
 * lookup finds the value for a key, a reader per target type checks its JSON kind before
 * converting it, and a mismatch comes back as a reason text that the CommandArgs templates wrap
 * with command and key. Kinds are not coerced: the string "5" is no number and 1 is no boolean.
 * Both unsigned readers share one range-checked helper.
 */
#include "core/command_args.hpp"

#include <limits>

namespace zorvia::core {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

namespace {

// How a received value is named in a mismatch reason; long strings are cut so that a huge
// argument never makes a huge error text.
std::string describe(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
    case Type::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Type::number_float:
        return "floating point `" + value.dump() + "`";
    case Type::string: {
        constexpr std::size_t shown = 64;
        const auto& text = value.get_ref<const std::string&>();
        // The limit counts bytes, so the cut can fall inside a multi-byte character; the replace
        // handler below then writes U+FFFD where dump would otherwise throw.
        nlohmann::json cut = text.size() > shown ? text.substr(0, shown) + "..." : text;
        return "string " + cut.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    default:
        return "value";
    }
}

template <typename Unsigned>
std::expected<Unsigned, std::string> read_unsigned(const nlohmann::json& value,
                                                   std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<Unsigned>::max()) {
            return static_cast<Unsigned>(number);
        }
        return std::unexpected("invalid value: integer `" + value.dump() + "`, expected " +
                               std::string(expected));
    }
    // A non-negative number can also be stored as signed, for example one built in C++ from an
    // int. It is wrapped again as unsigned, so this call goes one level deep and ends in the first
    // branch with the same range check.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return read_unsigned<Unsigned>(nlohmann::json(value.get<std::uint64_t>()), expected);
    }
    if (value.is_number_integer()) {
        return std::unexpected("invalid value: integer `" + value.dump() + "`, expected " +
                               std::string(expected));
    }
    // Floating point values land here even when whole, so 5.0 is refused as an invalid type.
    return std::unexpected(type_mismatch(value, expected));
}

} // namespace

std::string type_mismatch(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

const nlohmann::json* CommandArgs::find(std::string_view key) const {
    // Arguments that are not an object, such as null, behave like an object without keys.
    if (!args_.is_object()) {
        return nullptr;
    }
    // The result points into the caller's JSON and lasts no longer than that value.
    const auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> ArgReader<std::string>::read(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::unexpected(type_mismatch(value, "a string"));
    }
    return value.get<std::string>();
}

std::expected<bool, std::string> ArgReader<bool>::read(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::unexpected(type_mismatch(value, "a boolean"));
    }
    return value.get<bool>();
}

std::expected<std::uint32_t, std::string>
ArgReader<std::uint32_t>::read(const nlohmann::json& value) {
    return read_unsigned<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string>
ArgReader<std::uint64_t>::read(const nlohmann::json& value) {
    return read_unsigned<std::uint64_t>(value, "u64");
}

std::expected<double, std::string> ArgReader<double>::read(const nlohmann::json& value) {
    // Integers are accepted too; beyond 2^53 the conversion to double may round them.
    if (!value.is_number()) {
        return std::unexpected(type_mismatch(value, "f64"));
    }
    return value.get<double>();
}

} // namespace zorvia::core
