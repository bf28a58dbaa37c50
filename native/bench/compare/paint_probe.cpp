// Runs one program the way a user starts it and reports what a user would see and pay: the time
// from exec to given pixels painted on the X server, and the proportional memory (PSS) of the
// whole process tree after it has sat idle. The probe makes itself a child subreaper, so helper
// processes that re-parent (the engine's web and network processes, bwrap, crashpad) stay in
// the tree that is measured and ended.
// Usage: bench_paint_probe --first X,Y,RRGGBB [--setup X,Y,RRGGBB] [--tolerance N]
//                          [--idle SECONDS] -- program [arguments...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program in a child process, polls single screen pixels until they show the wanted
// colours, then sums the memory of the process tree and ends it. All times count from one clock
// reading taken just before the fork. The subreaper setting also comes before the fork, so that
// orphaned helpers re-parent to the probe, where descendants() can find them and reap_all() can
// collect them. The exit code is 2 for unusable arguments or no display, and 1 when the program
// ends early or a wanted pixel does not appear in time.
struct Pixel {
    int x = 0;
    int y = 0;
    unsigned long rgb = 0;
};

// For "10,20,f0f9ff" this gives x 10, y 20 and rgb 0xf0f9ff. The width of six leaves the seventh
// byte of the buffer for the terminating zero. Text without all three parts gives nullopt, which
// main treats like an option that was not given.
std::optional<Pixel> parse_pixel(const std::string& text) {
    Pixel pixel;
    char colour[7] = {};
    if (std::sscanf(text.c_str(), "%d,%d,%6s", &pixel.x, &pixel.y, colour) != 3) {
        return std::nullopt;
    }
    pixel.rgb = std::strtoul(colour, nullptr, 16);
    return pixel;
}

// Compares blue, green and red in turn (shifts 0, 8 and 16), each within the tolerance: with 6, a
// wanted f0 accepts ea to f6. A pixel that cannot be read counts as not shown.
bool shows(Display* display, const Pixel& wanted, int tolerance) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), wanted.x, wanted.y, 1, 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long seen = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    for (int shift = 0; shift <= 16; shift += 8) {
        // Both sides become int before the subtraction because an unsigned difference would wrap:
        // 0x10 against 0x12 has to give -2.
        const int difference = static_cast<int>((seen >> shift) & 0xFF) -
                               static_cast<int>((wanted.rgb >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) {
            return false;
        }
    }
    return true;
}

// Every process below this one, found by parent links in /proc.
std::vector<pid_t> descendants() {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only entries whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and this read; the stream then yields no lines and
        // the process is left out.
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("PPid:")) {
                children.emplace(std::stoi(line.substr(5)), std::stoi(name));
                break;
            }
        }
    }
    std::vector<pid_t> found;
    // The walk starts at the probe, which is not itself added, and queues each child it finds as a
    // parent to expand in turn.
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

// Returns KiB; stol skips the blanks before the number and stops at the unit after it. A process
// that has gone, or whose file cannot be read, counts as 0.
long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:")) {
            return std::stol(line.substr(4));
        }
    }
    return 0;
}

// Runs until no child has an exit status waiting: waitpid gives 0 while children still run and -1
// when there are none. Ended children that were not collected would stay in /proc as zombies, and
// descendants() would keep finding them.
void reap_all() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Asks the program to end, then everything left below the probe, then forces what remains.
void end_tree(pid_t program) {
    kill(program, SIGTERM);
    // At most 100 steps of 50 ms, about 5 s. SIGTERM goes to the whole tree after about 1.5 s
    // (step 30) and SIGKILL after about 3 s (step 60); the loop ends early once the tree is empty.
    for (int step = 0; step < 100 && !descendants().empty(); ++step) {
        reap_all();
        if (step == 30) {
            for (const pid_t pid : descendants()) {
                kill(pid, SIGTERM);
            }
        }
        if (step == 60) {
            for (const pid_t pid : descendants()) {
                kill(pid, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reap_all();
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    std::optional<Pixel> first;
    std::optional<Pixel> setup;
    int tolerance = 6;
    double idle_seconds = 5;
    // Stays 0 when there is no "--", which cannot be a real position because argv[0] is the probe
    // itself.
    int command = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            command = i + 1;
            break;
        }
        // Each option takes a value, so a last argument without one ends the parsing and leads to
        // the usage message.
        if (i + 1 >= argc) {
            break;
        }
        if (argument == "--first") {
            first = parse_pixel(argv[++i]);
        } else if (argument == "--setup") {
            setup = parse_pixel(argv[++i]);
        } else if (argument == "--tolerance") {
            tolerance = std::atoi(argv[++i]);
        } else if (argument == "--idle") {
            idle_seconds = std::atof(argv[++i]);
        }
    }
    if (!first || command == 0 || command >= argc) {
        std::fprintf(stderr,
                     "usage: %s --first X,Y,RRGGBB [--setup X,Y,RRGGBB] [--tolerance N] "
                     "[--idle SECONDS] -- program [arguments...]\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const auto start = Clock::now();
    const pid_t program = fork();
    if (program == 0) {
        // A successful exec does not return. On failure _exit skips the exit handlers and buffers
        // copied from the parent, which then sees its child end and returns 1.
        execvp(argv[command], argv + command);
        std::perror("exec");
        _exit(127);
    }
    std::optional<double> first_ms;
    std::optional<double> setup_ms;
    // Polls until the wanted pixels have been seen or 60 s have passed; the setup pixel counts
    // only if one was given.
    while (ms_since(start) < 60'000 && (!first_ms || (setup && !setup_ms))) {
        if (!first_ms && shows(display, *first, tolerance)) {
            first_ms = ms_since(start);
        }
        if (setup && !setup_ms && shows(display, *setup, tolerance)) {
            setup_ms = ms_since(start);
            // If the setup pixel shows before the first one was ever seen, the first takes the
            // same time as its upper bound.
            first_ms = first_ms.value_or(*setup_ms);
        }
        if (waitpid(program, nullptr, WNOHANG) == program) {
            std::fprintf(stderr, "%s ended before it painted\n", argv[command]);
            XCloseDisplay(display);
            return 1;
        }
        // This pause limits the resolution: a time can be late by about 2 ms plus the cost of the
        // pixel reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    long total = 0;
    std::string parts;
    const auto tree = descendants();
    for (const pid_t pid : tree) {
        const long pss = pss_kib(pid);
        total += pss;
        std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        std::getline(name, comm);
        // Each entry brings its own leading blank, so the list can follow "tree_kib" directly when
        // printed.
        parts += ' ' + comm + '=' + std::to_string(pss);
    }
    end_tree(program);
    XCloseDisplay(display);
    // Tested only after the tree has been ended, so a timeout still stops the program.
    if (!first_ms) {
        std::fprintf(stderr, "%s: not painted within 60 s\n", argv[command]);
        return 1;
    }
    std::printf("first_paint_ms %.1f\n", *first_ms);
    if (setup) {
        if (!setup_ms) {
            std::fprintf(stderr, "%s: setup screen not painted within 60 s\n", argv[command]);
            return 1;
        }
        std::printf("setup_ms %.1f\n", *setup_ms);
    }
    std::printf("pss_kib %ld\nprocesses %zu\ntree_kib%s\n", total, tree.size(), parts.c_str());
    return 0;
}
