// The visit log's lock on POSIX, shared by the programs that append to the
// log and the tool that rewrites it, so that both take the very same lock
// and tell a replaced file the same way.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/platform.hpp"

namespace platform {

// Waits for the exclusive lock on the open file (flock, the lock every
// writer of the log takes) for at most that long; false when it was not had
// (held elsewhere all that time, or no locking on this file system).
bool LockExclusive(int fd, int wait_milliseconds);

// Whether the path names the open file itself (same device and inode; a
// symbolic link at the path is another file): false once another file was
// renamed over the path, or the path removed or renamed away.
bool IsStillNamedBy(int fd, const char* path);

// AppendWhole in its three steps, for a writer that keeps the file open
// between appends (quiz-fcgi's group commit): the lock, the write, the
// release.
struct LogAppendState {
    bool Locked = false;    // false: the wait ran out, written regardless
    off_t Size = 0;         // the file's size under the lock: where the bytes begin
    bool Reopened = false;  // the path was opened again: another file than before
};
// Room a writer that keeps the log open has made past its end ahead of its
// bytes, so that most appends make none of their own (one call fewer each):
// the blocks are the file's once given, whoever appends after. It holds
// for the one open file it was made in, while the file only grows; it is
// emptied when the file is opened again, cut back or found shorter.
struct ReservedRoom {
    off_t End = 0;   // the file holds blocks up to here (none reserved: 0)
    off_t Seen = 0;  // the file's size after the last append through it
};
// Takes the lock (waited for a few seconds at most, as AppendWhole does)
// and makes sure the file is the one the path names and still the
// program's own, opening the path again (and locking there) when not:
// after a rename, a removal, a changed owner or mode. False, the file then
// closed, when the path cannot be opened as the log.
bool LockForAppend(AppendFile& file, LogAppendState& state);
// Stores the bytes whole or not at all, as AppendWhole does (room made
// first, a partial write cut back); true when they were all stored. With
// reserved (a file kept open), room is made ahead, some way past the
// bytes, and an append that fits in room made before makes none.
bool WriteLockedAppend(AppendFile& file, const LogAppendState& state, std::string_view bytes,
                       ReservedRoom* reserved = nullptr);
// Lets the lock go, the file kept open.
void UnlockAppend(AppendFile& file, const LogAppendState& state);

}  // namespace platform
