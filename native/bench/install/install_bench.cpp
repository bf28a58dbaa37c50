// Installs a 200 MB update package (a bundle of a few large random files and many small ones)
// once with install_package and once as `tar -xzf` into a folder beside the bundle plus `mv` into
// place, and prints the times, their ratio (goal: at most 1.2) and the installation's peak
// memory against the package size.
// Usage: bench_install [work folder, default $TMPDIR or /tmp]
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/updater/package_install.hpp"
#include "services/updater/staging_folders.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Packs a generated bundle and installs it in two ways, each over its own small existing bundle.
// Both ways start alike: a fixed seed gives the two old bundles the same content, and a sync
// before each run keeps earlier writes from being flushed at its expense. The tar way runs through
// the shell, with its flush timed apart. The other runs in a forked child, which sends its seconds
// back through a pipe while the parent reads its peak memory from wait4. The work folder is
// removed at the end.
constexpr int large_files = 4;
// Four files of 45 MiB give 180 MiB of random data that gzip cannot shrink; the 5,000 small files
// add about 20 MB of text that it can.
constexpr std::size_t large_file_size = 45UZ << 20U;
constexpr int small_files = 5000;
constexpr std::size_t small_file_size = 4096;

void write_random(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    // Writes eight bytes at a time, so a size that is not a multiple of 8 would leave up to 7 zero
    // bytes at the end.
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// Small files compress like code and data files do: random words from a short list.
void write_text_like(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    static constexpr std::array<std::string_view, 8> words = {
        "zorvia ", "bundle ", "return ", "const ", "school ", "window ", "update ", "{}\n"};
    std::string text;
    // Whole words are appended, the longest 7 bytes, so a file can pass the asked size by up to 6
    // bytes.
    while (text.size() < size) {
        text += words.at(random() % words.size());
    }
    std::ofstream(path, std::ios::binary) << text;
}

// With large set this makes the new bundle to be packed; without it, a small one with ten text
// files that stands for the installation being replaced.
void make_bundle(const fs::path& bundle, bool large) {
    std::mt19937_64 random(42);
    fs::create_directories(bundle / "share");
    std::ofstream(bundle / "zorvia.bundle") << "marker\n";
    write_text_like(bundle / "zorvia_desktop", 1UZ << 20U, random);
    // A file made by ofstream has no execute permission, so it is added here and the other bits
    // are kept.
    fs::permissions(bundle / "zorvia_desktop", fs::perms::owner_exec, fs::perm_options::add);
    for (int index = 0; large && index < large_files; ++index) {
        write_random(bundle / "share" / ("data" + std::to_string(index) + ".bin"), large_file_size,
                     random);
    }
    for (int index = 0; index < (large ? small_files : 10); ++index) {
        // Spreads the files over 50 folders, 100 in each for the full bundle: file 57 goes to
        // part7.
        const auto folder = bundle / "share" / ("part" + std::to_string(index % 50));
        fs::create_directories(folder);
        write_text_like(folder / ("file" + std::to_string(index) + ".txt"), small_file_size,
                        random);
    }
}

// Ends the program at the first command that fails, so no time is printed for work that did not
// complete.
void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) { // NOLINT(concurrency-mt-unsafe,cert-env33-c)
        std::cerr << "failed: " << command << '\n';
        std::exit(1);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ChildRun {
    double seconds = 0;
    long peak_kib = 0;
};

// In a child, so that its peak memory is the installation's alone: it reads the package into
// memory, as the updater holds it, and installs it.
ChildRun install_in_child(const fs::path& package, const fs::path& location) {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0) {
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Read at its exact size, so that no growing string inflates the peak.
        std::string bytes(fs::file_size(package), '\0');
        std::ifstream(package, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The clock starts once the package is in memory, so the figure covers the installation
        // and not the reading.
        const auto start = Clock::now();
        const auto installed = zorvia::services::updater::install_package(bytes, location);
        const double seconds = seconds_since(start);
        if (!installed) {
            std::cerr << "install_package: " << installed.error() << '\n';
            ::_exit(1);
        }
        // The raw bytes of the double can cross the pipe because both ends are the same program. A
        // short write counts as a failure.
        const bool reported =
            ::write(ends[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
        ::_exit(reported ? 0 : 1);
    }
    ::close(ends[1]);
    ChildRun run;
    // Waits for the child's figure. The parent has closed its own write end, so a child that ends
    // without writing gives end of file here instead of a wait without end.
    if (::read(ends[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) {
        std::exit(1);
    }
    ::close(ends[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // wait4 reports the usage of this one child, and Linux gives ru_maxrss in KiB.
    run.peak_kib = usage.ru_maxrss;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    const char* temp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe)
    const fs::path base = arguments.size() > 1 ? fs::path(arguments[1])
                          : temp != nullptr    ? fs::path(temp)
                                               : fs::path("/tmp");
    // mkdtemp replaces the six X characters in place, so it needs a string it can write to, which
    // then holds the real path.
    std::string name = (base / "zorvia-bench-install-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        std::cerr << "cannot make a work folder in " << base << '\n';
        return 1;
    }
    const fs::path work = name;
    const auto package = work / "package.tar.gz";
    make_bundle(work / "source" / "Zorvia", true);
    // Packing from the source folder makes Zorvia the top entry of the archive, the name the mv
    // below relies on.
    run_shell("tar -C '" + (work / "source").string() + "' -czf '" + package.string() + "' Zorvia");
    const auto package_size = fs::file_size(package);
    make_bundle(work / "ours" / "Zorvia", false);
    make_bundle(work / "tar" / "Zorvia", false);
    run_shell("sync");

    const auto tar_start = Clock::now();
    // Unpacking beside the bundle keeps both mv steps within one file system, where they are
    // renames and not copies. The && stops at the first failure, and the old bundle stays as .old,
    // so its removal is not in the time.
    run_shell("cd '" + (work / "tar").string() + "' && mkdir .staging && tar -xzf '" +
              package.string() + "' -C .staging && mv Zorvia .old && mv .staging/Zorvia Zorvia");
    const double tar_seconds = seconds_since(tar_start);
    const auto flush_start = Clock::now();
    // With -f, sync flushes only the file system that holds this folder.
    run_shell("sync -f '" + (work / "tar").string() + "'");
    const double tar_flush_seconds = seconds_since(flush_start);
    run_shell("sync");

    const auto ours = install_in_child(package, work / "ours" / "Zorvia");

    std::printf("package: %.1f MB (%d files of %zu MB, %d of %zu KB)\n",
                static_cast<double>(package_size) / 1e6, large_files, large_file_size >> 20U,
                small_files, small_file_size >> 10U);
    std::printf("tar -xzf + mv:           %.2f s (%.2f s with sync -f afterwards)\n", tar_seconds,
                tar_seconds + tar_flush_seconds);
    std::printf("install_package:         %.2f s (including its syncfs)\n", ours.seconds);
    // The second ratio adds the flush to the tar side: 2.0 s against 1.6 s plus 0.4 s prints 1.25
    // and 1.00.
    std::printf("ratio against tar + mv:  %.2f (%.2f against tar + mv + sync -f; goal <= 1.2)\n",
                ours.seconds / tar_seconds, ours.seconds / (tar_seconds + tar_flush_seconds));
    // Dividing KiB by 1024 gives MiB, and 1.048576 turns that into MB of a million bytes, the unit
    // used for the package: 204,800 KiB is 200 MiB or 209.7 MB. The ratio beside it compares plain
    // bytes.
    std::printf("peak memory of install:  %.1f MB, %.2f x the package\n",
                static_cast<double>(ours.peak_kib) / 1024.0 * 1.048576,
                static_cast<double>(ours.peak_kib) * 1024.0 / static_cast<double>(package_size));
    zorvia::services::updater::remove_tree(work);
    return 0;
}
