// Times whole processes the way a web server starts a CGI program: one
// posix_spawn and one wait per run, with the timer's own environment (the
// caller makes it bare), standard input and output on /dev/null.
//
//   bench_spawn ROUNDS NAME=PROGRAM[,ARGUMENT...]...
//
// Every round runs each command once, starting with a different command in
// turn, so that a change in the machine's load falls on all of them alike.
// Prints one line per command:
//   NAME runs median_us p10_us p90_us mean_us median_cpu_us peak_rss_kb
// (the peak resident set from one more run, traced to read it at the exit)
// then, for the first command against each other one, the median of the
// per-round ratios of their times:
//   ratio FIRST/OTHER value
// Exits non-zero when a run fails to start or does not exit with status 0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Command {
    std::string Name;
    std::vector<std::string> Arguments;  // the program first
    std::vector<double> WallMicroseconds;
    std::vector<double> CpuMicroseconds;
    long MaxRssKilobytes = 0;
};

struct Run {
    bool Succeeded = false;
    double WallMicroseconds = 0;
    double CpuMicroseconds = 0;
};

double Microseconds(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1e6 +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e3;
}

double Microseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

// VmHWM of a process, in kilobytes, or -1.
long HighWaterKilobytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        constexpr std::string_view Key = "VmHWM:";
        if (line.starts_with(Key)) {
            return std::strtol(line.substr(Key.size()).c_str(), nullptr, 10);
        }
    }
    return -1;
}

std::vector<char*> ArgumentVector(const Command& command) {
    std::vector<char*> argv(command.Arguments.size() + 1, nullptr);
    // exec takes char* const[] and writes nothing through it.
    std::transform(command.Arguments.begin(), command.Arguments.end(), argv.begin(),
                   [](const std::string& argument) {
                       return const_cast<char*>(argument.c_str());  // NOLINT(*-const-cast)
                   });
    return argv;
}

Run RunOnce(const Command& command, const posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv = ArgumentVector(command);
    Run run;
    timespec start{};
    timespec stop{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return run;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &stop);
    run.Succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.WallMicroseconds = Microseconds(start, stop);
    run.CpuMicroseconds = Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
    return run;
}

// The program's own peak resident set, VmHWM of its memory, read while it
// stops at its exit under ptrace. (The kernel's maximum resident set of a
// child, from wait4, also counts the memory it replaced at exec: the timer's.)
long PeakResidentKilobytes(const Command& command) {
    std::vector<char*> argv = ArgumentVector(command);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    long peak = -1;
    int status = 0;
    // Stopped after exec: ask to stop again at the exit, before the memory goes.
    if (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT);
        ptrace(PTRACE_CONT, child, nullptr, nullptr);
    }
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = HighWaterKilobytes(child);
        }
        const int pass = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, child, nullptr, pass);
    }
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return succeeded ? peak : -1;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto at =
        static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
    return values[at];
}

std::string Fixed(double value, int decimals = 1) {
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    return {text.data(), result.ptr};
}

void Print(const std::string& line) {
    (void)std::fputs((line + "\n").c_str(), stdout);
}

void Complain(const std::string& line) {
    (void)std::fputs((line + "\n").c_str(), stderr);
}

bool ParseCommand(const std::string& text, Command& command) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        return false;
    }
    command.Name = text.substr(0, equals);
    std::size_t from = equals + 1;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        command.Arguments.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos) {
            return true;
        }
        from = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    const long rounds = arguments.size() > 2 ? std::strtol(arguments[1], nullptr, 10) : 0;
    std::vector<Command> commands(arguments.size() > 2 ? arguments.size() - 2 : 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!ParseCommand(arguments[i + 2], commands[i])) {
            commands.clear();
            break;
        }
    }
    if (rounds < 1 || commands.empty()) {
        Complain("usage: bench_spawn ROUNDS NAME=PROGRAM[,ARGUMENT...]...");
        return 2;
    }

    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // Memory first, while the timer's own heap (which the fork copies) is
    // still small.
    for (Command& command : commands) {
        command.MaxRssKilobytes = PeakResidentKilobytes(command);
        if (command.MaxRssKilobytes < 0) {
            Complain(command.Name + ": memory run failed");
            return 1;
        }
    }

    const std::size_t count = commands.size();
    std::vector<std::vector<double>> per_round_ratio(count);
    for (long round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
            Command& command = commands[(k + static_cast<std::size_t>(round)) % count];
            const Run run = RunOnce(command, actions);
            if (!run.Succeeded) {
                Complain(command.Name + ": run " + std::to_string(round) + " failed");
                return 1;
            }
            command.WallMicroseconds.push_back(run.WallMicroseconds);
            command.CpuMicroseconds.push_back(run.CpuMicroseconds);
        }
        for (std::size_t k = 1; k < count; ++k) {
            per_round_ratio[k].push_back(commands[0].WallMicroseconds.back() /
                                         commands[k].WallMicroseconds.back());
        }
    }
    posix_spawn_file_actions_destroy(&actions);

    for (const Command& command : commands) {
        const double sum =
            std::accumulate(command.WallMicroseconds.begin(), command.WallMicroseconds.end(), 0.0);
        const std::vector<double>& wall = command.WallMicroseconds;
        Print(command.Name + " " + std::to_string(wall.size()) + " " + Fixed(Quantile(wall, 0.5)) +
              " " + Fixed(Quantile(wall, 0.1)) + " " + Fixed(Quantile(wall, 0.9)) + " " +
              Fixed(sum / static_cast<double>(wall.size())) + " " +
              Fixed(Quantile(command.CpuMicroseconds, 0.5)) + " " +
              std::to_string(command.MaxRssKilobytes));
    }
    for (std::size_t k = 1; k < count; ++k) {
        Print("ratio " + commands[0].Name + "/" + commands[k].Name + " " +
              Fixed(Quantile(per_round_ratio[k], 0.5), 3));
    }
    return 0;
}
