// A file a persistent process reads once and again only when it changes
// (quiz-fcgi's page template): one status call per read instead of an open,
// a status, the reads and a close.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.hpp"

namespace platform {

class KeptFile {
public:
    explicit KeptFile(std::string path);

    // The file's content as ReadWholeFile gives it now. The path's status
    // is asked each time: the same file (device and inode), with the same
    // size, modification and change times, gives the copy kept; anything
    // else is read again, and a file that cannot be opened or read is
    // given as such, never as the copy of an earlier one. Safe from any
    // thread.
    FileContent Read();

private:
    // What tells one version of the file from another.
    struct Stamp {
        unsigned long long Device = 0;
        unsigned long long Inode = 0;
        long long Size = 0;
        long long Modified = 0;  // nanoseconds
        long long Changed = 0;   // nanoseconds
        bool operator==(const Stamp&) const = default;
    };

    const std::string Path;
    // The fields below, held only to look at them: the copy kept is shared,
    // never copied under the lock, so that threads asking at once do not
    // wait for each other's copy of the bytes.
    std::mutex Guard;
    Stamp KeptStamp;
    std::shared_ptr<const std::string> KeptBytes;  // null: none kept
};

}  // namespace platform
