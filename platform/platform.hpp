// The thin layer over the operating system: everything the quiz programs
// need from it, and nothing else. One implementation per platform
// (platform_posix.cpp, platform_windows.cpp); no other file of the programs
// talks to the system. What only quiz-report needs is in report_io.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_handle.hpp"

namespace platform {

// Readies the process before anything else runs: a reader gone from
// standard output and a file-size limit become failed writes that the
// program reports, not signals that kill it silently; nothing may ever
// stop to wait for a person (no error dialog on Windows).
void PrepareProcess();

// For a process that serves many requests, first thing in main, before
// any thread or worker process is started (they inherit it): from here on
// the requests to end (SIGTERM or SIGINT on POSIX) wait in the kernel until
// StopRequested takes them, never interrupting anything nor running a
// handler, so that none can be lost however busy the process is.
void HoldStopRequests();

// True once the process has been asked to end (after HoldStopRequests);
// takes the request that waits, and stays true after. Any thread may ask.
bool StopRequested();

// A descriptor that is readable while a request to end waits to be taken,
// for a wait on many descriptors that must wake at once; -1 when there is
// none (Windows, or none could be made: StopRequested is then asked at the
// wait's timeout).
int StopRequestDescriptor();

// The value of an environment variable, at most max_bytes bytes: a missing
// variable reads as the empty text, a longer value is cut to its first
// max_bytes bytes.
std::string ReadEnvironment(const char* name, std::size_t max_bytes);

// The local date and time, to the minute.
struct LocalTime {
    int Year = 0;
    int Month = 1;      // 1 to 12
    int Day = 1;        // 1 to 31
    int DayOfWeek = 0;  // 0 = Sunday to 6 = Saturday
    int Hour = 0;       // 0 to 23
    int Minute = 0;     // 0 to 59
};
LocalTime ReadLocalClock();

// What the regional settings give, as Windows-1252 bytes. An item the
// settings do not give (or that cannot be represented) is the empty text;
// the program decides the built-in value that takes its place.
struct RegionalSettings {
    std::array<std::string, 12> MonthNames;  // January first
    std::array<std::string, 7> DayNames;     // Sunday first
    std::string TimeSeparator;
    std::string DecimalSeparator;
};
// Read once, when the program starts.
RegionalSettings ReadRegionalSettings();

// Where the visit log lives on this platform.
std::string VisitLogPath();

// Which file an open file is, where the system tells (POSIX: its device
// and file number; zeros on Windows, where the log cannot be replaced while
// it is open): a path names it when the path's status shows the same.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Number = 0;
};

// A file opened for appending by many processes at once, with the path it
// was opened by (an append that finds the file replaced opens that path
// again) and its identity then; closed with its owner.
class AppendFile : public FileHandle {
public:
    AppendFile() = default;
    AppendFile(std::intptr_t handle, const std::string& path, FileIdentity identity = {})
        : FileHandle(handle), OpenedPath(path), OpenedIdentity(identity) {}

    [[nodiscard]] const std::string& Path() const noexcept { return OpenedPath; }
    [[nodiscard]] FileIdentity Identity() const noexcept { return OpenedIdentity; }

private:
    std::string OpenedPath;
    FileIdentity OpenedIdentity;
};
// Opens (creating when missing) for appending, with other processes free to
// read and append at the same time. Empty when it can be neither opened nor
// created, or is not a regular file (a FIFO or a device in its place is
// refused without waiting), when it has more than one name (a hard link),
// and on POSIX when it is not the program's own: owned by another user than
// the program's or root, or writable by others.
std::optional<AppendFile> OpenForAppend(const std::string& path);
// Appends the bytes as one piece: the write happens under an exclusive lock
// on the file, waited for a few seconds at most by the clock (then written
// regardless, rather than lose the bytes). On POSIX the log may be replaced
// while the lock is waited for (a student's lines erased: a new file renamed
// over the path, the old one unlinked): once the lock is had, a file the
// path no longer names is left for the one it names now, opened and locked
// in its turn, a few times at most, so that the line lands where readers
// look. On Windows the log cannot be replaced while any run holds it open
// (it is opened without FILE_SHARE_DELETE). True when they were all stored;
// when not (a full disk, a quota, a file-size limit), the file is left with
// the size it had, so that no partial line is ever left behind: on POSIX
// the room is made before writing where the file system can (which an
// append-only file needs, as it cannot be cut back), else the file is cut
// back. The file is closed when this returns (which releases the lock at
// once); a failure to close counts as a failure to store.
bool AppendWhole(AppendFile file, std::string_view bytes);

// The whole content of a file opened for reading, other readers allowed and
// no writer. Opened is false when it cannot be opened or is not a regular
// file (a FIFO, a device or a folder: opening one never waits); ReadFailed
// is set when it opened but its bytes could not be read.
struct FileContent {
    bool Opened = false;
    bool ReadFailed = false;
    std::string Bytes;
};
FileContent ReadWholeFile(const char* path);

// Hands the bytes to standard output, unchanged (no line end translation),
// waiting for a non-blocking one to take them all. False when the process
// has no usable standard output or the bytes were not all taken (a reader
// that has gone).
bool WriteStandardOutput(std::string_view bytes);
// Best effort: nothing waits on it and nothing reports its failure.
void WriteStandardError(std::string_view bytes);

}  // namespace platform
