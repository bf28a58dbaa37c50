#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "services/updater/http_engine.hpp"
#include "services/updater/signature_check.hpp"

namespace zorvia::services::updater {

// What the page hears while the package arrives, in body order, on the network thread.
struct DownloadProgress {
    // Before the first piece; a body of zero bytes has none.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t piece_length)> progress;
    // After the last piece, once the body is complete.
    std::function<void()> finished;
};

// The package as received, with its BLAKE2b-512 digest computed as it arrived.
struct DownloadedPackage {
    std::string bytes;
    Blake2b512 digest{};
};

using DownloadOutcome = std::expected<DownloadedPackage, std::string>;

// Fetches a package into memory. `done` runs once, on the network thread: with the package, the
// client's failure text, or the status failure for an answer outside 200..299.
void download_package(HttpEngine& engine, HttpRequest request, DownloadProgress progress,
                      std::function<void(DownloadOutcome)> done);

} // namespace zorvia::services::updater
