// An open file of the system, owned: closed when its owner goes out of
// scope, however the owner's work ends, so that no error path has to
// remember it. Every file the programs open is one of these.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace platform {

// A descriptor on POSIX, a HANDLE on Windows. Move-only: a file has one
// owner at a time, and a moved-from one holds nothing.
class FileHandle {
public:
    // Whether the handle is the owner's to close. A standard stream is only
    // borrowed: the process keeps it.
    enum class Ownership : std::uint8_t { Owned, Borrowed };

    FileHandle() = default;
    explicit FileHandle(std::intptr_t handle, Ownership ownership = Ownership::Owned) noexcept
        : Handle(handle), Owns(ownership == Ownership::Owned) {}
    FileHandle(FileHandle&& other) noexcept
        : Handle(std::exchange(other.Handle, NoHandle)), Owns(std::exchange(other.Owns, false)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            (void)Close();
            Handle = std::exchange(other.Handle, NoHandle);
            Owns = std::exchange(other.Owns, false);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { (void)Close(); }

    // The system's handle, for the platform's own calls.
    [[nodiscard]] std::intptr_t Get() const noexcept { return Handle; }

    // Closes it now. False when the system reports that closing failed (a
    // written file may then have lost its last bytes); true when it held
    // nothing or only borrowed its handle. Holds nothing afterwards.
    bool Close() noexcept;

private:
    static constexpr std::intptr_t NoHandle = -1;
    std::intptr_t Handle = NoHandle;
    bool Owns = false;
};

// Writes every byte to the file (waiting, on POSIX, for a non-blocking one
// to take them). False when they were not all written.
bool WriteAll(const FileHandle& file, std::string_view bytes);

}  // namespace platform
