// The worker processes of quiz-fcgi, replaced as they end (Linux).
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/workers.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often the supervisor looks at its workers and at stop(): a worker
// that ends is replaced within this (or at once, when the signal of its end
// wakes it).
constexpr auto CheckInterval = std::chrono::milliseconds(50);
// A worker that ends as soon as it starts (a broken set-up) is not started
// again faster than this, so that a failing start does not spin.
constexpr auto RestartSpacing = std::chrono::milliseconds(200);

struct Slot {
    pid_t Pid = -1;
    Clock::time_point Started;
};

// SIGCHLD, held while the supervisor runs and taken by its pause: no
// handler, so that no runtime between the kernel and the program can defer
// or drop the wake-up. Restored on leaving, and in each worker at its start.
class HeldChildSignal {
public:
    HeldChildSignal() {
        sigemptyset(&Child);
        sigaddset(&Child, SIGCHLD);
        (void)pthread_sigmask(SIG_BLOCK, &Child, &Before);
    }
    HeldChildSignal(const HeldChildSignal&) = delete;
    HeldChildSignal& operator=(const HeldChildSignal&) = delete;
    HeldChildSignal(HeldChildSignal&&) = delete;
    HeldChildSignal& operator=(HeldChildSignal&&) = delete;
    ~HeldChildSignal() { Release(); }

    void Release() const { (void)pthread_sigmask(SIG_SETMASK, &Before, nullptr); }

    // Returns when a worker has ended (or may have), or after length.
    void Pause(Clock::duration length) const {
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
        timespec wait{};
        wait.tv_sec = static_cast<std::time_t>(nanoseconds / 1000000000);
        wait.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        (void)sigtimedwait(&Child, nullptr, &wait);
    }

private:
    sigset_t Child{};
    sigset_t Before{};
};

// A new worker in the slot: the child serves and ends; the parent notes it.
bool Start(Slot& slot, const std::function<int()>& serve, const HeldChildSignal& held) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // A worker has no children; the requests to end stay held.
        held.Release();
        // Ends with its supervisor, however that ends (the request to end
        // waits, held, until the worker takes it and drains).
        (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            std::_Exit(0);
        }
        std::exit(serve());
    }
    slot.Pid = pid;
    slot.Started = Clock::now();
    return true;
}

void StopAll(std::vector<Slot>& slots) {
    for (const Slot& slot : slots) {
        if (slot.Pid > 0) {
            (void)kill(slot.Pid, SIGTERM);
        }
    }
    for (Slot& slot : slots) {
        while (slot.Pid > 0 && waitpid(slot.Pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        slot.Pid = -1;
    }
}

}  // namespace

bool RunWorkers(int count, const std::function<int()>& serve, bool (*stop)()) {
    // A worker's end ends the pause, so that it is replaced at once.
    const HeldChildSignal held;

    std::vector<Slot> slots(static_cast<std::size_t>(count));
    bool any = false;
    for (Slot& slot : slots) {
        any = Start(slot, serve, held) || any;
    }
    if (!any) {
        WriteStandardError("quiz-fcgi: cannot start a worker process\n");
        return false;
    }
    while (!stop()) {
        pid_t ended = 0;
        while ((ended = waitpid(-1, nullptr, WNOHANG)) > 0) {
            for (Slot& slot : slots) {
                if (slot.Pid == ended) {
                    slot.Pid = -1;
                }
            }
        }
        const Clock::time_point now = Clock::now();
        for (Slot& slot : slots) {
            if (slot.Pid < 0 && now - slot.Started >= RestartSpacing) {
                (void)Start(slot, serve, held);
            }
        }
        held.Pause(CheckInterval);
    }
    StopAll(slots);
    return true;
}

}  // namespace platform
