#include <utility>

#include "platform/group_append.hpp"
#include "platform/log_lock_posix.hpp"

namespace platform {

GroupAppendLog::GroupAppendLog(std::string path) : Path(std::move(path)) {}

bool GroupAppendLog::Append(std::string_view line) {
    Waiting own{line};
    std::unique_lock<std::mutex> guard(Guard);
    // The line waits in Queue, then in the batch that takes it, until it is
    // told its fate; the batch is emptied under Guard before any waiter
    // sees Done, so no pointer to own outlives this call.
    // cppcheck-suppress danglingLifetime
    Queue.push_back(&own);
    // Whoever finds no batch under way leads the next one, which takes
    // every line waiting by the time the file is locked (this one among
    // them); the others sleep until their batch is told its fate.
    while (!own.Done) {
        if (Writing) {
            BatchDone.wait(guard);
            continue;
        }
        Writing = true;
        WriteBatch(guard);
    }
    return own.Stored;
}

bool GroupAppendLog::CanOpen() const {
    return OpenForAppend(Path).has_value();
}

bool GroupAppendLog::EnsureOpen() {
    if (!File) {
        File = OpenForAppend(Path);
    }
    return File.has_value();
}

void GroupAppendLog::WriteBatch(std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    bool stored = false;
    bool taken = false;
    try {
        // The file's lock first, without holding up the threads that hand
        // lines over meanwhile: they join this batch.
        LogAppendState state;
        const bool ready = EnsureOpen() && LockForAppend(*File, state);
        if (!ready) {
            File.reset();  // opened again by the next batch
        }
        guard.lock();
        Batch.swap(Queue);  // both keep their room: nothing allocated per batch
        taken = true;
        guard.unlock();
        if (ready) {
            try {
                Bytes.clear();
                for (const Waiting* waiting : Batch) {
                    Bytes += waiting->Line;
                }
                stored = WriteLockedAppend(*File, state, Bytes);
            } catch (...) {
                // Out of memory for the batch's bytes: none of its lines
                // stored, each request told so like any failed append.
                stored = false;
            }
            UnlockAppend(*File, state);
        }
    } catch (...) {
        stored = false;  // no memory to open the log: as if it could not be
    }
    if (!guard.owns_lock()) {
        guard.lock();
    }
    if (!taken) {
        Batch.swap(Queue);
    }
    for (Waiting* waiting : Batch) {
        waiting->Stored = stored;
        waiting->Done = true;
    }
    Batch.clear();
    Writing = false;
    BatchDone.notify_all();
}

}  // namespace platform
