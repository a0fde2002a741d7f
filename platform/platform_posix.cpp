// POSIX implementation of the platform layer (Linux web servers).
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/charset.hpp"
#include "platform/log_lock_posix.hpp"
#include "platform/platform.hpp"
#include "platform/time_format.hpp"

namespace platform {
namespace {

// How long a run waits for another run's append to finish before writing
// its own line regardless: long enough for any sane append, short enough
// that a student never waits on a stuck process.
constexpr int LockWaitMilliseconds = 3000;
// Once the wait's end has come, the timer that ends a blocked flock rings
// again this often: a ring that came just before the flock began is
// followed by another, so that no wait outlasts its end by more than this.
constexpr long LockRingAgainNanoseconds = 5L * 1000 * 1000;
// How many times an append follows the log to a new file that replaced it
// while the lock was waited for, within the same wait: erasing one student
// after another replaces the log in quick succession. A log replaced more
// often than that in one append is not kept up with, and the line is
// reported as not stored.
constexpr int MostReopens = 16;

bool IsBareLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

// A text of the regional settings, in the named character set, as
// Windows-1252 bytes; empty when it cannot be converted.
std::string SettingText(std::string_view text, const std::string& charset) {
    return ToWindows1252(text, charset).value_or(std::string());
}

std::string SettingText(const char* text, const std::string& charset) {
    return text == nullptr ? std::string() : SettingText(std::string_view(text), charset);
}

// The character set of the named locale. The categories may each come from
// another locale (LC_TIME=fr_FR.UTF-8 under LANG=C), and nl_langinfo(CODESET)
// tells LC_CTYPE's alone: names are read in the character set of the locale
// that gives them. LC_CTYPE is switched to that locale for the time of the
// question: a locale object (newlocale) would be the tidier way, but a
// statically linked C library leaves its LC_CTYPE the "C" one. Empty when
// the locale cannot be loaded.
std::string CharsetOfLocale(const std::string& name) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string ctype = current == nullptr ? "C" : current;
    if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) {
        return {};
    }
    const char* charset = nl_langinfo(CODESET);
    std::string result = charset == nullptr ? std::string() : std::string(charset);
    // NOLINTNEXTLINE(cert-err33-c): the name was the one in force a moment ago
    std::setlocale(LC_CTYPE, ctype.c_str());
    return result;
}

// The decimal separator is a single ASCII byte in every real locale (',' or
// '.'), the same in any character set: it needs no conversion, and anything
// else is taken as no setting.
std::string DecimalSeparatorSetting() {
    const std::string_view point = std::localeconv()->decimal_point;
    if (point.size() == 1 && static_cast<unsigned char>(point[0]) < 0x80) {
        return std::string(point);
    }
    return {};
}

// Milliseconds on a clock that only moves forward, whatever is done to the
// date meanwhile.
std::int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes every byte, waiting (poll) whenever a non-blocking descriptor is
// full; false on any other failure. written tells how many were taken.
bool WriteAll(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t got = write(fd, bytes.data() + written, bytes.size() - written);
        if (got > 0) {
            written += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        return false;  // an error, or nothing taken at all
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    return WriteAll(fd, bytes, written);
}

// The signal that ends a blocked flock at its deadline: a real-time one,
// which nothing else of the programs uses, caught by a handler that does
// nothing (installed without SA_RESTART, so that the flock returns EINTR).
// Installed at the first wait that needs it, once per process.
int LockTimerSignal() {
    static const int installed = [] {
        const int number = SIGRTMIN + 1;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(number, &action, nullptr);
        return number;
    }();
    return installed;
}

// A timer aimed at the calling thread alone, ringing at the deadline and
// then every LockRingAgainNanoseconds; deleted with its owner.
class LockTimer {
public:
    explicit LockTimer(std::int64_t wait_milliseconds) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = LockTimerSignal();
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (timer_create(CLOCK_MONOTONIC, &event, &Timer) != 0) {
            return;
        }
        Created = true;
        const std::int64_t wait = wait_milliseconds > 0 ? wait_milliseconds : 0;
        itimerspec ring{};
        ring.it_value.tv_sec = static_cast<time_t>(wait / 1000);
        ring.it_value.tv_nsec = static_cast<long>(wait % 1000) * 1000000L + 1;
        ring.it_interval.tv_nsec = LockRingAgainNanoseconds;
        Armed = timer_settime(Timer, 0, &ring, nullptr) == 0;
    }
    LockTimer(const LockTimer&) = delete;
    LockTimer& operator=(const LockTimer&) = delete;
    LockTimer(LockTimer&&) = delete;
    LockTimer& operator=(LockTimer&&) = delete;
    ~LockTimer() {
        if (Created) {
            timer_delete(Timer);
        }
    }
    [[nodiscard]] bool IsArmed() const noexcept { return Armed; }

private:
    timer_t Timer{};
    bool Created = false;
    bool Armed = false;
};

