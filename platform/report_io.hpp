// What quiz-report needs of the operating system besides platform.hpp: its
// input and output files, the temporary files its outputs are made in, the
// reader's character set and the command line. Only quiz-report links it
// (the quiz_report_platform library), so that the quiz programs carry none
// of it: the C library's converters (iconv) above all, which a statically
// linked program must never reach. One implementation per platform
// (report_io_posix.cpp, report_io_windows.cpp); report_io.cpp holds what
// they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_handle.hpp"

namespace platform {

// Called first thing: on POSIX, opens /dev/null on any of the standard
// descriptors 0 to 2 the process was started without, so that no file
// opened later takes one of their places (the HTML report would then get
// what is meant for standard output, names unescaped). False when that
// cannot be done. Windows handles never take a standard slot: nothing to do.
bool GuardStandardDescriptors();

// A file read from its start, piece by piece; closed with its owner.
// Processes appending to it meanwhile are not held up: a report may read
// the visit log while the program keeps logging visits.
class InputFile : public FileHandle {
public:
    using FileHandle::FileHandle;
};
// The file, or why it could not be opened for reading: the system's own
// words for it (strerror, FormatMessage), and whether access was denied.
// Only a regular file is read, through any symbolic link: anything else is
// refused without waiting, its kind given as the reason ("a device, not a
// file", "a FIFO, not a file"): /dev/zero would never end, a terminal would
// wait for typing, and a FIFO for a writer that may never come. A stream is
// read as standard input.
struct OpenedInput {
    std::optional<InputFile> File;
    std::string Error;
    bool AccessDenied = false;
};
OpenedInput OpenForReading(const std::string& path);
// Reads the next bytes into buffer, at most size of them: how many were
// read, 0 at the end of the file, empty when the read failed.
std::optional<std::size_t> ReadSome(const InputFile& file, char* buffer, std::size_t size);
// The process's standard input, to be read like a file; borrowed, never
// closed.
InputFile StandardInput();

// True when path reaches the very file that is open, by whatever name (a
// hard link, a relative path, a symbolic link): same device and inode on
// POSIX, same volume and file index on Windows. False when path names no
// file or another one.
bool IsSameFile(const InputFile& file, const std::string& path);

// A file written from its start; closed with its owner (Close, to know
// whether its last bytes were stored).
class OutputFile : public FileHandle {
public:
    using FileHandle::FileHandle;
};
// Created, or emptied when it exists; empty when it can be neither.
std::optional<OutputFile> CreateForWriting(const std::string& path);
// False when the bytes were not all written.
bool WriteToFile(const OutputFile& file, std::string_view bytes);

// What an output's name stands for before the report is written, through
// any symbolic link.
struct OutputTarget {
    enum class Kind : std::uint8_t {
        // Nothing yet, or a regular file: the output is made in a temporary
        // file beside the name and put in its place whole.
        File,
        // A character device (/dev/null, a terminal; NUL or CON on Windows)
        // or a FIFO: written in place, as a shell redirection writes it, and
        // never replaced. Opening a FIFO waits for its reader, as the shell
        // does.
        Stream,
        // Anything else (a folder, a block device), or a stream that cannot
        // be opened: Error says why.
        Unusable,
    };
    Kind What = Kind::File;
    std::optional<OutputFile> Stream;  // the stream, opened for writing
    std::string Error;
};
OutputTarget OpenOutputTarget(const std::string& path);

// The folder for a scratch file that no output's folder can hold (that of
// a stream: /dev is no place for one): TMPDIR when it is an absolute path,
// else /tmp; on Windows the user's temporary folder. Ends with a separator.
std::string ScratchFolder();

// What a path names, as a folder: whether it is one (through any symbolic
// link), and the names of the files and folders in it, in no set order
// ("." and ".." left out). Error is the system's reason when it is a folder
// that cannot be listed.
struct FolderListing {
    bool IsFolder = false;
    std::vector<std::string> Names;
    std::string Error;
};
FolderListing ListFolder(const std::string& path);

// What separates the paths of a list of them in one environment variable
// (as PATH does): ':' on POSIX, ';' on Windows, whose paths hold ':'.
char PathListSeparator();

// A new, empty file in the folder of an output, under a name no other file
// has, written and then put in place of the output's name once whole. It
// never outlives its owner under its temporary name: unless put in place,
// it is closed and removed on scope exit, however the run ends.
class TemporaryFile {
public:
    TemporaryFile(OutputFile file, const std::string& path)
        : Output(std::move(file)), TemporaryPath(path) {}
    TemporaryFile(TemporaryFile&& other) noexcept
        : Output(std::move(other.Output)), TemporaryPath(std::exchange(other.TemporaryPath, {})) {}
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Remove(); }

