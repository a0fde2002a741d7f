#include <memory>
#include <utility>

#include "platform/group_append.hpp"
#include "platform/log_lock_posix.hpp"

namespace platform {

GroupAppendLog::GroupAppendLog(std::string path) : Path(std::move(path)) {}

GroupAppendLog::~GroupAppendLog() {
    // Every line handed over is told before the thread that leads it
    // returns, so none is left here once the serving threads have ended;
    // whatever would be is freed untold, its server gone.
    for (Waiting* left = Queue.exchange(nullptr, std::memory_order_acquire); left != nullptr;) {
        const std::unique_ptr<Waiting> freed(left);
        left = freed->Next;
    }
}

void GroupAppendLog::Hand(std::string& line, Told& told) {
    auto waiting = std::make_unique<Waiting>();
    waiting->Line = std::move(line);
    waiting->Tell = std::move(told);
    Waiting* const own = waiting.release();
    own->Next = Queue.load(std::memory_order_relaxed);
    while (!Queue.compare_exchange_weak(own->Next, own, std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
    }
    // Whoever finds no batch under way leads the next one, which takes
    // every line waiting by the time the file is locked (this one among
    // them); the others go on at once.
    if (!Writing.exchange(true, std::memory_order_seq_cst)) {
        Lead();
    }
}

void GroupAppendLog::Lead() {
    for (;;) {
        bool stored = false;
        Waiting* const batch = WriteWaiting(stored);
        // The lead is let go before the batch is told, so that the next
        // batch is not held up by what its lines' requests do next. A line
        // handed over from here on finds Writing free and leads; one handed
        // over before, and not in this batch, is taken below.
        Writing.store(false, std::memory_order_seq_cst);
        TellAll(batch, stored);
        if (Queue.load(std::memory_order_seq_cst) == nullptr ||
            Writing.exchange(true, std::memory_order_seq_cst)) {
            return;
        }
    }
}

void GroupAppendLog::TellAll(Waiting* batch, bool stored) {
    while (batch != nullptr) {
        const std::unique_ptr<Waiting> told(batch);
        batch = told->Next;
        told->Tell(stored);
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
