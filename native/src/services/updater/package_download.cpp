/*
 * Collects a package body in memory while hashing it and reporting progress. The three engine
 * handlers share one Download, which lives as long as any of them. on_head stores the status by
 * which on_body filters, so the head must come before the body, and on_done turns the end of the
 * transfer into one outcome.
 */
#include "services/updater/package_download.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "services/updater/http_status_text.hpp"
#include "services/updater/package_hasher.hpp"

namespace zorvia::services::updater {
namespace {

// A length past any real package is not trusted with memory up front.
constexpr std::uint64_t max_reserved_package = 1ULL << 30U;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// One download's state; the engine's handlers share it on the network thread.
struct Download {
    DownloadProgress progress;
    std::function<void(DownloadOutcome)> done;
    long status = 0;
    std::optional<std::uint64_t> content_length;
    bool started = false;
    PackageHasher hasher;
    std::string bytes;

    void on_head(const HttpResponseHead& head) {
        status = head.status;
        content_length = head.content_length;
        // An announced 3 GiB reserves only 1 GiB; append grows the buffer beyond that as the bytes
        // arrive.
        if (is_success(status) && content_length) {
            // One allocation for the announced size: the buffer never holds a second copy.
            bytes.reserve(std::min(*content_length, max_reserved_package));
        }
    }

    void on_body(std::string_view piece) {
        // The body of a 404 answer, for example, reaches neither the hasher nor the page. The
        // status starts at 0, so a piece that came before the head would be dropped too.
        if (!is_success(status) || piece.empty()) {
            return;
        }
        if (!started) {
            started = true;
            if (progress.started) {
                progress.started(content_length);
            }
        }
        if (progress.progress) {
            progress.progress(piece.size());
        }
        hasher.update(piece);
        bytes.append(piece);
    }

    void on_done(std::expected<HttpResponse, std::string> answer) {
        if (!answer) {
            done(std::unexpected(std::move(answer.error())));
            return;
        }
        // A refused status ends here without a finished message, just like a failed transfer
        // above.
        if (!is_success(answer->head.status)) {
            done(std::unexpected(download_status_failure(answer->head.status)));
            return;
        }
        // Finished means only that the body is complete; the caller's signature check still
        // follows. An empty body gives finished without started.
        if (progress.finished) {
            progress.finished();
        }
        done(DownloadedPackage{.bytes = std::move(bytes), .digest = hasher.finish()});
    }
};

} // namespace

void download_package(HttpEngine& engine, HttpRequest request, DownloadProgress progress,
                      std::function<void(DownloadOutcome)> done) {
    auto download = std::make_shared<Download>();
    download->progress = std::move(progress);
    download->done = std::move(done);
    engine.start(std::move(request),
                 {.on_head = [download](const HttpResponseHead& head) { download->on_head(head); },
                  .on_body = [download](std::string_view piece) { download->on_body(piece); },
                  .on_done =
                      [download](std::expected<HttpResponse, std::string> answer) {
                          download->on_done(std::move(answer));
                      }});
}

} // namespace zorvia::services::updater
