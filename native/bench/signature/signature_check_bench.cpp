// The package signature check on a 200 MB random package signed by minisign, prehashed and
// legacy: (a) our check, hashing the whole package in download-sized pieces first, next to the
// wall time of `minisign -V` on the same files; (b) the check alone with the digest ready, which
// is what a page waits for after the last byte of a download (the goal is within 10 ms).
// Usage: bench_signature_check [package size in MB, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sodium.h>

#include "services/updater/package_hasher.hpp"
#include "services/updater/signature_check.hpp"
#include "support/run_program.hpp"
#include "support/sodium_base64.hpp"
#include "support/test_support.hpp"

namespace {

using zorvia::services::updater::Blake2b512;
using zorvia::services::updater::check_package_signature;
using zorvia::services::updater::PackageHasher;
using Clock = std::chrono::steady_clock;

// Builds one random package, lets minisign create a key pair and two signatures for it, and times
// the updater's check against both. The package lives twice: as a string that our check reads from
// memory and as a file that the minisign program opens. Each figure goes through the same path: a
// lambda is run several times by the timing helper and the list is reduced to a median. The
// minisign steps must succeed in order before anything is measured, and the comparison loop must
// pass before the later timings mean anything, since those ignore the result of the check.
constexpr int repeats = 5;
// A 200 MB package is hashed in 3,200 pieces of this size.
constexpr std::size_t download_piece = std::size_t{64} * 1024;

double milliseconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty.
// With an even count this picks the upper of the two middle values: for 200 timings it is index
// 100, the 101st smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// There is no warm-up round: the first run counts like the others, and the median keeps a single
// slow one from deciding the result.
std::vector<double> timings(int count, const std::function<void()>& work) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int round = 0; round < count; ++round) {
        values.push_back(milliseconds_of(work));
    }
    return values;
}

// Fills eight bytes per random word, lowest byte first. The inner bound cuts the last word short:
// with a size of 10, the second word supplies only bytes 8 and 9. The seed is new on each run, so
// the content differs between runs.
std::string random_package(std::size_t size) {
    std::string package(size, '\0');
    std::mt19937_64 random(std::random_device{}());
    for (std::size_t offset = 0; offset < size; offset += 8) {
        const std::uint64_t word = random();
        for (std::size_t byte = 0; byte < 8 && offset + byte < size; ++byte) {
            package[offset + byte] = static_cast<char>((word >> (8 * byte)) & 0xFFU);
        }
    }
    return package;
}

Blake2b512 hash_in_pieces(std::string_view package) {
    PackageHasher hasher;
    for (std::size_t offset = 0; offset < package.size(); offset += download_piece) {
        // substr shortens the last piece to what is left, so a size that is no multiple of the
        // piece needs no special case.
        hasher.update(package.substr(offset, download_piece));
    }
    return hasher.finish();
}

// Shows a program's output only when it fails. The first argument is the program's name and must
// be present, because the message prints it.
bool run_quietly(const std::vector<std::string>& arguments) {
    const auto run = zorvia::testing::run_program(arguments);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", arguments[0].c_str(), run.output.c_str());
    }
    return run.exit_code == 0;
}

// The same signature in two forms: the path is handed to minisign -V, the base64 of the file's
// text to our check.
struct Comparison {
    const char* name;
    std::string signature_file;
    std::string signature_base64;
};

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const zorvia::testing::TempFolder folder;
    const auto path = [&folder](const char* name) { return (folder.path() / name).string(); };

    const std::string package = random_package(megabytes * 1024 * 1024);
    zorvia::testing::write_text(path("package"), package);
    // The key pair has to exist before either signing call, and || stops at the first failure. -W
    // creates the secret key without a password, so no step waits for input.
    if (!run_quietly({"minisign", "-G", "-W", "-p", path("key.pub"), "-s", path("key.sec")}) ||
        !run_quietly({"minisign", "-S", "-s", path("key.sec"), "-m", path("package"), "-x",
                      path("prehashed.sig"), "-t", "bench"}) ||
        !run_quietly({"minisign", "-S", "-l", "-s", path("key.sec"), "-m", path("package"), "-x",
                      path("legacy.sig"), "-t", "bench"})) {
        return 1;
    }
    const std::string key =
        zorvia::testing::sodium_base64(zorvia::testing::read_text(path("key.pub")));
    const std::vector<Comparison> comparisons{
        {"prehashed", path("prehashed.sig"),
         zorvia::testing::sodium_base64(zorvia::testing::read_text(path("prehashed.sig")))},
        {"legacy", path("legacy.sig"),
         zorvia::testing::sodium_base64(zorvia::testing::read_text(path("legacy.sig")))},
    };

    std::printf("package: %zu MB, median of %d runs, wall time\n", megabytes, repeats);
    std::printf("(a) whole check, ours (hash in %zu KiB pieces + check) vs minisign -V:\n",
                download_piece / 1024);
    for (const auto& comparison : comparisons) {
        bool passed = true;
        const double ours = median(timings(repeats, [&] {
            // Hashing sits inside the timed work, so this figure covers the whole cost and not
            // just the final check.
            const auto digest = hash_in_pieces(package);
            passed = passed &&
                     check_package_signature(package, digest, comparison.signature_base64, key);
        }));
        bool minisign_passed = true;
        // This time includes starting the process and reading the package from its file, while
        // ours starts with the bytes in memory.
        const double theirs = median(timings(repeats, [&] {
            minisign_passed =
                minisign_passed && run_quietly({"minisign", "-V", "-q", "-p", path("key.pub"), "-m",
                                                path("package"), "-x", comparison.signature_file});
        }));
        // One failed round is enough to end the program before a figure is printed, so a fast
        // rejection can't pass for a good time.
        if (!passed || !minisign_passed) {
            std::fprintf(stderr, "%s: a signature did not verify\n", comparison.name);
            return 1;
        }
        // A ratio below 1 means our check was faster.
        std::printf("  %-9s ours %8.1f ms   minisign -V %8.1f ms   ratio %.2f\n", comparison.name,
                    ours, theirs, ours / theirs);
    }

    const Blake2b512 digest = hash_in_pieces(package);
    // Index 0 is the prehashed entry, by the order of the list above. The digest is computed once
    // outside the lambda, so only the check is timed.
    const auto after_last_byte = timings(200, [&] {
        (void)check_package_signature(package, digest, comparisons[0].signature_base64, key);
    });
    std::printf("(b) prehashed check with the digest ready: median %.3f ms, slowest %.3f ms "
                "(goal: within 10 ms)\n",
                median(after_last_byte),
                *std::max_element(after_last_byte.begin(), after_last_byte.end()));
    // The time of a legacy check grows with the package, so it gets the small number of rounds
    // instead of 200.
    const auto legacy_after_last_byte = timings(repeats, [&] {
        (void)check_package_signature(package, digest, comparisons[1].signature_base64, key);
    });
    std::printf("    legacy check (covers the bytes themselves): median %.1f ms\n",
                median(legacy_after_last_byte));
    return 0;
}
