// Arbitrary bytes as a release feed's answer: read as JSON, then as an update manifest, and as a
// publication date. What is read must hold together: its version and its date are written back
// and read again to the same values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_parse.hpp"
#include "core/rfc3339.hpp"
#include "services/updater/update_manifest.hpp"

namespace {

using zorvia::core::Rfc3339Time;

void check_date_round_trip(const Rfc3339Time& time) {
    const auto again = Rfc3339Time::parse(time.to_string());
    if (!again || *again != time) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto time = Rfc3339Time::parse(input)) {
        check_date_round_trip(*time);
    }
    const auto value = zorvia::core::parse_ordered_json(input);
    if (!value) {
        return 0;
    }
    const auto manifest = zorvia::services::updater::read_update_manifest(*value);
    if (!manifest) {
        return 0;
    }
    const auto version = zorvia::core::SemVer::parse(manifest->version.to_string());
    if (!version || *version != manifest->version) {
        std::abort();
    }
    if (manifest->pub_date) {
        check_date_round_trip(*manifest->pub_date);
    }
    return 0;
}
