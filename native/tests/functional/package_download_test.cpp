// The update package arrives from the loopback feed with its progress in body order, its digest
// computed on the way, and the status texts a page sees when the answer is no package.
#include <fstream>
#include <mutex>
#include <random>

#include "feed_fixture.hpp"
#include "harness/process.hpp"
#include "services/updater/package_download.hpp"

namespace zorvia::functional {
namespace {

using updater::DownloadOutcome;

// Downloads packages over HTTPS from a loopback server and checks the order of the progress calls,
// the bytes, the digest and the error texts. Each test registers a handler on the server, then
// runs its cases through one blocking helper, which records what the callbacks report and returns
// a copy. The digest is checked against an outside tool, so the updater's own hashing is never
// compared with itself. Handlers have to be added before the first download that needs them.
class PackageDownload : public FeedTest {
protected:
    struct Heard {
        std::vector<std::string> events; // "Started 123", "Started null", "Progress", "Finished"
        // Sum of the piece lengths, kept apart because the event list merges neighbouring pieces.
        std::size_t progress_bytes = 0;
        // Keeps its default value if the download times out.
        DownloadOutcome outcome;
    };

    // Turns the callback interface into a blocking call. The callbacks hold shared pointers by
    // value, so one that arrives after the timeout still writes to live memory.
    Heard download(const std::string& url) {
        auto heard = std::make_shared<Heard>();
        auto mutex = std::make_shared<std::mutex>();
        auto done = std::make_shared<std::promise<void>>();
        updater::DownloadProgress progress{
            .started =
                [=](std::optional<std::uint64_t> length) {
                    const std::lock_guard lock(*mutex);
                    heard->events.push_back("Started " +
                                            (length ? std::to_string(*length) : "null"));
                },
            .progress =
                [=](std::size_t piece) {
                    const std::lock_guard lock(*mutex);
                    // A run of pieces becomes one entry, so the expected list does not depend on
                    // how the body was split: pieces of 1000 and 500 bytes give one "Progress" and
                    // 1500 bytes.
                    if (heard->events.empty() || heard->events.back() != "Progress") {
                        heard->events.emplace_back("Progress");
                    }
                    heard->progress_bytes += piece;
                },
            .finished =
                [=] {
                    const std::lock_guard lock(*mutex);
                    heard->events.emplace_back("Finished");
                },
        };
        updater::download_package(engine_, {.url = url, .user_agent = "zorvia-updater/1.0.2"},
                                  std::move(progress), [=](DownloadOutcome outcome) {
                                      const std::lock_guard lock(*mutex);
                                      heard->outcome = std::move(outcome);
                                      // Comes after the outcome is stored, since it wakes the
                                      // waiting test. A second call would throw, so the outcome
                                      // may arrive only once.
                                      done->set_value();
                                  });
        // Records the failure and carries on, as a fatal assertion cannot be used in a function
        // that returns a value.
        if (done->get_future().wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the download never ended";
        }
        const std::lock_guard lock(*mutex);
        return *heard;
    }

    // BLAKE2b-512 of the bytes as coreutils' b2sum computes it, in hexadecimal.
    std::string b2sum(const std::string& bytes) {
        const auto file = scratch_folder() / "digest-input";
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before b2sum reads them.
        std::ofstream(file, std::ios::binary) << bytes;
        const auto printed = run_command({"b2sum", file.string()});
        // The tool prints the digest, then spaces and the file name; the text before the first
        // space is kept.
        return printed.output.substr(0, printed.output.find(' '));
    }

    static std::string hex(const updater::Blake2b512& digest) {
        std::string text;
        for (const unsigned char byte : digest) {
            constexpr std::string_view digits = "0123456789abcdef";
            // High half first, in lower case as b2sum prints it: 0x0A becomes "0a".
            text += digits[byte >> 4U];
            text += digits[byte & 0xFU];
        }
        return text;
    }
};

TEST_F(PackageDownload, ProgressFollowsTheBodyAndTheDigestIsTheBodys) {
    std::string package(3U << 20U, '\0');
    // The fixed seed gives the same 3,145,728 bytes in each run.
    std::mt19937 random(7);
    for (char& byte : package) {
        byte = static_cast<char>(random());
    }
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() == "/package") {
            return HttpResponse{200, "application/octet-stream", package, {}};
        }
        if (request.path() == "/unannounced") {
            // The last field leaves the length unannounced, which the page sees as "Started null".
            return HttpResponse{200, "application/octet-stream", package, {}, false};
        }
        if (request.path() == "/empty") {
            return HttpResponse{200, "application/octet-stream", "", {}};
        }
        return std::nullopt;
    });
    const struct {
        std::string path;
        std::vector<std::string> events;
        std::size_t size;
    } cases[] = {
        {"/package",
         {"Started " + std::to_string(package.size()), "Progress", "Finished"},
         package.size()},
        {"/unannounced", {"Started null", "Progress", "Finished"}, package.size()},
        {"/empty", {"Finished"}, 0},
    };
    // An empty body is a success that reports "Finished" alone, without "Started".
    for (const auto& [path, events, size] : cases) {
        SCOPED_TRACE(path);
        const auto heard = download("https://feed.test" + path);
        ASSERT_TRUE(heard.outcome) << heard.outcome.error();
        EXPECT_EQ(heard.events, events);
        EXPECT_EQ(heard.progress_bytes, size);
        EXPECT_EQ(heard.outcome->bytes.size(), size);
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(heard.outcome->bytes == package.substr(0, size));
        EXPECT_EQ(hex(heard.outcome->digest), b2sum(heard.outcome->bytes));
    }
}

TEST_F(PackageDownload, AnswersThatAreNoPackageFailWithTheStatusTheyGave) {
    server_->add_handler([](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path().starts_with("/status/")) {
            return HttpResponse{
                std::stoi(request.path().substr(8)), "text/html", "<html>not here</html>", {}};
        }
        return std::nullopt;
    });
    const struct {
        int status;
        std::string failure;
    } cases[] = {
        {404, "`Download request failed with status: 404 Not Found`"},
        {500, "`Download request failed with status: 500 Internal Server Error`"},
        {304, "`Download request failed with status: 304 Not Modified`"},
        {599, "`Download request failed with status: 599 <unknown status code>`"},
    };
    for (const auto& [status, failure] : cases) {
        SCOPED_TRACE(status);
        const auto heard = download("https://feed.test/status/" + std::to_string(status));
        ASSERT_FALSE(heard.outcome);
        EXPECT_EQ(heard.outcome.error(), failure);
        EXPECT_TRUE(heard.events.empty()) << "a failed answer sent progress";
    }
    // Without any HTTP answer the text names the URL, port included, instead of a status.
    const auto unreachable = download("https://feed.test:9/package");
    ASSERT_FALSE(unreachable.outcome);
    EXPECT_EQ(unreachable.outcome.error(),
              "error sending request for url (https://feed.test:9/package)");
    EXPECT_TRUE(unreachable.events.empty());
}

} // namespace
} // namespace zorvia::functional
