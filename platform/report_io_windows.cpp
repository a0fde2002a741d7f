// Windows implementation of report_io.hpp: quiz-report's files, Win32 calls
// only, and the reader's code page.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/report_io.hpp"
#include "platform/temporary_name.hpp"

namespace platform {
namespace {

// The system's words for an error code, without the line end and the full
// stop FormatMessage puts after them.
std::string ErrorText(DWORD error) {
    std::array<char, 512> buffer{};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::string text(buffer.data(), length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
                             text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

OpenedInput OpenForReading(const std::string& path) {
    OpenedInput opened;
    // Write sharing is what lets the program keep appending visits while
    // the log is read: without it every run would fail to open the log.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        opened.Error = ErrorText(error);
        opened.AccessDenied = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        return opened;
    }
    InputFile file(reinterpret_cast<std::intptr_t>(handle));
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
        opened.Error = "a device, not a file";  // NUL, CON, a serial port
        return opened;
    }
    if (type == FILE_TYPE_PIPE) {
        opened.Error = "a pipe, not a file";  // its reads would wait for a writer
        return opened;
    }
    opened.File = std::move(file);
    return opened;
}

OutputTarget OpenOutputTarget(const std::string& path) {
    OutputTarget target;
    // Opened as it is, never created nor emptied: a name that cannot be
    // opened so is no stream, and is left to the temporary file's steps.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return target;
    }
    OutputFile opened(reinterpret_cast<std::intptr_t>(handle));
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
        case FILE_TYPE_PIPE:
            target.What = OutputTarget::Kind::Stream;
            target.Stream = std::move(opened);
            break;
        default:
            target.What = OutputTarget::Kind::Unusable;
            target.Error = "neither a file nor a stream";
            break;
    }
    return target;
}

std::string ScratchFolder() {
    std::array<char, MAX_PATH + 1> buffer{};
    const DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        return {};  // the current folder
    }
    return std::string(buffer.data(), length);
}

std::optional<std::size_t> ReadSome(const InputFile& file, char* buffer, std::size_t size) {
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.Get()), buffer, wanted, &got, nullptr)) {
        // A pipe (standard input) whose writer has closed it: its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;
        }
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
}

std::optional<OutputFile> CreateForWriting(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return OutputFile(reinterpret_cast<std::intptr_t>(handle));
}

bool WriteToFile(const OutputFile& file, std::string_view bytes) {
    return WriteAll(file, bytes);
}

bool GuardStandardDescriptors() {
    return true;
}

bool IsSameFile(const InputFile& file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open_file{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.Get()), &open_file)) {
        return false;
    }
    // No access asked for: only the file's identity is read, whatever
    // sharing others have set. Backup semantics lets a folder open too.
    const HANDLE named =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION named_file{};
    const bool known = GetFileInformationByHandle(named, &named_file) != 0;
    CloseHandle(named);
    return known && open_file.dwVolumeSerialNumber == named_file.dwVolumeSerialNumber &&
           open_file.nFileIndexHigh == named_file.nFileIndexHigh &&
           open_file.nFileIndexLow == named_file.nFileIndexLow;
}

namespace {

// A new file in the folder of path under a name no other file has, with
// CreateFileA's access, sharing and flags; INVALID_HANDLE_VALUE when no name
// could be had. name is the one it got.
HANDLE CreateNewBeside(const std::string& path, DWORD access, DWORD sharing, DWORD flags,
                       std::string& name) {
    const std::size_t separator = path.find_last_of("\\/:");
    const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
    // CREATE_NEW makes the name ours alone; the process id and the clock
    // only make a clash with another run unlikely.
    std::uint64_t seed =
        (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32U) ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NextTemporaryName(folder, seed);
        const HANDLE handle =
            CreateFileA(name.c_str(), access, sharing, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return handle;
        }
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<TemporaryFile> CreateTemporaryBeside(const std::string& path) {
    std::string name;
    const HANDLE handle =
        CreateNewBeside(path, GENERIC_WRITE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, name);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return TemporaryFile(OutputFile(reinterpret_cast<std::intptr_t>(handle)), name);
}

std::optional<ScratchFile> CreateScratchBeside(const std::string& path) {
    // Deleted by the system when its last handle closes, however the process
    // ends; shared with nobody meanwhile.
    std::string name;
    const HANDLE handle =
        CreateNewBeside(path, GENERIC_READ | GENERIC_WRITE, 0,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, name);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return ScratchFile(OutputFile(reinterpret_cast<std::intptr_t>(handle)));
}

std::optional<InputFile> ScratchFile::ReadBack() {
    auto* const handle = reinterpret_cast<HANDLE>(File.Get());
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
        return std::nullopt;
    }
    return InputFile(File.Get(), FileHandle::Ownership::Borrowed);
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
    return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveFile(const std::string& path) {
    DeleteFileA(path.c_str());
}

InputFile StandardInput() {
    return InputFile(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)),
                     FileHandle::Ownership::Borrowed);
}

namespace {

// The UTF-16 units of a character.
std::wstring Utf16Of(char32_t character) {
    if (character < 0x10000) {
        return std::wstring(1, static_cast<wchar_t>(character));
    }
    const char32_t offset = character - 0x10000;
    return {static_cast<wchar_t>(0xD800 + (offset >> 10U)),
            static_cast<wchar_t>(0xDC00 + (offset & 0x3FFU))};
}

}  // namespace

ReaderEncoding OpenReaderEncoding() {
    // The console shows the text in its output code page; a report sent to
    // a file or a pipe is read in the ANSI one.
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) {
        code_page = GetACP();
    }
    return {"CP" + std::to_string(code_page),
            [code_page](char32_t character) -> std::optional<std::string> {
                const std::wstring units = Utf16Of(character);
                std::array<char, 8> bytes{};
                BOOL used_default = FALSE;
                // UTF-8 has every character, and takes no default.
                const bool utf8 = code_page == CP_UTF8;
                const int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                                       units.data(), static_cast<int>(units.size()),
                                                       bytes.data(), static_cast<int>(bytes.size()),
                                                       nullptr, utf8 ? nullptr : &used_default);
                if (length <= 0 || used_default) {
                    return std::nullopt;
                }
                return std::string(bytes.data(), static_cast<std::size_t>(length));
            }};
}

std::string ReaderTextToUtf8([[maybe_unused]] const ReaderEncoding& reader, std::string_view text) {
    // The command line reaches a narrow main in the ANSI code page, whatever
    // the console's.
    if (text.empty()) {
        return {};
    }
    const int units =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

char PathListSeparator() {
    return ';';
}

}  // namespace platform
