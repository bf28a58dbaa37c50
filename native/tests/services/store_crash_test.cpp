#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services/store/settings_format.hpp"
#include "services/store/store.hpp"
#include "store_test_support.hpp"

namespace zorvia::services::store {
namespace {

// Content of generation `n`: large enough that one write takes several system calls, and
// checkable, so that a file mixing two generations is caught.
std::string payload_of(std::uint64_t n) {
    std::string payload(48UZ * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + (n * 31 + i * 7) % 26);
    }
    return payload;
}

// The generation the file holds, or nullopt when the file is torn or inconsistent. A missing
// file is generation 0.
std::optional<std::uint64_t> generation_on_disk(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) {
        return 0;
    }
    auto entries = read_settings(testing::read_text(file));
    if (!entries || !entries->contains("seq") || !entries->contains("payload")) {
        return std::nullopt;
    }
    const auto seq = entries->at("seq").get<std::uint64_t>();
    if (entries->at("payload") != payload_of(seq)) {
        return std::nullopt;
    }
    return seq;
}

// Saves generation after generation, reporting each finished save on `report`. Never returns.
[[noreturn]] void write_forever(const std::filesystem::path& file, std::uint64_t from, int report) {
    auto environment = std::make_shared<StoreEnvironment>();
    environment->timers = std::make_shared<testing::ManualTimers>();
    Store store(environment, StoreSetup{.path = file,
                                        .entries = {},
                                        .defaults = std::nullopt,
                                        .auto_save_delay = std::nullopt,
                                        .format = json_format(),
                                        .file_malformed = false});
    for (std::uint64_t n = from + 1;; ++n) {
        store.set("seq", n);
        store.set("payload", payload_of(n));
        // A parent that stopped reading ends the trial; the writer has nothing left to report to.
        if (store.save() && ::write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) {
            ::_exit(3);
        }
    }
}

int trial_count() {
    if (const char* wanted = std::getenv("ZORVIA_STORE_CRASH_TRIALS")) {
        return std::max(1, std::atoi(wanted));
    }
    return 150;
}

// A writer killed with SIGKILL at random moments: after every kill the file parses and holds
// either the last generation whose save finished or the one being written.
TEST(StoreCrashSafety, AKilledWriterNeverLeavesATornFile) {
    testing::TempFolder folder;
    const auto file = folder.path() / "data" / "settings.json";
    std::mt19937 random(20240611);
    // One save takes about 10 ms on a disk that honours fsync; the kills spread over several.
    std::uniform_int_distribution<int> delay_us(0, 30'000);
    const int trials = trial_count();
    int torn = 0;
    int mid_write = 0;
    std::uint64_t on_disk = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::array<int, 2> report{};
        ASSERT_EQ(::pipe2(report.data(), O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            write_forever(file, on_disk, report[1]);
        }
        ::close(report[1]);
        // Kill at a random moment after the child's first finished save, so that every trial
        // lands somewhere in the cycle of writes however slow the machine or the build is.
        std::uint64_t acknowledged = on_disk;
        std::uint64_t n = 0;
        if (::read(report[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
            acknowledged = n;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        while (::read(report[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
            acknowledged = n;
        }
        ::close(report[0]);

        const auto generation = generation_on_disk(file);
        if (!generation || (*generation != acknowledged && *generation != acknowledged + 1)) {
            ++torn;
            ADD_FAILURE() << "trial " << trial << ": file holds "
                          << (generation ? std::to_string(*generation) : "torn content")
                          << " after acknowledged generation " << acknowledged;
            break;
        }
        mid_write += *generation == acknowledged + 1 ? 1 : 0;
        on_disk = *generation;
    }
    std::cout << "crash trials: " << trials << ", torn files: " << torn
              << ", kills after the rename but before the acknowledgement: " << mid_write
              << ", last generation: " << on_disk << "\n";
    RecordProperty("crash_trials", trials);
    RecordProperty("torn_files", torn);
    EXPECT_EQ(torn, 0);
    EXPECT_GE(on_disk, static_cast<std::uint64_t>(trials));
}

} // namespace
} // namespace zorvia::services::store