// Waits for the exclusive lock until the deadline (on the monotonic clock);
// false when it was not had (held elsewhere all that time, or no locking on
// this file system). The lock free, it is had at once, with no timer; held,
// the wait blocks in flock itself, woken the moment the holder lets go (no
// polling, which left waiters asleep while the lock was free) or by the
// timer at the deadline.
bool LockExclusiveUntil(int fd, std::int64_t deadline) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
        return false;  // no locking here (some network file systems)
    }
    const LockTimer timer(deadline - MonotonicMilliseconds());
    if (!timer.IsArmed()) {
        return false;  // no timer to be had: written without the lock, as at the deadline
    }
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) {
            return true;
        }
        if (errno != EINTR || MonotonicMilliseconds() >= deadline) {
            return false;
        }
    }
}

// A log is the program's own when its owner is the program's user (or
// root), no other user may write it, and it has no other name: anyone else
// could read every student's name from a file they planted, or rewrite it,
// and a hard link planted in a shared sticky folder would send the visits
// into whatever file of the program's user it names.
bool IsOwnLog(const struct stat& status) {
    // The program's user does not change while it runs: asked once, not at
    // every request of a persistent process.
    static const uid_t own_user = geteuid();
    return S_ISREG(status.st_mode) && (status.st_uid == own_user || status.st_uid == 0) &&
           (status.st_mode & S_IWOTH) == 0 && status.st_nlink == 1;
}

enum class Room {
    Made,     // the file system holds the blocks for the bytes
    Lacking,  // they cannot be stored whole: nothing is to be written
    Unknown,  // no way to ask here: write, and cut back on failure
};

// Makes room for size bytes after the file's end before any of them is
// written. A line that does not fit is then refused whole, where cutting a
// partial one off again is not always possible: an append-only file
// (chattr +a) may not be truncated, but may be given blocks beyond its end
// (FALLOC_FL_KEEP_SIZE, which leaves the size the readers see unchanged).
// The file-size limit is checked by hand, as that call does not check it.
// The file-size limit a process is started with: the programs never change
// it, so it is asked once, not at every append of a persistent process.
rlim_t FileSizeLimit() {
    static const rlim_t limit = [] {
        rlimit asked{};
        return getrlimit(RLIMIT_FSIZE, &asked) == 0 ? asked.rlim_cur : RLIM_INFINITY;
    }();
    return limit;
}

// What a kept log's room is made ahead by: a few hundred visit lines, so
// that one call serves that many appends, and little enough disk to leave
// unused at the end of a log.
constexpr std::size_t RoomAhead = std::size_t{64} * 1024;

Room MakeRoom(int fd, off_t end, std::size_t size) {
    const rlim_t limit = FileSizeLimit();
    if (limit != RLIM_INFINITY && static_cast<rlim_t>(end) + size > limit) {
        return Room::Lacking;
    }
    int result = 0;
    while ((result = fallocate(fd, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(size))) != 0 &&
           errno == EINTR) {
    }
    if (result == 0) {
        return Room::Made;
    }
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        return Room::Lacking;
    }
    return Room::Unknown;  // no such call on this file system (ext2, some network ones)
}

