// POSIX implementation of the platform layer (Linux web servers).
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "platform/charset.hpp"
#include "platform/platform.hpp"
#include "platform/temporary_name.hpp"
#include "platform/time_format.hpp"

namespace platform {
namespace {

// How long a run waits for another run's append to finish before writing
// its own line regardless: long enough for any sane append, short enough
// that a student never waits on a stuck process.
constexpr int LockWaitMilliseconds = 3000;
constexpr int LockRetryMilliseconds = 2;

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

void SleepMilliseconds(int milliseconds) {
    timespec delay{0, static_cast<long>(milliseconds) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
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

// Waits for the exclusive lock until the deadline; false when it was not
// had (held elsewhere all that time, or no locking on this file system).
bool LockExclusive(int fd) {
    const std::int64_t deadline = MonotonicMilliseconds() + LockWaitMilliseconds;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;  // no locking here (some network file systems)
        }
        if (MonotonicMilliseconds() >= deadline) {
            return false;
        }
        SleepMilliseconds(LockRetryMilliseconds);
    }
}

// A log is the program's own when its owner is the program's user (or
// root), no other user may write it, and it has no other name: anyone else
// could read every student's name from a file they planted, or rewrite it,
// and a hard link planted in a shared sticky folder would send the visits
// into whatever file of the program's user it names.
bool IsOwnLog(const struct stat& status) {
    return S_ISREG(status.st_mode) && (status.st_uid == geteuid() || status.st_uid == 0) &&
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
Room MakeRoom(int fd, off_t end, std::size_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(end) + size > limit.rlim_cur) {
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

// The system's words for an error number, in the language of the locale.
// strerror_r rather than strerror, which may share its buffer between
// threads; g++ always selects the GNU form, which returns the text.
std::string ErrorText(int error) {
    std::array<char, 256> buffer{};
    return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace

void PrepareProcess() {
    // A web server that has closed the pipe, or a file-size limit reached
    // while appending, must give a failed write the program can report.
    // Neither can fail for these signals and this disposition.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

void OnStopRequest(void (*stop)()) {
    static void (*requested)() = nullptr;
    requested = stop;
    struct sigaction action {};
    action.sa_handler = [](int) { requested(); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted accept must return
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

std::string ReadEnvironment(const char* name, std::size_t MaxValue) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return {};
    }
    return std::string(value, strnlen(value, MaxValue));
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
    return AppendFile{fd};
}

bool AppendWhole(AppendFile file, std::string_view bytes) {
    const int fd = static_cast<int>(file.Handle);
    const bool locked = LockExclusive(fd);
    // Under the lock no other run appends, so the size noted here is where
    // this line begins.
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    const bool room = !sized || MakeRoom(fd, before.st_size, bytes.size()) != Room::Lacking;
    std::size_t written = 0;
    const bool whole = room && WriteAll(fd, bytes, written);
    if (!whole && written > 0 && sized) {
        // A partial line would glue the next visit onto it: cut it off
        // (where the file may be cut: not an append-only one).
        // Without the lock another run may have appended meanwhile, and only
        // a file that holds nothing but this run's bytes after the noted
        // size is cut.
        struct stat after {};
        if (locked || (fstat(fd, &after) == 0 &&
                       after.st_size == before.st_size + static_cast<off_t>(written))) {
            while (ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
            }
        }
    }
    if (locked) {
        flock(fd, LOCK_UN);
    }
    return whole;
}

void Close(AppendFile file) {
    close(static_cast<int>(file.Handle));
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

OpenedInput OpenForReading(const std::string& path) {
    OpenedInput opened;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        opened.Error = ErrorText(error);
        opened.AccessDenied = error == EACCES || error == EPERM;
        return opened;
    }
    opened.File = InputFile{fd};
    return opened;
}

std::optional<std::size_t> ReadSome(InputFile file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(file.Handle), buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

void Close(InputFile file) {
    close(static_cast<int>(file.Handle));
}

std::optional<OutputFile> CreateForWriting(const std::string& path) {
    // What is written here is made from the visit log, students' names
    // included: kept from other users like the log itself.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP);
    if (fd < 0) {
        return std::nullopt;
    }
    return OutputFile{fd};
}

bool WriteToFile(OutputFile file, std::string_view bytes) {
    return WriteAll(static_cast<int>(file.Handle), bytes);
}

bool Close(OutputFile file) {
    return close(static_cast<int>(file.Handle)) == 0;
}

bool WriteStandardOutput(std::string_view bytes) {
    return WriteAll(STDOUT_FILENO, bytes);
}

void WriteStandardError(std::string_view bytes) {
    WriteAll(STDERR_FILENO, bytes);
}

// ---------------------------------------------------------------------------
// For quiz-report.

bool GuardStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower ones are open by now, so this takes the free slot fd.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

bool IsSameFile(InputFile file, const std::string& path) {
    struct stat open_file {};
    struct stat named {};
    return fstat(static_cast<int>(file.Handle), &open_file) == 0 &&
           stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // O_EXCL makes the name ours alone; the process id and the clock only
    // make a clash with another run unlikely.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto seed = (static_cast<std::uint64_t>(getpid()) << 32U) ^
                static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(now.tv_sec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = NextTemporaryName(folder, seed);
        // What is written here is made from the visit log, students' names
        // included: kept from other users like the log itself.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR | S_IRGRP);
        if (fd >= 0) {
            return TemporaryFile{OutputFile{fd}, name};
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
    return rename(temporary.c_str(), path.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}

InputFile StandardInput() {
    return InputFile{STDIN_FILENO};
}

namespace {

// The reader's character set as nl_langinfo names it, once the locale is
// taken.
std::string& ReaderCodeset() {
    static std::string codeset;
    return codeset;
}

bool IsUtf8Codeset(std::string_view name) {
    return name == "UTF-8" || name == "utf8" || name == "UTF8";
}

bool IsAsciiCodeset(std::string_view name) {
    return name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII";
}

// Runs iconv over the whole input. A sequence it cannot convert is passed
// over byte by byte (bad_input bytes each), each time appending replacement.
std::string ConvertAll(iconv_t converter, std::string_view text, std::string_view replacement) {
    std::string converted;
    std::string in(text);
    char* in_at = in.data();
    std::size_t in_left = in.size();
    std::array<char, 256> buffer{};
    while (in_left > 0) {
        char* out_at = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
        converted.append(buffer.data(), buffer.size() - out_left);
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte that is not valid in the set, or a character the other
            // set lacks: skip one byte and say so.
            converted += replacement;
            ++in_at;
            --in_left;
            (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return converted;
}

}  // namespace

ReaderEncoding OpenReaderEncoding() {
    // The locale as the reader's environment names it; when it names none
    // that exists, the C locale stays and the report is written in ASCII.
    (void)std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    ReaderCodeset() = codeset == nullptr ? "" : codeset;
    const std::string name = ReaderCodeset();
    if (IsUtf8Codeset(name)) {
        return {name, [](char32_t character) -> std::optional<std::string> {
                    std::string bytes;
                    AppendUtf8(bytes, character);
                    return bytes;
                }};
    }
    const auto ascii = [](char32_t character) -> std::optional<std::string> {
        if (character >= 0x80) {
            return std::nullopt;
        }
        return std::string(1, static_cast<char>(character));
    };
    if (IsAsciiCodeset(name)) {
        return {name, ascii};
    }
    // Any other set through the C library's converter, asked once per
    // character: a log uses few distinct ones.
    iconv_t converter = iconv_open(name.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return {name, ascii};
    }
    // Owns the converter: closed with the last copy of the function.
    struct Cache {
        explicit Cache(iconv_t converter) : Converter(converter) {}
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;
        Cache(Cache&&) = delete;
        Cache& operator=(Cache&&) = delete;
        ~Cache() { (void)iconv_close(Converter); }
        iconv_t Converter;
        std::unordered_map<char32_t, std::optional<std::string>> Known;
    };
    auto cache = std::make_shared<Cache>(converter);
    return {name, [cache](char32_t character) -> std::optional<std::string> {
                const auto found = cache->Known.find(character);
                if (found != cache->Known.end()) {
                    return found->second;
                }
                std::string utf8;
                AppendUtf8(utf8, character);
                char* in_at = utf8.data();
                std::size_t in_left = utf8.size();
                std::array<char, 16> out{};
                char* out_at = out.data();
                std::size_t out_left = out.size();
                std::optional<std::string> bytes;
                if (iconv(cache->Converter, &in_at, &in_left, &out_at, &out_left) !=
                    static_cast<std::size_t>(-1)) {
                    bytes = std::string(out.data(), out.size() - out_left);
                }
                (void)iconv(cache->Converter, nullptr, nullptr, nullptr, nullptr);
                cache->Known.emplace(character, bytes);
                return bytes;
            }};
}

std::string ReaderTextToUtf8(std::string_view text) {
    const std::string& name = ReaderCodeset();
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    if (IsUtf8Codeset(name)) {
        return std::string(text);
    }
    if (IsAsciiCodeset(name)) {
        std::string utf8;
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x80) {
                utf8 += c;
            } else {
                utf8 += Replacement;
            }
        }
        return utf8;
    }
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::string(text);
    }
    std::string utf8 = ConvertAll(converter, text, Replacement);
    iconv_close(converter);
    return utf8;
}

}  // namespace platform
