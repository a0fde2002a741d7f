// The floor for a request: a static program that makes the system calls of
// one (the environment, the clock, the visit log opened, locked and appended
// to, the template read in one piece, the page written in one piece) and
// does no other work. scripts/bench times the program against it, to tell
// what the program's own work costs from what any process pays.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

int main() {
    const char* query = std::getenv("QUERY_STRING");
    const char* address = std::getenv("REMOTE_ADDR");
    const char* folder = std::getenv("TMPDIR");
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);

    const std::string path = std::string(folder != nullptr ? folder : "/var/tmp") + "/memo.txt";
    const int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR);
    if (log >= 0) {
        std::string line = "\"";
        line += address != nullptr ? address : "";
        line += "\",\"";
        line += query != nullptr ? query : "";
        line += "\"\r\n";
        flock(log, LOCK_EX);
        (void)write(log, line.data(), line.size());
        flock(log, LOCK_UN);
        close(log);
    }

    std::string page;
    const int page_template = open("c002.htm", O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (page_template >= 0 && fstat(page_template, &status) == 0) {
        page.resize(static_cast<std::size_t>(status.st_size));
        const ssize_t got = read(page_template, page.data(), page.size());
        page.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        close(page_template);
    }
    return write(STDOUT_FILENO, page.data(), page.size()) == static_cast<ssize_t>(page.size()) ? 0
                                                                                               : 1;
}
