#pragma once

#include <array>
#include <cstring>
#include <string>

namespace zorvia::core {

// "<system description> (os error <number>)", the form in which system errors reach pages.
inline std::string os_error_text(int error_number) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer.data(), buffer.size());
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace zorvia::core
