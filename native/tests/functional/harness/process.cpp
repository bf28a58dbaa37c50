/*
 * Runs programs in two ways: run_command() goes through the shell and blocks until the command
 * ends, while ChildProcess forks a program that runs beside the test and writes to a file. In
 * ChildProcess, running() is the one place that reaps the child and fills status_; waiting and
 * killing build on it. Nothing is locked, so use an object from one thread.
 */
#include "process.hpp"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorvia::functional {
namespace {

// The pointers lead into the strings' own buffers, so `texts` must outlive them unchanged. exec
// needs the closing null.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

CommandResult run_command(const std::vector<std::string>& command) {
    std::string line;
    for (const auto& part : command) {
        line += "'";
        for (const char c : part) {
            // A single quote closes the quoting, adds an escaped quote and opens it again: it's
            // becomes 'it'\''s'.
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += "' ";
    }
    line += "2>&1";
    CommandResult result;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        result.output.append(buffer.data(), got);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& output_file)
    : output_file_(output_file) {
    std::vector<std::string> arguments = command;
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        merged[name] = value;
    }
    std::vector<std::string> environment_texts;
    environment_texts.reserve(merged.size());
    for (const auto& [name, value] : merged) {
        environment_texts.push_back(name + "=" + value);
    }
    // Built before fork(), because in a child of a threaded process the heap lock may be held by a
    // thread that no longer exists.
    auto argv = c_strings(arguments);
    auto envp = c_strings(environment_texts);

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only if exec failed; _exit skips the test's own exit handlers and buffered
        // output.
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first and
    // kill_group() can address it.
    setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        kill_group();
    }
}

void ChildProcess::kill_group() {
    // Once the child is reaped its number may be reused, so no signal is sent after status_ is
    // set.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        wait_for_exit(std::chrono::seconds(5));
    }
}

bool ChildProcess::running() {
    if (status_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Exit code 3 is kept as 3, death by SIGKILL as -9. It is stored because a child can be
        // reaped only once.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string ChildProcess::output() const {
    std::ifstream file(output_file_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace zorvia::functional
