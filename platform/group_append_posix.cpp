#include <utility>

#include "platform/group_append.hpp"
#include "platform/log_lock_posix.hpp"

namespace platform {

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
        own.Told.wait(Pending, std::memory_order_acquire);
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
    // The wake goes to the word's address only: the thread may have seen
    // its fate and left already, and a wake-up that finds no one is lost
    // harmlessly.
    waiting.Told.store(fate, std::memory_order_release);
    waiting.Told.notify_one();
}

void GroupAppendLog::WriteBatch() {
    bool stored = false;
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
    while (batch != nullptr) {
        Waiting* const next = batch->Next;  // read before the line's thread may leave
        Tell(*batch, stored ? Stored : Lost);
        batch = next;
    }
    // Lines handed over while this batch was written have a thread waiting
    // for them: unless one of those threads has just taken the lead itself,
    // the latest to come is woken to lead the next batch. (A line handed
    // over just after this look finds Writing free and leads.)
    Writing.store(false, std::memory_order_seq_cst);
    if (Queue.load(std::memory_order_seq_cst) != nullptr &&
        !Writing.exchange(true, std::memory_order_seq_cst)) {
        // Only a leader takes the queue, and this thread leads again: it
        // still holds what it saw.
        Tell(*Queue.load(std::memory_order_acquire), Lead);
    }
}

}  // namespace platform
