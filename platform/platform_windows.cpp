// Windows implementation of the platform layer: the Win32 calls themselves,
// no C runtime file or console layer in between (the runtime's text mode
// would turn each LF of the page into CR LF, and its append mode seeks
// before it writes, so two runs could overwrite each other).
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "platform/temporary_name.hpp"

namespace platform {
namespace {

constexpr DWORD LockWaitMilliseconds = 3000;
constexpr DWORD LockRetryMilliseconds = 2;

// Every writer of the log locks this one byte, far beyond any real file
// end, so that appends exclude each other while readers of the log are
// never blocked by the lock.
constexpr DWORD LockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD LockOffsetHigh = 0x7FFFFFFFu;

std::string LocaleItem(LCID locale, LCTYPE item) {
    char buffer[128];
    const int length = GetLocaleInfoA(locale, item, buffer, static_cast<int>(sizeof buffer));
    if (length <= 1) {
        return {};  // failed, or only the terminating zero
    }
    return std::string(buffer, static_cast<std::size_t>(length - 1));
}

HANDLE ToHandle(AppendFile file) {
    return reinterpret_cast<HANDLE>(file.Handle);
}

// written tells how many bytes were taken.
bool WriteAll(HANDLE handle, std::string_view bytes, std::size_t& written) {
    written = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return bytes.empty();
    }
    while (written < bytes.size()) {
        const std::size_t left = bytes.size() - written;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!WriteFile(handle, bytes.data() + written, chunk, &got, nullptr) || got == 0) {
            return false;
        }
        written += got;
    }
    return true;
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
    std::size_t written = 0;
    return WriteAll(handle, bytes, written);
}

// Waits for the exclusive lock on the log's lock byte until the deadline,
// measured by the clock: a Sleep lasts at least a timer tick (about
// 15.6 ms), so counting Sleeps would wait several times longer than meant.
bool LockExclusive(HANDLE handle, OVERLAPPED& region) {
    const ULONGLONG deadline = GetTickCount64() + LockWaitMilliseconds;
    for (;;) {
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &region)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return false;  // no locking on this file system: append anyway
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(LockRetryMilliseconds);
    }
}

// Cuts the file back to size. The log's own handle may only append, so a
// second handle with write access does it; every run opens the log with
// write sharing, so this never conflicts with them.
void CutBack(HANDLE handle, LARGE_INTEGER size) {
    const HANDLE writer = ReOpenFile(handle, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (writer == INVALID_HANDLE_VALUE) {
        return;
    }
    if (SetFilePointerEx(writer, size, nullptr, FILE_BEGIN)) {
        SetEndOfFile(writer);
    }
    CloseHandle(writer);
}

}  // namespace

void PrepareProcess() {
    // Under a web server nobody can answer a dialog: a failure must be a
    // reported error, never a window that waits.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void OnStopRequest([[maybe_unused]] void (*stop)()) {
    // Only the CGI program is built for Windows: one request, then the end.
}

std::string ReadEnvironment(const char* name, std::size_t MaxValue) {
    std::string value(MaxValue + 1, '\0');
    DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) {
        // Too long for the buffer: the call told the size it needs. Read it
        // whole, then keep the front, never what a buffer held before.
        value.assign(length, '\0');
        length = GetEnvironmentVariableA(name, value.data(), length);
        if (length >= value.size()) {
            return {};  // changed between the two calls
        }
    }
    value.resize(length < MaxValue ? length : MaxValue);
    return value;
}

LocalTime ReadLocalClock() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wDayOfWeek, now.wHour, now.wMinute};
}

RegionalSettings ReadRegionalSettings() {
    RegionalSettings settings;
    const LCID locale = GetThreadLocale();
    for (DWORD month = 0; month < 12; ++month) {
        settings.MonthNames[month] = LocaleItem(locale, LOCALE_SABBREVMONTHNAME1 + month);
    }
    // The settings number the days from Monday (1) to Sunday (7).
    settings.DayNames[0] = LocaleItem(locale, LOCALE_SABBREVDAYNAME7);
    for (DWORD day = 1; day < 7; ++day) {
        settings.DayNames[day] = LocaleItem(locale, LOCALE_SABBREVDAYNAME1 + day - 1);
    }
    settings.TimeSeparator = LocaleItem(locale, LOCALE_STIME);
    settings.DecimalSeparator = LocaleItem(locale, LOCALE_SDECIMAL);
    return settings;
}

std::string VisitLogPath() {
    return "c:\\windows\\temp\\memo.txt";
}

std::optional<AppendFile> OpenForAppend(const std::string& path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the
    // file's end at the moment of writing. Read access is what LockFileEx
    // needs; other runs may read and append at the same time.
    const HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // A hard link planted in the log's place would send the visits into
    // whatever file it names: a log has one name only.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) || information.nNumberOfLinks != 1) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return AppendFile{reinterpret_cast<std::intptr_t>(handle)};
}

