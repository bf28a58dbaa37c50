#pragma once

// The running program's memory as the kernel reports it, for tests and benchmarks that start it
// under the session runner of the functional tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace zorvia::functional {

// Kibibytes (or the number) of a field of /proc/<pid>/status ("VmRSS", "VmHWM", "PPid").
inline long status_field(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// The program among the children of the session runner that started it, or -1.
inline pid_t find_program_under(pid_t runner) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (executable.filename() == "zorvia_desktop" &&
            status_field(std::stoi(name), "PPid") == runner) {
            return std::stoi(name);
        }
    }
    return -1;
}

// The program once the runner has started it (within five seconds), or -1.
inline pid_t wait_for_program_under(pid_t runner) {
    for (int tries = 0; tries < 100; ++tries) {
        if (const pid_t program = find_program_under(runner); program > 0) {
            return program;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Whether the process has a file whose name starts with `prefix` mapped ("libcurl.so").
inline bool has_mapped(pid_t pid, std::string_view prefix) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos &&
            std::string_view(line).substr(slash + 1).starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Resets the program's peak memory, so that the next VmHWM reading is of what follows.
inline void reset_peak_memory(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

} // namespace zorvia::functional
