// What the two platforms' report_io files share: the temporary file's life,
// and the command line read with getopt_long, which the C libraries of both
// (glibc, MinGW-w64's runtime) provide.
#include "platform/report_io.hpp"

#include <getopt.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace platform {

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        Remove();
        Output = std::move(other.Output);
        TemporaryPath = std::exchange(other.TemporaryPath, {});
    }
    return *this;
}

void TemporaryFile::Remove() noexcept {
    (void)Output.Close();
    if (!TemporaryPath.empty()) {
        RemoveFile(TemporaryPath);
        TemporaryPath.clear();
    }
}

bool TemporaryFile::PutInPlace(const std::string& path) {
    const bool closed = Output.Close();
    if (closed && MoveIntoPlace(TemporaryPath, path)) {
        TemporaryPath.clear();
        return true;
    }
    Remove();
    return false;
}

FolderListing ListFolder(const std::string& path) {
    FolderListing listing;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return listing;
    }
    listing.IsFolder = true;
    std::filesystem::directory_iterator entry(path, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // On Windows a name the narrow code page cannot spell throws; such
        // a file is none the caller looks for.
        try {
            listing.Names.push_back(entry->path().filename().string());
        } catch (const std::system_error&) {
            continue;
        }
    }
    if (error) {
        listing.Error = error.message();
        listing.Names.clear();
    }
    return listing;
}

ScannedCommandLine ScanCommandLine(std::span<const std::string> arguments,
                                   const char* short_options,
                                   std::span<const LongOption> long_options) {
    std::vector<option> options;
    options.reserve(long_options.size() + 1);
    std::transform(long_options.begin(), long_options.end(), std::back_inserter(options),
                   [](const LongOption& long_option) {
                       return option{long_option.Name,
                                     long_option.TakesValue ? required_argument : no_argument,
                                     nullptr, long_option.Id};
                   });
    options.push_back({nullptr, 0, nullptr, 0});
    // getopt_long wants a C command line it may reorder: copies of the
    // arguments, behind a program name.
    std::vector<std::string> copies{"program"};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    std::transform(copies.begin(), copies.end(), std::back_inserter(argv),
                   [](std::string& copy) { return copy.data(); });
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ScannedCommandLine scanned;
    // A fresh scan (0, not 1, also resets the GNU scanner's own state), with
    // the messages written by the caller, not by getopt.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int found = getopt_long(argc, argv.data(), short_options, options.data(), nullptr);
        if (found == -1) {
            break;
        }
        ScannedOption& scanned_option = scanned.Options.emplace_back();
        scanned_option.Id = found;
        if (optarg != nullptr) {
            scanned_option.Value = optarg;
        }
        scanned_option.Letter = optopt;
        scanned_option.Given = argv[static_cast<std::size_t>(optind - 1)];
        if (found == ':' || found == '?') {
            return scanned;
        }
    }
    // The scan has moved the operands behind the options, in their order.
    for (auto k = static_cast<std::size_t>(optind); k < copies.size(); ++k) {
        scanned.Operands.emplace_back(argv[k]);
    }
    return scanned;
}

}  // namespace platform
