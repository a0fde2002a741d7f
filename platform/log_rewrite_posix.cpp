// POSIX implementation of what quiz-log needs to rewrite a visit log.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/log_lock_posix.hpp"
#include "platform/log_rewrite.hpp"

namespace platform {
namespace {

// How often a lock had on a file the path no longer names is followed to
// the new one before giving up.
constexpr int MostReopens = 3;

std::string SystemReason() {
    return std::strerror(errno);
}

// The folder part of a path, with its separator; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PathFacts LookAtPath(const std::string& path) {
    PathFacts facts;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            facts.What = PathFacts::Kind::Other;
            facts.Error = SystemReason();
        }
        return facts;
    }
    facts.Owner = status.st_uid;
    facts.Group = status.st_gid;
    facts.What = S_ISREG(status.st_mode)   ? PathFacts::Kind::File
                 : S_ISDIR(status.st_mode) ? PathFacts::Kind::Folder
                 : S_ISLNK(status.st_mode) ? PathFacts::Kind::Link
                                           : PathFacts::Kind::Other;
    return facts;
}

bool IsPrivileged() {
    return geteuid() == 0;
}

std::string BecomeUser(std::uint32_t user, std::uint32_t group) {
    // The groups first, while the process may still change them; then the
    // user, after which nothing can be taken back.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(group)) != 0 ||
        setuid(static_cast<uid_t>(user)) != 0) {
        return SystemReason();
    }
    // A user other than root must not be able to become root again.
    if (user != 0 && (setuid(0) == 0 || geteuid() == 0)) {
        return "the process could become root again";
    }
    return {};
}

OpenedLog OpenLog(const std::string& path, bool lock, int wait_milliseconds) {
    OpenedLog opened;
    for (int reopened = 0;; ++reopened) {
        // Non-blocking: opening a FIFO would otherwise wait for a writer.
        const int fd =
            open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            opened.Error = errno == ELOOP ? "a symbolic link, not a log" : SystemReason();
            return opened;
        }
        FileHandle file(fd);
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            opened.Error = SystemReason();
            return opened;
        }
        if (!S_ISREG(status.st_mode)) {
            opened.Error = S_ISDIR(status.st_mode) ? "a folder, not a log" : "not a regular file";
            return opened;
        }
        if (lock && !LockExclusive(fd, wait_milliseconds)) {
            opened.Error = "its lock is held by another process (or cannot be had here)";
            return opened;
        }
        if (lock && !IsStillNamedBy(fd, path.c_str())) {
            if (reopened == MostReopens) {
                opened.Error = "it was replaced again and again while its lock was waited for";
                return opened;
            }
            continue;  // replaced meanwhile: the file it names now
        }
        // Its size under the lock: no writer appends while it is held.
        if (fstat(fd, &status) != 0) {
            opened.Error = SystemReason();
            return opened;
        }
        opened.Log = LockedLog{std::move(file), status.st_uid, status.st_gid,
                               static_cast<std::uint32_t>(status.st_mode & 07777),
                               static_cast<std::uint64_t>(status.st_size)};
        return opened;
    }
}

std::optional<std::uint64_t> SizeOf(const FileHandle& file) {
    struct stat status {};
    if (fstat(static_cast<int>(file.Get()), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::size_t> ReadAt(const FileHandle& file, std::uint64_t offset, char* buffer,
                                  std::size_t size) {
    for (;;) {
        const ssize_t got =
            pread(static_cast<int>(file.Get()), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::string ScratchName(const std::string& log_path, int number) {
    return FolderOf(log_path) + "." + NameOf(log_path) + ".erase-" + std::to_string(number);
}

CreatedScratch CreateReplacementBeside(const std::string& log_path) {
    CreatedScratch created;
    for (int number = 1; number <= ScratchNameCount; ++number) {
        std::string path = ScratchName(log_path, number);
        // O_EXCL with O_NOFOLLOW: whatever stands at the name (a file, a
        // link planted there, dangling or not) is never opened or written.
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                 S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            created.Scratch.emplace(FileHandle(fd), std::move(path));
            return created;
        }
        if (errno != EEXIST) {
            created.Error = "cannot create " + path + ": " + SystemReason();
            return created;
        }
    }
    created.Error = "every scratch name beside it is taken (" + ScratchName(log_path, 1) + " to " +
                    ScratchName(log_path, ScratchNameCount) +
                    "), left by an earlier run or planted: look at them and remove them";
    return created;
}

ScratchLog::~ScratchLog() {
    (void)File.Close();
    if (!Path.empty()) {
        (void)unlink(Path.c_str());
    }
}

std::string ScratchLog::PutInPlaceOf(const std::string& log_path, const LockedLog& old) {
    const int fd = static_cast<int>(File.Get());
    // The owner and group first: changing them may clear mode bits.
    if (fchown(fd, static_cast<uid_t>(old.Owner), static_cast<gid_t>(old.Group)) != 0) {
        return "cannot give the new file the log's owner and group: " + SystemReason();
    }
    if (fchmod(fd, static_cast<mode_t>(old.Mode)) != 0) {
        return "cannot give the new file the log's mode: " + SystemReason();
    }
    if (fsync(fd) != 0) {
        return "cannot store the new file: " + SystemReason();
    }
    if (!File.Close()) {
        return "cannot close the new file: " + SystemReason();
    }
    if (rename(Path.c_str(), log_path.c_str()) != 0) {
        return "cannot put the new file in place: " + SystemReason();
    }
    Path.clear();
    // The rename itself stored: the folder's entry.
    const std::string folder = FolderOf(log_path);
    const int folder_fd =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        FileHandle folder_file(folder_fd);
        if (fsync(folder_fd) != 0 && errno != EINVAL) {
            return "the log was replaced, but its folder could not be stored: " + SystemReason();
        }
    }
    return {};
}

std::string WriteBytes(const FileHandle& file, const char* bytes, std::size_t size) {
    // A write that takes nothing sets no errno: then the disk is full.
    errno = 0;
    if (WriteAll(file, std::string_view(bytes, size))) {
        return {};
    }
    return errno != 0 ? SystemReason() : std::strerror(ENOSPC);
}

}  // namespace platform