    [[nodiscard]] const OutputFile& File() const noexcept { return Output; }
    [[nodiscard]] const std::string& Path() const noexcept { return TemporaryPath; }

    // Closes it and puts it in place of path in one step: readers see the
    // old file or the new one, never a part. Whatever path named (a file, a
    // symbolic link) is replaced, never written through. False when closing
    // or moving failed: the file is then removed.
    bool PutInPlace(const std::string& path);

private:
    void Remove() noexcept;
    OutputFile Output;
    std::string TemporaryPath;  // empty once put in place or removed
};
// Created exclusively beside path (readable by its owner and group only on
// POSIX); empty when it cannot be.
std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path);
// What TemporaryFile does with the closed file: renames it over path in one
// step (false when that failed), or removes it (best effort).
bool MoveIntoPlace(const std::string& temporary, const std::string& path);
void RemoveFile(const std::string& path);

// A scratch file: rows that wait, written and then read back from its start
// (ReadBack, which it still owns). It has no name in any folder once made
// (POSIX: O_TMPFILE, else created exclusively and unlinked at once;
// Windows: deleted on close), so that it never outlives the process,
// however that ends: a SIGKILL leaves nothing behind.
class ScratchFile {
public:
    explicit ScratchFile(OutputFile file) : File(std::move(file)) {}

    // False when the bytes were not all written.
    [[nodiscard]] bool Write(std::string_view bytes) const { return WriteToFile(File, bytes); }
    // The file from its start, to be read while this lives; empty when the
    // system cannot go back to it.
    std::optional<InputFile> ReadBack();

private:
    OutputFile File;
};
// Made in the folder of path (its name's own folder; the current one for a
// bare name), readable and writable by its owner alone; empty when it
// cannot be.
std::optional<ScratchFile> CreateScratchBeside(const std::string& path);

// The reader's character set, for the text report: the locale the user's
// environment names (POSIX: setlocale(LC_ALL, "") and its CODESET; under
// the C locale, ASCII), or on Windows the console's code page (the ANSI
// one when there is no console). Codeset is its name as the system gives
// it; Encode gives a character's bytes in it, empty when the set has no
// such character. Made once, at start.
struct ReaderEncoding {
    std::string Codeset;
    std::function<std::optional<std::string>(char32_t)> Encode;
};
ReaderEncoding OpenReaderEncoding();
// Text as the reader types it (a path or a name on the command line) as
// UTF-8; what cannot be read becomes U+FFFD. On Windows the command line
// arrives in the ANSI code page, whatever the console's.
std::string ReaderTextToUtf8(const ReaderEncoding& reader, std::string_view text);

// A command line read the way the C library's getopt_long reads it (long
// options by any unambiguous prefix, options and operands in any order, "--"
// ending the options), which both platforms' C libraries provide.
struct LongOption {
    const char* Name = nullptr;
    bool TakesValue = false;
    int Id = 0;  // what ScannedOption::Id is for it
};
struct ScannedOption {
    // The option's Id (a short option's letter); ':' when its value is
    // missing, '?' when it is not an option of the command.
    int Id = 0;
    std::string Value;  // when it takes one
    // For a message about a wrong option: the character getopt names it by
    // (optopt), and the argument last read, as typed.
    int Letter = 0;
    std::string Given;
};
struct ScannedCommandLine {
    // In the order given; the scan stops after the first wrong one.
    std::vector<ScannedOption> Options;
    std::vector<std::string> Operands;  // in the order given
};
// arguments are those after the program's name; short_options is in
// getopt's form (":ho:").
ScannedCommandLine ScanCommandLine(std::span<const std::string> arguments,
                                   const char* short_options,
                                   std::span<const LongOption> long_options);

}  // namespace platform
