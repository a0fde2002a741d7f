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
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    struct Waiting {
        std::string_view Line;
        bool Done = false;
        bool Stored = false;
    };

    // Writes every line waiting once the file is locked; the caller leads
    // the batch (Writing is set, Guard not held).
    void WriteBatch(std::unique_lock<std::mutex>& guard);
    // The kept descriptor, opened (again) when missing.
    bool EnsureOpen();

    const std::string Path;
    std::mutex Guard;                   // the fields below
    std::condition_variable BatchDone;  // a batch's lines are told their fate
    std::vector<Waiting*> Queue;        // lines handed over, not yet taken
    bool Writing = false;               // a thread leads a batch now

    // Only the thread leading a batch touches these, outside Guard.
    std::optional<AppendFile> File;
    std::vector<Waiting*> Batch;
    std::string Bytes;
};

}  // namespace platform
