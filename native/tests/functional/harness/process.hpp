#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvia::functional {

struct CommandResult {
    int status = -1;
    std::string output; // standard output and error together
};

// Runs a command to its end and collects what it printed.
CommandResult run_command(const std::vector<std::string>& command);

// A child process with its output in a file; killed (whole process group) if still running when
// the object goes away.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& command,
                 const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& output_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, or nullopt if it did not end in time (or died by a signal: -signal).
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    void kill_group();
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_file_;
};

} // namespace zorvia::functional
