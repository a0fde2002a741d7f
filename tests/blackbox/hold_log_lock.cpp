// Test helper: holds the visit log's append lock, as a run appending a line
// holds it, for a given time. Prints "locked" once it holds it.
//
//   hold_log_lock LOG MILLISECONDS
//
// The lock is taken exactly as the program takes it (flock on POSIX; on
// Windows the one byte every writer locks), so that a run started
// meanwhile must wait for it and then give up.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: hold_log_lock LOG MILLISECONDS\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    const long milliseconds = std::strtol(argv[2], nullptr, 10);
#ifdef _WIN32
    const HANDLE handle =
        CreateFileA(path, FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fputs("hold_log_lock: cannot open the log\n", stderr);
        return 1;
    }
    OVERLAPPED region{};
    region.Offset = 0xFFFFFFFEu;
    region.OffsetHigh = 0x7FFFFFFFu;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region)) {
        std::fputs("hold_log_lock: cannot lock the log\n", stderr);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(milliseconds));
    UnlockFileEx(handle, 0, 1, 0, &region);
    CloseHandle(handle);
#else
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        std::fputs("hold_log_lock: cannot open or lock the log\n", stderr);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    close(fd);
#endif
    return 0;
}
