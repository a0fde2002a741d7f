// The thin layer over the operating system: everything the program needs from
// it, and nothing else. One implementation per platform (platform_posix.cpp,
// platform_windows.cpp); no other file of the program talks to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Readies the process before anything else runs: a reader gone from
// standard output and a file-size limit become failed writes that the
// program reports, not signals that kill it silently; nothing may ever
// stop to wait for a person (no error dialog on Windows).
void PrepareProcess();

// For a process that serves many requests: calls stop (which must only set
// a flag or the like) when the process is asked to end (SIGTERM or SIGINT
// on POSIX), without restarting the call it interrupts, so that a wait for
// the next request returns and the process can end cleanly.
void OnStopRequest(void (*stop)());

// The value of an environment variable, at most MaxValue bytes: a missing
// variable reads as the empty text, a longer value is cut to its first
// MaxValue bytes.
std::string ReadEnvironment(const char* name, std::size_t MaxValue);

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

// A file opened for appending by many processes at once.
struct AppendFile {
    std::intptr_t Handle = -1;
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
// regardless, rather than lose the bytes). True when they were all stored;
// when not (a full disk, a quota, a file-size limit), the file is left with
// the size it had, so that no partial line is ever left behind: on POSIX
// the room is made before writing where the file system can (which an
// append-only file needs, as it cannot be cut back), else the file is cut
// back.
bool AppendWhole(AppendFile file, std::string_view bytes);
void Close(AppendFile file);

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

// A file read from its start, piece by piece. Processes appending to it
// meanwhile are not held up: a report may read the visit log while the
// program keeps logging visits.
struct InputFile {
    std::intptr_t Handle = -1;
};
// The file, or why it could not be opened for reading: the system's own
// words for it (strerror, FormatMessage), and whether access was denied.
struct OpenedInput {
    std::optional<InputFile> File;
    std::string Error;
    bool AccessDenied = false;
};
OpenedInput OpenForReading(const std::string& path);
// Reads the next bytes into buffer, at most size of them: how many were
// read, 0 at the end of the file, empty when the read failed.
std::optional<std::size_t> ReadSome(InputFile file, char* buffer, std::size_t size);
void Close(InputFile file);

// A file written from its start: created, or emptied when it exists.
struct OutputFile {
    std::intptr_t Handle = -1;
};
// Empty when the file can be neither created nor emptied.
std::optional<OutputFile> CreateForWriting(const std::string& path);
// False when the bytes were not all written.
bool WriteToFile(OutputFile file, std::string_view bytes);
// False when the file could not be closed cleanly (its last bytes may be
// lost).
bool Close(OutputFile file);

// Hands the bytes to standard output, unchanged (no line end translation),
// waiting for a non-blocking one to take them all. False when the process
// has no usable standard output or the bytes were not all taken (a reader
// that has gone).
bool WriteStandardOutput(std::string_view bytes);
// Best effort: nothing waits on it and nothing reports its failure.
void WriteStandardError(std::string_view bytes);

// ---------------------------------------------------------------------------
// For quiz-report, the quiz owner's tool.

// Called first thing: on POSIX, opens /dev/null on any of the standard
// descriptors 0 to 2 the process was started without, so that no file
// opened later takes one of their places (the HTML report would then get
// what is meant for standard output, names unescaped). False when that
// cannot be done. Windows handles never take a standard slot: nothing to do.
bool GuardStandardDescriptors();

// True when path reaches the very file that is open, by whatever name (a
// hard link, a relative path, a symbolic link): same device and inode on
// POSIX, same volume and file index on Windows. False when path names no
// file or another one.
bool IsSameFile(InputFile file, const std::string& path);

// A new, empty file in the folder of path, under a name no other file has
// (created exclusively, readable by its owner and group only on POSIX), to
// be put in place of path once written.
struct TemporaryFile {
    OutputFile File;
    std::string Path;
};
std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path);
// Puts the closed file at temporary in place of path in one step: readers
// see the old file or the new one, never a part. Whatever path named (a
// file, a symbolic link) is replaced, never written through. False when it
// failed; the temporary file is then still there.
bool MoveIntoPlace(const std::string& temporary, const std::string& path);
// Best effort.
void RemoveFile(const std::string& path);

// The process's standard input, to be read like a file; never closed.
InputFile StandardInput();

// The reader's character set, for the text report: the locale the user's
// environment names (POSIX: setlocale(LC_ALL, "") and its CODESET; under
// the C locale, ASCII), or on Windows the console's code page (the ANSI
// one when there is no console). Encode gives a character's bytes in it,
// empty when the set has no such character. Call once, at start.
struct ReaderEncoding {
    std::string Name;
    std::function<std::optional<std::string>(char32_t)> Encode;
};
ReaderEncoding OpenReaderEncoding();
// Text in the reader's character set (a path or a name as typed) as UTF-8;
// what cannot be read becomes U+FFFD. After OpenReaderEncoding.
std::string ReaderTextToUtf8(std::string_view text);

}  // namespace platform
