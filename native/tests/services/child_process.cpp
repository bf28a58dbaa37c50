/*
 * Runs a function in a forked process and brings its text back through a pipe. The child writes
 * the report and exits with 0 if it is empty, otherwise 1; the parent reads to end of file and
 * only then collects the exit status.
 */
#include "child_process.hpp"

#include <array>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvia::services::store::testing {

ChildOutcome run_in_child(const std::function<std::string()>& body) {
    std::array<int, 2> pipe_ends{};
    if (::pipe(pipe_ends.data()) != 0) {
        return {.exited = false, .exit_code = -1, .report = "pipe failed"};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return {.exited = false, .exit_code = -1, .report = "fork failed"};
    }
    if (child == 0) {
        ::close(pipe_ends[0]);
        const std::string report = body();
        std::string_view left = report;
        while (!left.empty()) {
            const ssize_t written = ::write(pipe_ends[1], left.data(), left.size());
            if (written <= 0) {
                break;
            }
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(report.empty() ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    ChildOutcome outcome;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    // Reading comes before waitpid because a child with a report larger than the pipe's buffer
    // blocks until someone drains it.
    while ((got = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0) {
        outcome.report.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives exited false and code -1.
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace zorvia::services::store::testing
