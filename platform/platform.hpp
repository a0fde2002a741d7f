// The thin layer over the operating system: everything the program needs from
// it, and nothing else. One implementation per platform (platform_posix.cpp,
// platform_windows.cpp); no other file of the program talks to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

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
// created, or is not a regular file.
std::optional<AppendFile> OpenForAppend(const std::string& path);
// Appends the bytes as one piece: the write happens under an exclusive lock
// on the file, waited for a few seconds at most (then written regardless,
// rather than lose the bytes). Failures are not reported.
void AppendWhole(AppendFile file, std::string_view bytes);
void Close(AppendFile file);

// The whole content of a file opened for reading, other readers allowed and
// no writer. Opened is false when it cannot be opened; ReadFailed is set when
// it opened but its bytes could not be read.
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
// Empty when the file cannot be opened for reading.
std::optional<InputFile> OpenForReading(const std::string& path);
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

// Hands the bytes to standard output, unchanged (no line end translation).
// False when the process has no usable standard output or the bytes were
// not all taken.
bool WriteStandardOutput(std::string_view bytes);
// Best effort: nothing waits on it and nothing reports its failure.
void WriteStandardError(std::string_view bytes);

}  // namespace platform