// Room for size bytes and, when the file system and the file-size limit
// allow, ahead bytes more: reserved then tells where the blocks end.
Room MakeRoom(int fd, off_t end, std::size_t size, std::size_t ahead, ReservedRoom* reserved) {
    const rlim_t limit = FileSizeLimit();
    if (reserved == nullptr ||
        (limit != RLIM_INFINITY && static_cast<rlim_t>(end) + size + ahead > limit)) {
        return MakeRoom(fd, end, size);
    }
    const auto want = static_cast<off_t>(size + ahead);
    int result = 0;
    while ((result = fallocate(fd, FALLOC_FL_KEEP_SIZE, end, want)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        reserved->End = end + want;
        return Room::Made;
    }
    // Not that much room (a nearly full disk), or no such call: the bytes
    // alone, as without a reserve.
    const Room room = MakeRoom(fd, end, size);
    reserved->End = room == Room::Made ? end + static_cast<off_t>(size) : 0;
    return room;
}

FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Whether the path names the file of that identity itself (a symbolic link
// at the path is another file); named then holds the path's status, which
// is that file's own.
bool NamesFile(const char* path, FileIdentity file, struct stat& named) {
    if (lstat(path, &named) != 0) {
        return false;
    }
    const FileIdentity found = IdentityOf(named);
    return found.Device == file.Device && found.Number == file.Number;
}

}  // namespace

bool LockExclusive(int fd, int wait_milliseconds) {
    return LockExclusiveUntil(fd, MonotonicMilliseconds() + wait_milliseconds);
}

bool IsStillNamedBy(int fd, const char* path) {
    struct stat open_file {};
    struct stat named {};
    return fstat(fd, &open_file) == 0 && NamesFile(path, IdentityOf(open_file), named);
}

void PrepareProcess() {
    // A web server that has closed the pipe, or a file-size limit reached
    // while appending, must give a failed write the program can report.
    // Neither can fail for these signals and this disposition.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The requests to end: held (blocked) in every thread, so that the kernel
// keeps them pending until StopRequested takes one, rather than running a
// handler in whichever thread it picks. A handler's run can be deferred or
// lost when a runtime (a sanitizer's) stands between the kernel and the
// program; a pending signal is only ever taken.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void HoldStopRequests() {
    const sigset_t signals = StopSignals();
    (void)pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool StopRequested() {
    // Once taken the request stands; every thread sees it from here.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static std::atomic<bool> taken{false};
    const sigset_t signals = StopSignals();
    const timespec no_wait{};
    // Every one waiting is taken, so that a second request (SIGINT after
    // SIGTERM) leaves the descriptor of StopRequestDescriptor quiet too.
    while (sigtimedwait(&signals, nullptr, &no_wait) > 0) {
        taken.store(true, std::memory_order_relaxed);
    }
    return taken.load(std::memory_order_relaxed);
}

int StopRequestDescriptor() {
    // One per process, and so shared with the workers it forks: a signalfd
    // reads the signals of the process that reads it, which is each
    // worker's own.
    static const int descriptor = [] {
        const sigset_t signals = StopSignals();
        return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    }();
    return descriptor;
}

std::string ReadEnvironment(const char* name, std::size_t max_bytes) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return {};
    }
    return std::string(value, strnlen(value, max_bytes));
}

LocalTime ReadLocalClock() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_wday,        parts.tm_hour,    parts.tm_min};
}

