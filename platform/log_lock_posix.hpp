// The visit log's lock on POSIX, shared by the programs that append to the
// log and the tool that rewrites it, so that both take the very same lock
// and tell a replaced file the same way.
#pragma once

namespace platform {

// Waits for the exclusive lock on the open file (flock, the lock every
// writer of the log takes) for at most that long; false when it was not had
// (held elsewhere all that time, or no locking on this file system).
bool LockExclusive(int fd, int wait_milliseconds);

// Whether the path names the open file itself (same device and inode; a
// symbolic link at the path is another file): false once another file was
// renamed over the path, or the path removed or renamed away.
bool IsStillNamedBy(int fd, const char* path);

}  // namespace platform
