// Windows implementation of the platform layer: the Win32 calls themselves,
// no C runtime file or console layer in between (the runtime's text mode
// would turn each LF of the page into CR LF, and its append mode seeks
// before it writes, so two runs could overwrite each other).
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform.hpp"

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

HANDLE ToHandle(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(file.Get());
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

// Only the CGI program is built for Windows: one request, then the end.
void HoldStopRequests() {}

bool StopRequested() {
    return false;
}

int StopRequestDescriptor() {
    return -1;
}

std::string ReadEnvironment(const char* name, std::size_t max_bytes) {
    std::string value(max_bytes + 1, '\0');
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
    value.resize(length < max_bytes ? length : max_bytes);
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
    return AppendFile(reinterpret_cast<std::intptr_t>(handle), path);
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
    // Unlocked explicitly: the system releases a closed handle's locks only
    // when it gets round to it.
    if (locked) {
        UnlockFileEx(handle, 0, 1, 0, &region);
    }
    const bool closed = file.Close();
    return whole && closed;
}

bool FileHandle::Close() noexcept {
    auto* const handle = reinterpret_cast<HANDLE>(std::exchange(Handle, NoHandle));
    if (!std::exchange(Owns, false) || handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return true;
    }
    return CloseHandle(handle) != 0;
}

bool WriteAll(const FileHandle& file, std::string_view bytes) {
    return WriteAll(ToHandle(file), bytes);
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

bool WriteStandardOutput(std::string_view bytes) {
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void WriteStandardError(std::string_view bytes) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

}  // namespace platform
