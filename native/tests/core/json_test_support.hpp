#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvia::core::testing {

// Equality that nlohmann's operator== does not give: the number type must match (5u, 5 and 5.0
// compare equal there), doubles must match bit for bit (so 0.0 and -0.0 differ) and members
// must come in the same order. Recursive: meant for values of bounded depth.
template <typename Json>
bool identical(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case Json::value_t::number_float:
        return std::bit_cast<std::uint64_t>(a.template get<double>()) ==
               std::bit_cast<std::uint64_t>(b.template get<double>());
    case Json::value_t::array: {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!identical(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !identical(left.value(), right.value())) {
                return false;
            }
        }
        return true;
    }
    default:
        return a == b;
    }
}

// The bytes of `text` with everything outside printable ASCII as \xNN, for failure messages.
inline std::string visible(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4U];
            out += hex[byte & 0xFU];
        }
    }
    return out;
}

} // namespace zorvia::core::testing
