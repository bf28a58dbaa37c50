#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvia::core {

// The one wording of argument errors, shared by every command of the program:
// "invalid args `key` for command `command`: reason".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// Reason text for a JSON value of the wrong kind, e.g. "invalid type: integer `5`, expected a
// string".
std::string type_mismatch(const nlohmann::json& value, std::string_view expected);

// Typed reading of a command's argument object. A missing key and a value of the wrong kind give
// the invalid-args text above; null counts as absent for optional arguments.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const nlohmann::json& args)
        : command_(command), args_(args) {}

    template <typename T>
    std::expected<T, std::string> required(std::string_view key) const;

    template <typename T>
    std::expected<std::optional<T>, std::string> optional(std::string_view key) const;

    // For arguments with a shape of their own: the error text for `key` with the given reason.
    std::string error(std::string_view key, std::string_view reason) const {
        return invalid_args(command_, key, reason);
    }

    const nlohmann::json* find(std::string_view key) const;
    std::string_view command() const { return command_; }

private:
    std::string_view command_;
    const nlohmann::json& args_;
};

// Conversions known to CommandArgs; each returns the converted value or the mismatch reason.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static std::expected<std::string, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<bool> {
    static std::expected<bool, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint32_t> {
    static std::expected<std::uint32_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint64_t> {
    static std::expected<std::uint64_t, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<double> {
    static std::expected<double, std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<nlohmann::json> {
    static std::expected<nlohmann::json, std::string> read(const nlohmann::json& value) {
        return value;
    }
};

template <typename T>
std::expected<T, std::string> CommandArgs::required(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(error(key, "command " + std::string(command_) +
                                              " missing required key " + std::string(key)));
    }
    auto read = ArgReader<T>::read(*value);
    if (!read) {
        return std::unexpected(error(key, read.error()));
    }
    return std::move(*read);
}

template <typename T>
std::expected<std::optional<T>, std::string> CommandArgs::optional(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::optional<T>{};
    }
    auto read = ArgReader<T>::read(*value);
    if (!read) {
        return std::unexpected(error(key, read.error()));
    }
    return std::optional<T>(std::move(*read));
}

} // namespace zorvia::core