RegionalSettings ReadRegionalSettings() {
    RegionalSettings settings;
    // The time zone is read once, like the rest of the settings. With TZ
    // unset the C library reads /etc/localtime again at every conversion:
    // seven system calls per request in a process that serves many. Named
    // explicitly it is read at the first one and kept.
    if (std::getenv("TZ") == nullptr) {
        (void)setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    // NOLINTNEXTLINE(cert-err33-c): a failure keeps the "C" locale, read below as bare
    std::setlocale(LC_ALL, "");
    // A copy: the next setlocale may overwrite the text it points to.
    const char* time_name = std::setlocale(LC_TIME, nullptr);
    const std::string time_locale = time_name == nullptr ? "C" : time_name;
    if (!IsBareLocale(time_locale.c_str())) {
        const std::string charset = CharsetOfLocale(time_locale);
        for (int month = 0; month < 12; ++month) {
            settings.MonthNames[static_cast<std::size_t>(month)] =
                SettingText(nl_langinfo(static_cast<nl_item>(ABMON_1 + month)), charset);
        }
        for (int day = 0; day < 7; ++day) {
            settings.DayNames[static_cast<std::size_t>(day)] =
                SettingText(nl_langinfo(static_cast<nl_item>(ABDAY_1 + day)), charset);
        }
        settings.TimeSeparator = SettingText(TimeSeparatorFromFormat(nl_langinfo(T_FMT)), charset);
    }
    if (!IsBareLocale(std::setlocale(LC_NUMERIC, nullptr))) {
        settings.DecimalSeparator = DecimalSeparatorSetting();
    }
    return settings;
}

std::string VisitLogPath() {
    // A visit log is data: the default is the temp folder that survives a
    // reboot. A server may point TMPDIR elsewhere, but only absolutely.
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] == '/') {
        std::string path(folder);
        if (path.back() != '/') {
            path += '/';
        }
        return path + "memo.txt";
    }
    return "/var/tmp/memo.txt";
}

std::optional<AppendFile> OpenForAppend(const std::string& path) {
    // The log sits in a shared folder and holds students' names: never
    // follow a link planted there, and keep it from other users. A FIFO or
    // a device in its place must not hold the run up, so the first try does
    // not wait; only a lease held by another process (the one case where a
    // non-blocking open of a regular file fails with EWOULDBLOCK) is then
    // waited for, as an ordinary open waits.
    constexpr int Flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    constexpr mode_t Mode = S_IRUSR | S_IWUSR | S_IRGRP;
    int fd = open(path.c_str(), Flags | O_NONBLOCK, Mode);
    if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        fd = open(path.c_str(), Flags, Mode);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    if (fd <= STDERR_FILENO) {
        // Started with standard output (or another standard stream) closed:
        // move the log out of its slot, or the page would land in the log.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        if (moved < 0) {
            return std::nullopt;
        }
        fd = moved;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !IsOwnLog(status) ||
        fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
        close(fd);
        return std::nullopt;
    }
    return AppendFile(fd, path, IdentityOf(status));
}

bool LockForAppend(AppendFile& file, LogAppendState& state) {
    const std::int64_t deadline = MonotonicMilliseconds() + LockWaitMilliseconds;
    state.Locked = LockExclusiveUntil(static_cast<int>(file.Get()), deadline);
    // Under the lock no other run appends, so the size noted here is where
    // the bytes begin. The lock may have been waited for on a file that was
    // replaced meanwhile (renamed over, or renamed away by the yearly
    // rotation), or a file kept open may no longer be the program's own (its
    // owner or mode changed): bytes appended to it would be lost to every
    // reader, or given to someone else. The path is then opened again, with
    // every check of an open, and the lock taken there, within the same
    // wait. The path's status, once it shows the open file's identity, is
    // that very file's (its size, owner and mode): one call per append.
    struct stat named {};
    const auto names_own_log = [&file, &named] {
        return NamesFile(file.Path().c_str(), file.Identity(), named) && IsOwnLog(named);
    };
    // Checked with the lock or without (its wait ran out, or no locking on
    // this file system): a file kept open must follow the path either way.
    for (int reopened = 0; !names_own_log(); ++reopened) {
        std::optional<AppendFile> current =
            reopened < MostReopens ? OpenForAppend(file.Path()) : std::nullopt;
        if (!current) {
            (void)file.Close();
            return false;
        }
        file = std::move(*current);  // the old file closed, its lock released
        state.Locked = LockExclusiveUntil(static_cast<int>(file.Get()), deadline);
        state.Reopened = true;
    }
    state.Size = named.st_size;
    return true;
}

