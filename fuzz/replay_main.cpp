// Runs a fuzz target over files instead of fuzzing: every build (any
// compiler, any platform) replays the seed corpus through the same entry
// point that libFuzzer drives, so a regression case fails the test suite.
//
//   fuzz_NAME PATH...   each PATH a file, or a folder whose files are run
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_target.hpp"

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.good() || file.eof();
}

void Say(const std::string& line) {
    (void)std::fputs((line + "\n").c_str(), stdout);
    (void)std::fflush(stdout);
}

void Complain(const std::string& line) {
    (void)std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    std::vector<std::filesystem::path> files;
    for (const std::string argument :
         arguments.subspan(std::min<std::size_t>(1, arguments.size()))) {
        // Absolute: a target may change the current folder (one whose
        // entry reads its page template from there does).
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(argument, error);
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file(error)) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(path);
        }
        if (error) {
            Complain(argument + ": " + error.message());
            return 2;
        }
    }
    if (files.empty()) {
        // An empty run would pass whatever the code does.
        Complain("no input files");
        return 2;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::uint8_t> bytes;
    for (const auto& file : files) {
        if (!ReadFile(file, bytes)) {
            Complain(file.string() + ": cannot read");
            return 2;
        }
        // Named before the run: an abort inside shows which input caused it.
        Say(file.string());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    Say(std::to_string(files.size()) + " inputs replayed");
    return 0;
}
