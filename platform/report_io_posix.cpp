// POSIX implementation of report_io.hpp: quiz-report's files and the
// reader's character set, converted with the C library's iconv.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/charset.hpp"
#include "platform/report_io.hpp"
#include "platform/temporary_name.hpp"

namespace platform {
namespace {

// The system's words for an error number, in the language of the locale.
// strerror_r rather than strerror, which may share its buffer between
// threads; g++ always selects the GNU form, which returns the text.
std::string ErrorText(int error) {
    std::array<char, 256> buffer{};
    return strerror_r(error, buffer.data(), buffer.size());
}

// What a file that is not a regular one is, for the message refusing it as
// a log; empty for a regular file.
std::string NotAFile(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "a device, not a file";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "a FIFO, not a file";
    }
    if (S_ISDIR(status.st_mode)) {
        return "a folder, not a file";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "a socket, not a file";
    }
    return "not a regular file";
}

}  // namespace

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

bool IsSameFile(const InputFile& file, const std::string& path) {
    struct stat open_file {};
    struct stat named {};
    return fstat(static_cast<int>(file.Get()), &open_file) == 0 &&
           stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

namespace {

// The folder of path, ending with its '/'; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Creates a file exclusively in folder under a name no other file has:
// its descriptor and name, or -1 when no name could be had.
std::pair<int, std::string> CreateExclusively(const std::string& folder, int flags, mode_t mode) {
    // O_EXCL makes the name ours alone; the process id and the clock only
    // make a clash with another run unlikely.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto seed = (static_cast<std::uint64_t>(getpid()) << 32U) ^
                static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(now.tv_sec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = NextTemporaryName(folder, seed);
        const int fd = open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {fd, std::move(name)};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {-1, {}};
}

}  // namespace

std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path) {
    // What is written here is made from the visit log, students' names
    // included: kept from other users like the log itself.
    auto [fd, name] = CreateExclusively(FolderOf(path), O_WRONLY, S_IRUSR | S_IWUSR | S_IRGRP);
    if (fd < 0) {
        return std::nullopt;
    }
    return TemporaryFile(OutputFile(fd), name);
}

std::optional<ScratchFile> CreateScratchBeside(const std::string& path) {
    const std::string folder = FolderOf(path);
    // Rows of the log, students' names included, read back by this process
    // alone.
    constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;
#ifdef O_TMPFILE
    // A file that never has a name: nothing to remove, whatever ends the run.
    const int unnamed =
        open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, OwnerOnly);
    if (unnamed >= 0) {
        return ScratchFile(OutputFile(unnamed));
    }
#endif
    // A file system without unnamed files: the name is taken away as soon as
    // the file is open, before anything is written to it.
    auto [fd, name] = CreateExclusively(folder, O_RDWR, OwnerOnly);
    if (fd < 0) {
        return std::nullopt;
    }
    OutputFile file(fd);
    if (unlink(name.c_str()) != 0) {
        return std::nullopt;
    }
    return ScratchFile(std::move(file));
}

std::optional<InputFile> ScratchFile::ReadBack() {
    const auto fd = static_cast<int>(File.Get());
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    return InputFile(fd, FileHandle::Ownership::Borrowed);
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
    return rename(temporary.c_str(), path.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}

InputFile StandardInput() {
    return InputFile(STDIN_FILENO, FileHandle::Ownership::Borrowed);
}

namespace {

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
    const std::string name = codeset == nullptr ? "" : codeset;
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

std::string ReaderTextToUtf8(const ReaderEncoding& reader, std::string_view text) {
    const std::string& name = reader.Codeset;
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

OpenedInput OpenForReading(const std::string& path) {
    OpenedInput opened;
    // Looked at before it is opened, through any link: opening some devices
    // does something (a tape rewinds), and opening a FIFO waits for a writer.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        opened.Error = NotAFile(status);
        if (!opened.Error.empty()) {
            return opened;
        }
    }
    // Without waiting, should the name have been changed meanwhile into a
    // FIFO; looked at again once open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        opened.Error = ErrorText(error);
        opened.AccessDenied = error == EACCES || error == EPERM;
        return opened;
    }
    InputFile file(fd);
    if (fstat(fd, &status) != 0) {
        opened.Error = ErrorText(errno);
        return opened;
    }
    opened.Error = NotAFile(status);
    if (!opened.Error.empty()) {
        return opened;
    }
    // A regular file's reads never wait; the flag is taken off all the same,
    // so that the reads are those of any file.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        opened.Error = ErrorText(errno);
        return opened;
    }
    opened.File = std::move(file);
    return opened;
}

OutputTarget OpenOutputTarget(const std::string& path) {
    OutputTarget target;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return target;
    }
    if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        target.What = OutputTarget::Kind::Unusable;
        target.Error = S_ISDIR(status.st_mode) ? "a folder" : "neither a file nor a stream";
        return target;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        target.What = OutputTarget::Kind::Unusable;
        target.Error = ErrorText(errno);
        return target;
    }
    OutputFile stream(fd);
    if (fstat(fd, &status) != 0 || (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode))) {
        // The name was changed meanwhile: nothing to write in place.
        target.What = OutputTarget::Kind::Unusable;
        target.Error = "changed while it was opened";
        return target;
    }
    target.What = OutputTarget::Kind::Stream;
    target.Stream = std::move(stream);
    return target;
}

std::string ScratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] == '/') {
        std::string path(folder);
        return path.back() == '/' ? path : path + '/';
    }
    return "/tmp/";
}

std::optional<std::size_t> ReadSome(const InputFile& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(file.Get()), buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<OutputFile> CreateForWriting(const std::string& path) {
    // What is written here is made from the visit log, students' names
    // included: kept from other users like the log itself.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP);
    if (fd < 0) {
        return std::nullopt;
    }
    return OutputFile(fd);
}

bool WriteToFile(const OutputFile& file, std::string_view bytes) {
    return WriteAll(file, bytes);
}

char PathListSeparator() {
    return ':';
}

}  // namespace platform
