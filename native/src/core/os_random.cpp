/*
 * Fills byte buffers and whole integers from getrandom, and passes a failed system call on as
 * error text.
 */
#include "core/os_random.hpp"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace zorvia::core {

std::expected<void, std::string> fill_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            // A signal cut the call short before any byte came; nothing is lost by asking again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string("random source failed: ") + std::strerror(errno));
        }
        // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

template <typename Integer>
static std::expected<Integer, std::string> random_integer() {
    Integer value{};
    // Every bit pattern is a valid unsigned integer, so the bytes are used as they come.
    auto filled = fill_random(std::as_writable_bytes(std::span(&value, 1)));
    if (!filled) {
        return std::unexpected(filled.error());
    }
    return value;
}

std::expected<std::uint64_t, std::string> random_u64() {
    return random_integer<std::uint64_t>();
}
std::expected<std::uint32_t, std::string> random_u32() {
    return random_integer<std::uint32_t>();
}

} // namespace zorvia::core
