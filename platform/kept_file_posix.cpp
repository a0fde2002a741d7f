#include <sys/stat.h>

#include <utility>

#include "platform/kept_file.hpp"

namespace platform {

KeptFile::KeptFile(std::string path) : Path(std::move(path)) {}

FileContent KeptFile::Read() {
    // The path's status, following a link as the open does: a regular file
    // alone is kept (a FIFO, a device or a folder is left to ReadWholeFile,
    // which refuses it without waiting).
    struct stat status {};
    const bool stamped = stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    Stamp now;
    if (stamped) {
        constexpr long long Billion = 1000000000LL;
        now = Stamp{
            static_cast<unsigned long long>(status.st_dev),
            static_cast<unsigned long long>(status.st_ino), static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtim.tv_sec) * Billion + status.st_mtim.tv_nsec,
            static_cast<long long>(status.st_ctim.tv_sec) * Billion + status.st_ctim.tv_nsec};
        std::shared_ptr<const std::string> kept;
        {
            const std::lock_guard<std::mutex> lock(Guard);
            if (KeptBytes != nullptr && now == KeptStamp) {
                kept = KeptBytes;
            }
        }
        if (kept != nullptr) {
            return FileContent{true, false, *kept};
        }
    }
    FileContent content = ReadWholeFile(Path.c_str());
    // Kept only when it was read whole; a file changed between the status
    // and the read is kept with the older status, and so read again next
    // time.
    std::shared_ptr<const std::string> read;
    if (stamped && content.Opened && !content.ReadFailed) {
        read = std::make_shared<const std::string>(content.Bytes);
    }
    const std::lock_guard<std::mutex> lock(Guard);
    KeptStamp = now;
    KeptBytes = std::move(read);
    return content;
}

}  // namespace platform
