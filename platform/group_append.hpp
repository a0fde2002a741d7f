// The visit log of a process whose threads serve many requests at once
// (quiz-fcgi): its lines written by group commit.
//
// One line per lock made the log a serial point: every thread took the
// file's lock, wrote its line and let go, the others waiting in turn. Here
// the threads hand their whole lines over, and whichever takes the file's
// lock writes every line waiting then in ONE write: room made for all of
// them first, and either every line of the batch is stored, or none is and
// each of its requests is told so. Between processes (other workers,
// quiz.cgi, the erase command) the file's flock stays the rule.
//
// The hand-over itself takes no lock: a line is pushed on a list with one
// atomic exchange, and each waiting thread looks at a word of its own for a
// few tens of microseconds, then sleeps on it, woken once, by the leader
// that wrote its batch. A mutex and a condition variable shared by every
// thread made the hand-over a serial point of its own: each request took
// the mutex twice, and every batch woke all the sleepers, those of the next
// batch too, only to send them back to sleep.
//
// A leader that finds lines handed over while it wrote leads their batch
// too (a few at most, so that its own answer is not held up for long):
// waking another thread to lead left the file idle for that wake-up, at
// every batch, and the lead is handed on before the batch's threads are
// woken, not after.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log_lock_posix.hpp"
#include "platform/platform.hpp"

namespace platform {

class GroupAppendLog {
public:
    // Nothing is opened yet: the first append opens the path.
    explicit GroupAppendLog(std::string path);

    // Stores the line (a whole one) and returns once it is in the file, or
    // once it is known not to be: false when the log cannot be opened or
    // the line's batch could not be stored whole. Safe from any thread.
    bool Append(std::string_view line);

    // Whether the path can be opened as the log now (the checks of
    // OpenForAppend), for a request that appends nothing.
    [[nodiscard]] bool CanOpen() const;

private:
    // What a line waiting to be written is told.
    enum Fate : int {
        Pending,
        Stored,
        Lost,
        // Lines wait with no batch under way: this thread leads the next.
        Lead,
        // Not told yet, and its thread asleep (or going to sleep) until it
        // is: whoever tells it wakes it.
        Sleeping,
    };

    // A line handed over, on its thread's stack until it is told its fate.
    struct Waiting {
        std::string_view Line;
        Waiting* Next = nullptr;  // the line handed over before it
        std::atomic<int> Told{Pending};
    };

    // Writes every line waiting once the file is locked, and the batches
    // that come meanwhile (MostBatchesLed at most); the caller holds
    // Writing, and lets it go (or hands it on) before it returns.
    void WriteBatch();
    // One batch: every line waiting once the file is locked, written;
    // returns them, in the order they came, not yet told.
    Waiting* WriteWaiting(bool& stored);
    // Tells each line of a batch its fate.
    static void TellAll(Waiting* batch, bool stored);
    // Tells one line its fate and wakes its thread; the line is not
    // touched again after.
    static void Tell(Waiting& waiting, Fate fate);
    // The kept descriptor, opened (again) when missing.
    bool EnsureOpen();

    static constexpr int MostBatchesLed = 4;
    static constexpr std::chrono::microseconds LeadFor{1000};
    const std::string Path;
    // The lines handed over and not yet taken, the last first.
    std::atomic<Waiting*> Queue{nullptr};
    // A thread leads a batch now (or has been chosen to).
    std::atomic<bool> Writing{false};

    // Only the thread leading a batch touches these (Writing orders one
    // leader's use before the next one's).
    std::optional<AppendFile> File;
    ReservedRoom Reserved;  // in File, which it is emptied with
    std::string Bytes;
};

}  // namespace platform
