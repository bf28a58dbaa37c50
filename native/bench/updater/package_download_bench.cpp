// A 200 MB update package on the loopback feed: fetched by the updater's download against curl
// on the same server, and fetched, verified and installed from a page in the real window with the
// program's peak memory against the package's size. Runs like a functional test (Xvfb, sandbox).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "feed_fixture.hpp"
#include "harness/process.hpp"
#include "harness/program_memory.hpp"
#include "services/updater/package_download.hpp"
#include "support/test_support.hpp"
#include "updater_page_fixture.hpp"

namespace zorvia::functional {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures the updater with a large package in two tests. The first serves random bytes from the
// feed and times the updater's download and curl in turn. The second builds a release folder,
// packs and signs it, serves manifest and archive from one handler, and starts the installed
// program on a page that installs the update. The handler and the test body work together there:
// the body finds the program's process id, the handler uses it to take the memory reading when the
// feed is asked, and the body reads the peak once the page has reported.
constexpr std::size_t package_size = 200U << 20U;

// The fixed seed gives the same bytes on every run. Only whole words are copied, so a remainder
// stays zero: a size of 20 has 16 random bytes and 4 zeros. The package size used here divides by
// 8.
std::string random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

class DownloadThroughput : public FeedTest {};

TEST_F(DownloadThroughput, AgainstCurl) {
    const std::string package = random_bytes(package_size);
    answer("/package", package);
    std::vector<double> ours;
    std::vector<double> theirs;
    // The two downloads alternate, so a change in the machine's load during the test touches both
    // and not just one side.
    for (int round = 0; round < 3; ++round) {
        auto started = Clock::now();
        // The download reports through a callback, and the promise turns that into something the
        // test can wait for. It is captured by reference, which holds because the test blocks
        // below until the value is set.
        std::promise<std::size_t> received;
        updater::download_package(
            engine_, {.url = "https://feed.test/package", .user_agent = "zorvia-updater/1.0.2"}, {},
            [&](updater::DownloadOutcome outcome) {
                // A failed download counts as 0 bytes, which can't equal the package size, so the
                // assertion below catches it.
                received.set_value(outcome ? outcome->bytes.size() : 0);
            });
        ASSERT_EQ(received.get_future().get(), package.size());
        ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());

        started = Clock::now();
        // Curl's time includes starting its process, and it discards the body, while the updater
        // hands over the bytes in memory.
        const auto fetched =
            run_command({"curl", "-s", "-o", "/dev/null", "https://feed.test/package"});
        ASSERT_EQ(fetched.status, 0) << fetched.output;
        theirs.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    const double megabytes = static_cast<double>(package.size()) / (1 << 20);
    // The ratio divides curl's time by ours, which equals our speed over curl's: 0.4 s against 0.5
    // s gives 500 and 400 MB/s, and 1.25.
    std::printf(
        "download of 200 MB, median of 3: Zorvia %.0f MB/s, curl %.0f MB/s (%.2f of curl)\n",
        megabytes / median(ours), megabytes / median(theirs), median(theirs) / median(ours));
}

class InstallMemory : public UpdaterPageTest {};

TEST_F(InstallMemory, PeakOfADownloadAndInstallAgainstThePackage) {
    const auto release = folder_ / "release";
    testing::write_text(release / "Zorvia/zorvia.bundle", "");
    testing::write_text(release / "Zorvia/zorvia_desktop", "#!/bin/sh\n");
    // The script needs its execute bit before packing, because tar records the mode in the
    // archive.
    fs::permissions(release / "Zorvia/zorvia_desktop", fs::perms::owner_all);
    fs::create_directories(release / "Zorvia/share");
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before tar reads it. Random content keeps gzip from shrinking the archive far
        // below the payload's size.
        std::ofstream(release / "Zorvia/share/payload", std::ios::binary)
            << random_bytes(package_size);
    }
    const auto archive = release / "Zorvia.app.tar.gz";
    // With -C the archive's entries start at Zorvia/ instead of carrying the temporary path. The
    // archive is written beside that folder, so it doesn't pack itself.
    ASSERT_EQ(
        run_command({"tar", "-C", release.string(), "-czf", archive.string(), "Zorvia"}).status, 0);
    // No output path is given, so minisign writes the signature next to the archive with .minisig
    // added, which is the name read below.
    ASSERT_EQ(run_command({"minisign", "-S", "-s", ZORVIA_TEST_UPDATE_SECRET_KEY, "-m",
                           archive.string(), "-t", "bench"})
                  .status,
              0);
    // -w0 turns off line wrapping, so the signature is one unbroken line in the manifest.
    const std::string signature =
        run_command({"base64", "-w0", archive.string() + ".minisig"}).output;
    const std::string package = testing::read_text(archive);
    const std::string url = "https://" + feed_host() + "/package";

    // Atomic because the handler reads it while answering requests and the test body sets it only
    // after the start.
    std::atomic<pid_t> program = -1;
    long before_kib = 0;
    server_->add_handler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (asks_feed(request)) {
            // The check comes first: the program's memory is read, and its peak reset, here.
            before_kib = status_field(program, "VmRSS");
            reset_peak_memory(program);
            const nlohmann::json entry = {{"url", url}, {"signature", signature}};
            return HttpResponse{
                200,
                "application/json",
                nlohmann::json{
                    {"version", "1.0.3"},
                    {"platforms", {{std::string("linux-") + ZORVIA_TEST_ARCHITECTURE, entry}}}}
                    .dump(),
                {}};
        }
        if (request.host == feed_host() && request.path() == "/package") {
            return HttpResponse{200, "application/octet-stream", package, {}};
        }
        return std::nullopt;
    });
    // The page's scenario and the handler must be in place before the program starts and begins to
    // ask for them.
    serve_scenario(R"({"name": "install", "checks": ["installUpdate"]})");
    const auto started = Clock::now();
    auto zorvia = start(installed_program());
    program = wait_for_program_under(zorvia->process().pid());
    ASSERT_GT(program, 0) << "the program never started";
    const auto seen = report("install", 300s);
    // Read right after the report and before the window is closed, since the process's status is
    // gone once it exits.
    const long peak_kib = status_field(program, "VmHWM");
    ASSERT_FALSE(seen.is_null()) << zorvia->output();
    ASSERT_EQ(seen["installUpdate"]["outcome"]["ok"], true) << seen.dump();
    std::printf("download, verify and install of a %.0f MB package from start: %.1f s\n",
                static_cast<double>(package.size()) / (1 << 20),
                std::chrono::duration<double>(Clock::now() - started).count());
    // The rise is in KiB and is converted to bytes before dividing by the archive's size: 102,400
    // KiB over a 200 MB archive would print 0.50.
    std::printf("program memory before: %ld MiB, peak during: %ld MiB, rise %.2f times the "
                "package\n",
                before_kib / 1024, peak_kib / 1024,
                static_cast<double>(peak_kib - before_kib) * 1024.0 /
                    static_cast<double>(package.size()));
    close_window_and_wait(*zorvia);
}

} // namespace
} // namespace zorvia::functional
