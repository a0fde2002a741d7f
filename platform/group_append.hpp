// The visit log of a process whose threads serve many requests at once
// (quiz-fcgi): its lines written by group commit.
//
// One line per lock made the log a serial point: every thread took the
// file's lock, wrote its line and let go, the others waiting in turn. Here
// the threads hand their whole lines over, and whichever finds no batch
// under way writes every line waiting once the file's lock is had, in ONE
// write: room made for all of them first, and either every line of the
// batch is stored, or none is and each of its requests is told so. Between
// processes (other workers, quiz.cgi, the erase command) the file's flock
// stays the rule.
//
// No thread waits for its line: it hands the line over with what to do
// once its fate is known, and goes on serving. Waiting cost more than the
// log itself: the threads that looked at their word, or slept and were
// woken, while the batches before theirs were written, spent a third more
// CPU per request at 4 threads and half as much again at 8, for batches of
// fewer than two lines. The hand-over takes no lock: a line is pushed on a
// list with one atomic exchange.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/log_lock_posix.hpp"
#include "platform/platform.hpp"

namespace platform {

class GroupAppendLog {
public:
    // Told a line's fate: true once it is in the file, false when it is
    // known not to be (the log cannot be opened, or the line's batch could
    // not be stored whole). Called once, from the thread that handed the
    // line over or from another that hands lines over; it must not throw.
    using Told = std::function<void(bool stored)>;

    // Nothing is opened yet: the first batch opens the path.
    explicit GroupAppendLog(std::string path);
    GroupAppendLog(const GroupAppendLog&) = delete;
    GroupAppendLog& operator=(const GroupAppendLog&) = delete;
    GroupAppendLog(GroupAppendLog&&) = delete;
    GroupAppendLog& operator=(GroupAppendLog&&) = delete;
    ~GroupAppendLog();

    // Hands the line (a whole one) over; told is called once its fate is
    // known, before this call returns or after. When no batch is under way
    // this thread writes it, with every line handed over meanwhile, before
    // it returns. Safe from any thread. Throws std::bad_alloc, the line
    // then not handed over and line and told left as they were.
    void Hand(std::string& line, Told& told);

    // Whether the path can be opened as the log now (the checks of
    // OpenForAppend), for a request that appends nothing.
    [[nodiscard]] bool CanOpen() const;

private:
    // A line handed over, owned by the list until it is told its fate.
    struct Waiting {
        std::string Line;
        Told Tell;
        Waiting* Next = nullptr;  // the line handed over before it
    };

    // Writes batch after batch while lines are waiting and no other thread
    // has taken the lead; the caller holds Writing.
    void Lead();
    // One batch: every line waiting once the file is locked, written;
    // returns them, in the order they came, not yet told.
    Waiting* WriteWaiting(bool& stored);
    // Tells each line of a batch its fate, and frees it.
    static void TellAll(Waiting* batch, bool stored);
    // The kept descriptor, opened (again) when missing.
    bool EnsureOpen();

    const std::string Path;
    // The lines handed over and not yet taken, the last first.
    std::atomic<Waiting*> Queue{nullptr};
    // A thread leads a batch now.
    std::atomic<bool> Writing{false};

    // Only the thread leading a batch touches these (Writing orders one
    // leader's use before the next one's).
    std::optional<AppendFile> File;
    ReservedRoom Reserved;  // in File, which it is emptied with
    std::string Bytes;
};

}  // namespace platform
