// POSIX implementation of the platform layer (Linux web servers).
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.hpp"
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

// Converts a text of the locale's character set into Windows-1252 bytes;
// empty when a character has no Windows-1252 form.
std::string ToWindows1252(const char* text, iconv_t converter) {
    std::string result;
    if (text == nullptr || converter == reinterpret_cast<iconv_t>(-1)) {
        return result;
    }
    std::string input(text);
    result.resize(input.size());  // Windows-1252 never needs more bytes
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = result.data();
    std::size_t out_left = result.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return {};
    }
    result.resize(result.size() - out_left);
    return result;
}

void SleepMilliseconds(int milliseconds) {
    timespec delay{0, static_cast<long>(milliseconds) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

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
    const bool bare_time = IsBareLocale(std::setlocale(LC_TIME, nullptr));
    const bool bare_numeric = IsBareLocale(std::setlocale(LC_NUMERIC, nullptr));
    if (bare_time && bare_numeric) {
        return settings;  // the common CGI case: no names, no iconv to load
    }
    iconv_t converter = iconv_open("WINDOWS-1252", nl_langinfo(CODESET));
    if (!bare_time) {
        for (int month = 0; month < 12; ++month) {
            settings.MonthNames[static_cast<std::size_t>(month)] =
                ToWindows1252(nl_langinfo(static_cast<nl_item>(ABMON_1 + month)), converter);
        }
        for (int day = 0; day < 7; ++day) {
            settings.DayNames[static_cast<std::size_t>(day)] =
                ToWindows1252(nl_langinfo(static_cast<nl_item>(ABDAY_1 + day)), converter);
        }
        const std::string format = TimeSeparatorFromFormat(nl_langinfo(T_FMT));
        settings.TimeSeparator = ToWindows1252(format.c_str(), converter);
    }
    if (!bare_numeric) {
        settings.DecimalSeparator = ToWindows1252(std::localeconv()->decimal_point, converter);
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(converter);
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
    // follow a link planted there, and keep it from other users.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  S_IRUSR | S_IWUSR | S_IRGRP);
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
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    return AppendFile{fd};
}

void AppendWhole(AppendFile file, std::string_view bytes) {
    const int fd = static_cast<int>(file.Handle);
    bool locked = false;
    for (int waited = 0; waited < LockWaitMilliseconds; waited += LockRetryMilliseconds) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;  // no locking here (some network file systems): append anyway
        }
        SleepMilliseconds(LockRetryMilliseconds);
    }
    WriteAll(fd, bytes);
    if (locked) {
        flock(fd, LOCK_UN);
    }
}

void Close(AppendFile file) {
    close(static_cast<int>(file.Handle));
}

FileContent ReadWholeFile(const char* path) {
    FileContent content;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return content;
    }
    content.Opened = true;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        content.ReadFailed = true;
        close(fd);
        return content;
    }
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

std::optional<InputFile> OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return InputFile{fd};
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
    constexpr std::string_view Digits = "0123456789abcdef";
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        std::string name = folder + ".quiz-report-";
        for (unsigned shift = 0; shift < 48; shift += 4) {
            name += Digits[(seed >> (16U + shift)) & 15U];
        }
        name += ".tmp";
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

}  // namespace platform
