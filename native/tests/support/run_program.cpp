/*
 * Runs a child process and collects its exit code and output through one pipe. The parent drops
 * its write end after the spawn, reads until end of file, and only then waits for the child. Every
 * early return hands back the default result, with exit code -1 and no output, while the owning
 * objects release the descriptors and file actions.
 */
#include "support/run_program.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorvia::testing {
namespace {

// Closes its descriptor once.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() { reset(); }
    int get() const { return descriptor_; }
    // Setting -1 makes a second call harmless: run_program resets the write end early, and the
    // destructor must not close a number that may since be reused.
    void reset() {
        if (descriptor_ >= 0) {
            close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

// posix_spawn's file actions, destroyed with the object.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

} // namespace

ProgramRun run_program(const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::array<int, 2> pipe_ends{-1, -1};
    if (arguments.empty() || pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
        return run;
    }
    OwnedDescriptor read_end(pipe_ends[0]);
    OwnedDescriptor write_end(pipe_ends[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates stay open across exec, while the original pipe ends close through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDERR_FILENO);

    // argv needs writable char pointers, so they point into this copy, which must outlive the
    // spawn.
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
        return run;
    }
    // Only the child writes now; its end of the pipe closing is the end of its output.
    write_end.reset();
    // Reading comes before waitpid: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(read_end.get(), buffer.data(), buffer.size());
        if (got > 0) {
            run.output.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace zorvia::testing