bool WriteLockedAppend(AppendFile& file, const LogAppendState& state, std::string_view bytes,
                       ReservedRoom* reserved) {
    const int fd = static_cast<int>(file.Get());
    const auto end = state.Size + static_cast<off_t>(bytes.size());
    // Room made before in this very file, which has only grown since,
    // holds the bytes: the limit is checked again, and nothing else asked.
    // Should another writer have cut the file back meanwhile (its own
    // partial line), the blocks past its end went with it: a write that
    // then runs short is cut back like any other, and an append-only file,
    // the one where no cut is possible, cannot have been cut either.
    if (reserved != nullptr && (state.Reopened || state.Size < reserved->Seen)) {
        *reserved = ReservedRoom{};
    }
    const rlim_t limit = FileSizeLimit();
    const bool reserved_fits = reserved != nullptr && end <= reserved->End &&
                               (limit == RLIM_INFINITY || static_cast<rlim_t>(end) <= limit);
    const bool room = reserved_fits ||
                      MakeRoom(fd, state.Size, bytes.size(), RoomAhead, reserved) != Room::Lacking;
    std::size_t written = 0;
    const bool whole = room && WriteAll(fd, bytes, written);
    if (reserved != nullptr) {
        // A cut gives the blocks past the old end back: nothing reserved.
        *reserved = whole ? ReservedRoom{reserved->End, end} : ReservedRoom{};
    }
    if (!whole && written > 0) {
        // A partial line would glue the next visit onto it: cut it off
        // (where the file may be cut: not an append-only one).
        // Without the lock another run may have appended meanwhile, and only
        // a file that holds nothing but this run's bytes after the noted
        // size is cut.
        struct stat after {};
        if (state.Locked ||
            (fstat(fd, &after) == 0 && after.st_size == state.Size + static_cast<off_t>(written))) {
            while (ftruncate(fd, state.Size) != 0 && errno == EINTR) {
            }
        }
    }
    return whole;
}

void UnlockAppend(AppendFile& file, const LogAppendState& state) {
    if (state.Locked) {
        (void)flock(static_cast<int>(file.Get()), LOCK_UN);
    }
}

bool AppendWhole(AppendFile file, std::string_view bytes) {
    LogAppendState state;
    if (!LockForAppend(file, state)) {
        return false;
    }
    const bool whole = WriteLockedAppend(file, state, bytes);
    // Closing releases the lock (the descriptor is the file's only one,
    // and no child inherits it) and, on a network file system, reports a
    // write that did not reach the server.
    const bool closed = file.Close();
    return whole && closed;
}

bool FileHandle::Close() noexcept {
    const int fd = static_cast<int>(std::exchange(Handle, NoHandle));
    if (!std::exchange(Owns, false) || fd < 0) {
        return true;
    }
    return close(fd) == 0;
}

bool WriteAll(const FileHandle& file, std::string_view bytes) {
    return WriteAll(static_cast<int>(file.Get()), bytes);
}

FileContent ReadWholeFile(const char* path) {
    FileContent content;
    // Opening a FIFO without a writer would wait for ever, and a device
    // such as /dev/zero never ends: only a regular file is a template, and
    // the open itself never waits.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return content;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return content;
    }
    content.Opened = true;
    // One read for the whole file in the usual case; the loop covers files
    // that grow or report no size.
    std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
    content.Bytes.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            capacity *= 2;
            content.Bytes.resize(capacity);
        }
        const ssize_t got = read(fd, content.Bytes.data() + used, capacity - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            content.ReadFailed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    content.Bytes.resize(used);
    close(fd);
    return content;
}

bool WriteStandardOutput(std::string_view bytes) {
    return WriteAll(STDOUT_FILENO, bytes);
}

void WriteStandardError(std::string_view bytes) {
    WriteAll(STDERR_FILENO, bytes);
}

}  // namespace platform
