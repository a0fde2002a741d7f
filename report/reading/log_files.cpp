#include "report/reading/log_files.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace report::reading {

namespace {

constexpr std::string_view CompressedSuffix = ".gz";

// The name of a log without its .gz: one copy's two forms share it.
std::string_view Uncompressed(std::string_view name) {
    if (name.ends_with(CompressedSuffix)) {
        name.remove_suffix(CompressedSuffix.size());
    }
    return name;
}

}  // namespace

long RotationNumber(std::string_view name) {
    if (!name.starts_with(LogFileName)) {
        return -1;
    }
    name.remove_prefix(LogFileName.size());
    if (name.empty()) {
        return 0;
    }
    if (name.front() != '.') {
        return -1;
    }
    name = Uncompressed(name.substr(1));
    // Digits only: from_chars alone would take a sign or stop before a tail.
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    long number = 0;
    std::from_chars(name.data(), name.data() + name.size(), number);
    return number;
}

bool IsCompressedLog(std::string_view path) {
    return path.ends_with(CompressedSuffix);
}

ExpandedLogPaths ExpandLogFolders(const std::vector<std::string>& paths) {
    ExpandedLogPaths expanded;
    for (const std::string& path : paths) {
        platform::FolderListing listing = platform::ListFolder(path);
        if (!listing.IsFolder) {
            expanded.Paths.push_back(path);
            continue;
        }
        if (!listing.Error.empty()) {
            expanded.Problems.emplace_back(path, listing.Error);
            continue;
        }
        struct Found {
            long Number;
            bool Compressed;
            std::string Name;
        };
        std::vector<Found> logs;
        for (std::string& name : listing.Names) {
            const long number = RotationNumber(name);
            if (number >= 0) {
                logs.push_back({number, IsCompressedLog(name), std::move(name)});
            }
        }
        if (logs.empty()) {
            expanded.Problems.emplace_back(path, "the folder holds no visit log (" +
                                                     std::string(LogFileName) + ", " +
                                                     std::string(LogFileName) + ".1, " +
                                                     std::string(LogFileName) + ".2.gz and so on)");
            continue;
        }
        // Oldest first, each copy's plain form right before its compressed
        // one; names of one number spelt otherwise (memo.txt.01) in the
        // same order every time.
        std::sort(logs.begin(), logs.end(), [](const Found& a, const Found& b) {
            return std::tuple(-a.Number, Uncompressed(a.Name), a.Compressed) <
                   std::tuple(-b.Number, Uncompressed(b.Name), b.Compressed);
        });
        // A year there both plain and compressed is the rotation compressing
        // it at this moment: the .gz is still being written (and the plain
        // copy is removed once it is whole). The same attempts twice over
        // would count that year twice: the plain copy alone is read.
        const std::string folder = path.ends_with('/') ? path : path + '/';
        const Found* previous = nullptr;
        for (const Found& log : logs) {
            if (previous != nullptr && previous->Number == log.Number &&
                Uncompressed(previous->Name) == Uncompressed(log.Name)) {
                expanded.BeingCompressed.push_back(folder + log.Name);
                continue;
            }
            expanded.Paths.push_back(folder + log.Name);
            previous = &log;
        }
    }
    return expanded;
}

ReadLogBytes LogBytes(const platform::InputFile& file, std::string_view path) {
    ReadLogBytes raw = [input = &file](char* buffer, std::size_t size) {
        return platform::ReadSome(*input, buffer, size);
    };
    return IsCompressedLog(path) ? Decompressed(raw) : raw;
}

}  // namespace report::reading
