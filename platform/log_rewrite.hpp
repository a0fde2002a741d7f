// What quiz-log needs of the system (POSIX) to rewrite a visit log in
// place: the log's owner, becoming that owner, the log opened under the
// lock its writers take, and the new file made beside it and put in its
// place whole. Nothing here follows a symbolic link, and nothing waits on a
// file that is not a regular one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_handle.hpp"

namespace platform {

// What a path itself names (a symbolic link is not followed).
struct PathFacts {
    enum class Kind : std::uint8_t { Missing, File, Folder, Link, Other };
    Kind What = Kind::Missing;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    std::string Error;  // the system's reason, when it could not be looked at
};
PathFacts LookAtPath(const std::string& path);

// Whether the process runs as root.
bool IsPrivileged();
// Becomes that user and group for good, with no supplementary group left:
// empty when done, else the system's reason.
std::string BecomeUser(std::uint32_t user, std::uint32_t group);

// A log opened for reading and locked (the lock is released with it).
struct LockedLog {
    FileHandle File;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    std::uint32_t Mode = 0;  // the permission bits
    std::uint64_t Size = 0;  // when it was locked
};
struct OpenedLog {
    std::optional<LockedLog> Log;
    std::string Error;
};
// Opens the regular file at path (a link, a FIFO, a device or a folder is
// refused without waiting), takes the lock every writer of the log takes,
// waiting at most that long, and makes sure that the file locked is still
// the one the path names (it may have been replaced meanwhile: then the new
// one is opened and locked in its turn). With lock false, only opened.
OpenedLog OpenLog(const std::string& path, bool lock, int wait_milliseconds);
// The file's size now (it grows when a writer appends without the lock).
std::optional<std::uint64_t> SizeOf(const FileHandle& file);
// Reads up to size bytes at offset: how many, 0 at the end, empty on failure.
std::optional<std::size_t> ReadAt(const FileHandle& file, std::uint64_t offset, char* buffer,
                                  std::size_t size);

// How many scratch names beside a log are tried before giving up.
constexpr int ScratchNameCount = 8;
// The scratch names beside the log, tried in turn: the log's folder, then
// "." and the log's name and ".erase-" and the number (1 to
// ScratchNameCount).
std::string ScratchName(const std::string& log_path, int number);

// The new log being written beside the old one: created exclusively, never
// through a symbolic link, readable by its owner alone until it is given
// the old log's owner, group and mode. Removed when its owner goes out of
// scope unless it was put in place.
class ScratchLog {
public:
    ScratchLog(FileHandle file, std::string path) : File(std::move(file)), Path(std::move(path)) {}
    ScratchLog(ScratchLog&& other) noexcept
        : File(std::move(other.File)), Path(std::exchange(other.Path, {})) {}
    ScratchLog& operator=(ScratchLog&&) = delete;
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;
    ~ScratchLog();

    [[nodiscard]] const FileHandle& Handle() const noexcept { return File; }
    [[nodiscard]] const std::string& Name() const noexcept { return Path; }

    // Gives it the old log's owner, group and mode, stores it (fsync),
    // renames it over log_path and stores the folder's entry: empty when
    // done, else what failed and why (the scratch file is then removed).
    std::string PutInPlaceOf(const std::string& log_path, const LockedLog& old);

private:
    FileHandle File;
    std::string Path;  // empty once put in place
};
struct CreatedScratch {
    std::optional<ScratchLog> Scratch;
    std::string Error;
};
// The first scratch name free beside the log, created.
CreatedScratch CreateReplacementBeside(const std::string& log_path);

// Writes every byte; empty when done, else the system's reason (a short
// write with no reason given reads as a full disk).
std::string WriteBytes(const FileHandle& file, const char* bytes, std::size_t size);

}  // namespace platform
