#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "platform/group_append.hpp"
#include "platform/log_lock_posix.hpp"

namespace platform {
namespace {

// A line's word, as the kernel's futex calls take it.
int* WordOf(std::atomic<int>& told) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<int*>(&told);
}

// Sleeps while the word holds value (returns at once when it no longer
// does, and may return early: the caller looks again).
void SleepWhile(std::atomic<int>& told, int value) {
    (void)syscall(SYS_futex, WordOf(told), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<int>& told) {
    (void)syscall(SYS_futex, WordOf(told), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a waiting thread looks at its word before it sleeps: a batch is
// often told within a few tens of microseconds, and a sleep and its wake-up
// cost more than that in system calls and trips through the scheduler.
// The clock is read once every few looks.
constexpr auto LookBeforeSleep = std::chrono::microseconds(50);
constexpr int LooksPerClockReading = 32;

// What the word holds once it is no longer unchanged, or unchanged when
// LookBeforeSleep has passed first.
int LookAWhile(const std::atomic<int>& told, int unchanged) {
    const auto until = std::chrono::steady_clock::now() + LookBeforeSleep;
    for (;;) {
        for (int look = 0; look < LooksPerClockReading; ++look) {
            const int fate = told.load(std::memory_order_acquire);
            if (fate != unchanged) {
                return fate;
            }
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return unchanged;
        }
    }
}

}  // namespace

GroupAppendLog::GroupAppendLog(std::string path) : Path(std::move(path)) {}

bool GroupAppendLog::Append(std::string_view line) {
    Waiting own{line};
    // The line waits in Queue, then in the batch that takes it, until it is
    // told its fate; the leader reads nothing of it after that, so no
    // pointer to own is used once this call returns.
    own.Next = Queue.load(std::memory_order_relaxed);
    // cppcheck-suppress danglingLifetime
    while (!Queue.compare_exchange_weak(own.Next, &own, std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
    }
    // Whoever finds no batch under way leads the next one, which takes
    // every line waiting by the time the file is locked (this one among
    // them); the others sleep until their batch is told its fate, or until
    // they are chosen to lead the next.
    if (!Writing.exchange(true, std::memory_order_seq_cst)) {
        WriteBatch();
    }
    for (;;) {
        const int told = own.Told.load(std::memory_order_acquire);
        if (told == Stored || told == Lost) {
            return told == Stored;
        }
        if (told == Lead) {
            own.Told.store(Pending, std::memory_order_relaxed);
            WriteBatch();
            continue;
        }
        // Only a thread that says it sleeps is woken: a fate told before
        // then costs its teller no system call.
        int expected = LookAWhile(own.Told, Pending);
        if (expected == Pending &&
            own.Told.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel)) {
            // Woken early or not, only the teller changes the word now.
            while (own.Told.load(std::memory_order_acquire) == Sleeping) {
                SleepWhile(own.Told, Sleeping);
            }
        }
    }
}

bool GroupAppendLog::CanOpen() const {
    return OpenForAppend(Path).has_value();
}

bool GroupAppendLog::EnsureOpen() {
    if (!File) {
        File = OpenForAppend(Path);
        Reserved = ReservedRoom{};
    }
    return File.has_value();
}

void GroupAppendLog::Tell(Waiting& waiting, Fate fate) {
    // A thread still looking at its word sees the fate without a wake-up.
    // One asleep is woken at its word's address only: woken early, it may
    // have seen its fate and left already, and a wake-up that finds no one
    // there is lost harmlessly.
    if (waiting.Told.exchange(fate, std::memory_order_acq_rel) == Sleeping) {
        WakeOne(waiting.Told);
    }
}

void GroupAppendLog::WriteBatch() {
    const auto began = std::chrono::steady_clock::now();
    for (int led = 1;; ++led) {
        bool stored = false;
        Waiting* batch = WriteWaiting(stored);
        // Lines handed over while this batch was written have a thread
        // waiting for them. The thread awake already leads their batch: a
        // leader woken for them would leave the log idle while it wakes, on
        // every batch. Only for a few batches, and only while they go fast
        // (not after a wait for another process's lock), so that its own
        // answer is not held up for long.
        if (led < MostBatchesLed && Queue.load(std::memory_order_seq_cst) != nullptr &&
            std::chrono::steady_clock::now() - began < LeadFor) {
            TellAll(batch, stored);
            continue;
        }
        // Otherwise the latest to come leads the next batch, unless one of
        // them has just taken the lead itself (a line handed over after
        // this look finds Writing free and leads). The lead goes first and
        // the batch is told after, so that the next batch is not held up
        // by the wake-ups of this one's threads.
        Writing.store(false, std::memory_order_seq_cst);
        if (Queue.load(std::memory_order_seq_cst) != nullptr &&
            !Writing.exchange(true, std::memory_order_seq_cst)) {
            // Only a leader takes the queue, and this thread leads again: it
            // still holds what it saw.
            Tell(*Queue.load(std::memory_order_acquire), Lead);
        }
        TellAll(batch, stored);
        return;
    }
}

void GroupAppendLog::TellAll(Waiting* batch, bool stored) {
    while (batch != nullptr) {
        Waiting* const next = batch->Next;  // read before the line's thread may leave
        Tell(*batch, stored ? Stored : Lost);
        batch = next;
    }
}

GroupAppendLog::Waiting* GroupAppendLog::WriteWaiting(bool& stored) {
    stored = false;
    bool ready = false;
    LogAppendState state;
    try {
        // The file's lock first, without holding up the threads that hand
        // lines over meanwhile: they join this batch.
        ready = EnsureOpen() && LockForAppend(*File, state);
        if (!ready) {
            File.reset();  // opened again by the next batch
        }
    } catch (...) {
        ready = false;  // no memory to open the log: as if it could not be
    }
    // Every line handed over by now, in the order they came.
    Waiting* batch = nullptr;
    for (Waiting* taken = Queue.exchange(nullptr, std::memory_order_acquire); taken != nullptr;) {
        Waiting* const next = taken->Next;
        taken->Next = batch;
        batch = taken;
        taken = next;
    }
    if (ready) {
        try {
            Bytes.clear();
            for (const Waiting* waiting = batch; waiting != nullptr; waiting = waiting->Next) {
                Bytes += waiting->Line;
            }
            stored = WriteLockedAppend(*File, state, Bytes, &Reserved);
        } catch (...) {
            // Out of memory for the batch's bytes: none of its lines
            // stored, each request told so like any failed append.
            stored = false;
        }
        UnlockAppend(*File, state);
    }
    return batch;
}

}  // namespace platform