bool AppendWhole(AppendFile file, std::string_view bytes) {
    const HANDLE handle = ToHandle(file);
    OVERLAPPED region{};
    region.Offset = LockOffsetLow;
    region.OffsetHigh = LockOffsetHigh;
    const bool locked = LockExclusive(handle, region);
    // Under the lock no other run appends, so the size noted here is where
    // this line begins.
    LARGE_INTEGER before{};
    const bool sized = GetFileSizeEx(handle, &before) != 0;
    std::size_t written = 0;
    const bool whole = WriteAll(handle, bytes, written);
    if (!whole && written > 0 && sized) {
        // A partial line would glue the next visit onto it: cut it off.
        // Without the lock another run may have appended meanwhile, and only
        // a file that holds nothing but this run's bytes after the noted
        // size is cut.
        LARGE_INTEGER after{};
        if (locked || (GetFileSizeEx(handle, &after) &&
                       after.QuadPart == before.QuadPart + static_cast<LONGLONG>(written))) {
            CutBack(handle, before);
        }
    }
    if (locked) {
        UnlockFileEx(handle, 0, 1, 0, &region);
    }
    return whole;
}

void Close(AppendFile file) {
    CloseHandle(ToHandle(file));
}

FileContent ReadWholeFile(const char* path) {
    FileContent content;
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return content;
    }
    // Only a file on disk is a template: a pipe or a device in its place
    // could wait for ever or never end, and a folder holds no page.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return content;
    }
    content.Opened = true;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
        content.ReadFailed = true;
        CloseHandle(handle);
        return content;
    }
    content.Bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t used = 0;
    while (used < content.Bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(handle, content.Bytes.data() + used,
                      static_cast<DWORD>(content.Bytes.size() - used), &got, nullptr)) {
            content.ReadFailed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    content.Bytes.resize(used);
    CloseHandle(handle);
    return content;
}

namespace {

// The system's words for an error code, without the line end and the full
// stop FormatMessage puts after them.
std::string ErrorText(DWORD error) {
    std::array<char, 512> buffer{};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::string text(buffer.data(), length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
                             text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

OpenedInput OpenForReading(const std::string& path) {
    OpenedInput opened;
    // Write sharing is what lets the program keep appending visits while
    // the log is read: without it every run would fail to open the log.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        opened.Error = ErrorText(error);
        opened.AccessDenied = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        return opened;
    }
    opened.File = InputFile{reinterpret_cast<std::intptr_t>(handle)};
    return opened;
}

std::optional<std::size_t> ReadSome(InputFile file, char* buffer, std::size_t size) {
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.Handle), buffer, wanted, &got, nullptr)) {
        // A pipe (standard input) whose writer has closed it: its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;
        }
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
}

void Close(InputFile file) {
    CloseHandle(reinterpret_cast<HANDLE>(file.Handle));
}

std::optional<OutputFile> CreateForWriting(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return OutputFile{reinterpret_cast<std::intptr_t>(handle)};
}

bool WriteToFile(OutputFile file, std::string_view bytes) {
    return WriteAll(reinterpret_cast<HANDLE>(file.Handle), bytes);
}

bool Close(OutputFile file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file.Handle)) != 0;
}

bool WriteStandardOutput(std::string_view bytes) {
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void WriteStandardError(std::string_view bytes) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

// ---------------------------------------------------------------------------
// For quiz-report.

bool GuardStandardDescriptors() {
    return true;
}

bool IsSameFile(InputFile file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open_file{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.Handle), &open_file)) {
        return false;
    }
    // No access asked for: only the file's identity is read, whatever
    // sharing others have set. Backup semantics lets a folder open too.
    const HANDLE named =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION named_file{};
    const bool known = GetFileInformationByHandle(named, &named_file) != 0;
    CloseHandle(named);
    return known && open_file.dwVolumeSerialNumber == named_file.dwVolumeSerialNumber &&
           open_file.nFileIndexHigh == named_file.nFileIndexHigh &&
           open_file.nFileIndexLow == named_file.nFileIndexLow;
}

std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/:");
    const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
    // CREATE_NEW makes the name ours alone; the process id and the clock
    // only make a clash with another run unlikely.
    std::uint64_t seed =
        (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32U) ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = NextTemporaryName(folder, seed);
        const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return TemporaryFile{OutputFile{reinterpret_cast<std::intptr_t>(handle)}, name};
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
    return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveFile(const std::string& path) {
    DeleteFileA(path.c_str());
}

InputFile StandardInput() {
    return InputFile{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))};
}

namespace {

// The UTF-16 units of a character.
std::wstring Utf16Of(char32_t character) {
    if (character < 0x10000) {
        return std::wstring(1, static_cast<wchar_t>(character));
    }
    const char32_t offset = character - 0x10000;
    return {static_cast<wchar_t>(0xD800 + (offset >> 10U)),
            static_cast<wchar_t>(0xDC00 + (offset & 0x3FFU))};
}

}  // namespace

ReaderEncoding OpenReaderEncoding() {
    // The console shows the text in its output code page; a report sent to
    // a file or a pipe is read in the ANSI one.
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) {
        code_page = GetACP();
    }
    return {"CP" + std::to_string(code_page),
            [code_page](char32_t character) -> std::optional<std::string> {
                const std::wstring units = Utf16Of(character);
                std::array<char, 8> bytes{};
                BOOL used_default = FALSE;
                // UTF-8 has every character, and takes no default.
                const bool utf8 = code_page == CP_UTF8;
                const int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                                       units.data(), static_cast<int>(units.size()),
                                                       bytes.data(), static_cast<int>(bytes.size()),
                                                       nullptr, utf8 ? nullptr : &used_default);
                if (length <= 0 || used_default) {
                    return std::nullopt;
                }
                return std::string(bytes.data(), static_cast<std::size_t>(length));
            }};
}

std::string ReaderTextToUtf8(std::string_view text) {
    // The command line reaches a narrow main in the ANSI code page.
    if (text.empty()) {
        return {};
    }
    const int units =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace platform
