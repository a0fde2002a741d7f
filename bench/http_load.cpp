// The load client of scripts/bench-servers: CLIENTS threads, each with one
// keep-alive HTTP/1.1 connection to 127.0.0.1, send REQUESTS requests in all
// and time each from its first byte sent to its last byte received. It must
// cost the servers' machine little, or it would cap the fastest
// configurations: no allocation per request beyond the response buffer's
// growth, no parsing beyond what finding the response's end needs.
//
//   http_load --port P --path /x --requests N --clients C
//             [--quiz NAME_PREFIX --log VISIT_LOG] [--body-bytes B]
//
// With --quiz, every request is the typical submission with a name of its
// own (PREFIX-THREAD-K); its page must carry that name and the mark, and
// after the run the visit log must hold exactly one intact line per
// submission. Without it, every request is a GET of PATH, whose body must
// have B bytes when --body-bytes is given.
//
// Prints one line of key=value figures; exits 1 when any request failed or
// the log is not exactly the submissions, 2 on a usage error.
// Built by the script with g++ -O2 -pthread, with the report's reader of
// the log (report/csv_record.cpp); Linux only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "report/csv_record.hpp"

namespace {

constexpr std::string_view Answers =
    "&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045&q5=a053&q6=a063"
    "&q7=a072&q8=a081&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112&q12=a123&q13=a134";
// 17 right answers and one wrong (question 8): 16.5 * 20 / 17 = 19.4, shown
// rounded with the full stop, as no locale is set behind any of the servers.
constexpr std::string_view Mark = "Note : 19.0/20";

struct Options {
    int Port = 0;
    std::string Path;
    long Requests = 0;
    int Clients = 0;
    std::string Prefix;  // empty: no submission, a plain GET
    std::string Log;
    long BodyBytes = -1;
};

struct ThreadResult {
    std::vector<double> LatenciesMs{};
    std::vector<std::string> Problems{};
    long Reconnects = 0;
};

// A whole decimal or hexadecimal number at the front of text, or -1.
long NumberAt(std::string_view text, int base) {
    long value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end != text.data() ? value : -1;
}

std::string NameOf(const std::string& prefix, int thread, long k) {
    return prefix + "-" + std::to_string(thread) + "-" + std::to_string(k);
}

std::string TargetOf(const Options& options, const std::string& name) {
    if (options.Prefix.empty()) {
        return options.Path;
    }
    std::string target = options.Path;
    target += "?questionnaire=geographie-france&version=1&nom=";
    target += name;
    target += "&prenom=Marie-No%EBlle&classe=3e+B";
    target += Answers;
    return target;
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of a header of the response's head (names compared without
// case, as HTTP has them), its leading blanks skipped; empty when missing.
std::string_view HeaderValue(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        const std::size_t end = std::min(head.find("\r\n", at), head.size());
        const std::string_view line = head.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameLetters(line.substr(0, colon), name)) {
            const std::string_view value = line.substr(colon + 1);
            return value.substr(std::min(value.find_first_not_of(' '), value.size()));
        }
        at = end < head.size() ? end : std::string_view::npos;
    }
    return {};
}

// One keep-alive connection and the bytes read from it that no response
// has taken yet.
class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    bool Open() {
        Close();
        fd_ = Connect(port_);
        buffer_.clear();
        return fd_ >= 0;
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    // Sends the request and reads its response: status, body (chunks
    // joined) and whether the server will close the connection. False when
    // the connection failed or the response could not be read.
    bool Exchange(std::string_view request, int& status, std::string& body, bool& closing) {
        std::size_t head_end = std::string::npos;
        if (!SendAll(fd_, request) || !ReadUpTo("\r\n\r\n", 0, head_end)) {
            return false;
        }
        const std::string_view head = std::string_view(buffer_).substr(0, head_end + 2);
        if (!head.starts_with("HTTP/1.") || head.size() < 12) {
            return false;
        }
        status = static_cast<int>(NumberAt(head.substr(9, 3), 10));
        closing = SameLetters(HeaderValue(head, "connection"), "close");
        const long length = NumberAt(HeaderValue(head, "content-length"), 10);
        const bool chunked = SameLetters(HeaderValue(head, "transfer-encoding"), "chunked");
        buffer_.erase(0, head_end + 4);
        body.clear();
        if (length >= 0) {
            return ReadBytes(static_cast<std::size_t>(length), body);
        }
        if (chunked) {
            return ReadChunks(body);
        }
        // Neither: the body runs to the end of the connection.
        while (Fill()) {
        }
        body.swap(buffer_);
        buffer_.clear();
        closing = true;
        return true;
    }

private:
    // Reads until the buffer holds `mark` at or after `from`; `found` is
    // where.
    bool ReadUpTo(std::string_view mark, std::size_t from, std::size_t& found) {
        while ((found = buffer_.find(mark, from)) == std::string::npos) {
            if (!Fill()) {
                return false;
            }
        }
        return true;
    }

    // Moves the next `size` bytes to the end of body.
    bool ReadBytes(std::size_t size, std::string& body) {
        while (buffer_.size() < size) {
            if (!Fill()) {
                return false;
            }
        }
        body.append(buffer_, 0, size);
        buffer_.erase(0, size);
        return true;
    }

    // A chunked body: each chunk's size line, its bytes and CR LF, up to
    // the empty chunk (no trailer is expected, only the CR LF that ends
    // the message).
    bool ReadChunks(std::string& body) {
        std::string line_end;
        for (;;) {
            std::size_t size_end = 0;
            if (!ReadUpTo("\r\n", 0, size_end)) {
                return false;
            }
            const long size = NumberAt(std::string_view(buffer_).substr(0, size_end), 16);
            buffer_.erase(0, size_end + 2);
            if (size < 0 || !ReadBytes(static_cast<std::size_t>(size), body)) {
                return false;
            }
            line_end.clear();
            if (!ReadBytes(2, line_end) || line_end != "\r\n") {
                return false;
            }
            if (size == 0) {
                return true;
            }
        }
    }

    bool Fill() {
        for (;;) {
            const ssize_t got = recv(fd_, chunk_.data(), chunk_.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            buffer_.append(chunk_.data(), static_cast<std::size_t>(got));
            return true;
        }
    }

    int port_;
    int fd_ = -1;
    std::string buffer_{};
    std::array<char, 65536> chunk_{};
};

void RunClient(const Options& options, int thread, long count, ThreadResult& result) {
    using Clock = std::chrono::steady_clock;
    result.LatenciesMs.reserve(static_cast<std::size_t>(count));
    Connection connection(options.Port);
    std::string body;
    for (long k = 0; k < count; ++k) {
        const std::string name = options.Prefix.empty() ? "" : NameOf(options.Prefix, thread, k);
        const std::string request =
            "GET " + TargetOf(options, name) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const auto started = Clock::now();
        if (!connection.IsOpen()) {
            ++result.Reconnects;
            if (!connection.Open()) {
                result.Problems.push_back("request " + std::to_string(k) + " of thread " +
                                          std::to_string(thread) + ": cannot connect");
                continue;
            }
        }
        int status = 0;
        bool closing = false;
        if (!connection.Exchange(request, status, body, closing)) {
            connection.Close();
            result.Problems.push_back("request " + std::to_string(k) + " of thread " +
                                      std::to_string(thread) + ": no whole response");
            continue;
        }
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started);
        result.LatenciesMs.push_back(elapsed.count());
        if (closing) {
            connection.Close();
        }
        std::string problem;
        if (status != 200) {
            problem = "status " + std::to_string(status);
        } else if (!options.Prefix.empty() &&
                   (body.find(name) == std::string::npos || body.find(Mark) == std::string::npos)) {
            problem = "a page without its name or the mark";
        } else if (options.BodyBytes >= 0 && static_cast<long>(body.size()) != options.BodyBytes) {
            problem = "a body of " + std::to_string(body.size()) + " bytes";
        }
        if (!problem.empty()) {
            result.Problems.push_back((name.empty() ? "request " + std::to_string(k) : name) +
                                      ": " + problem);
        }
    }
}

// "* 05 Avr 2026 (Dim) 14:07": day, month name, year, day name, time.
bool IsDateText(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
        }
        return true;
    };
    return text.size() == 25 && text.substr(0, 2) == "* " && digits(2, 2) && text[4] == ' ' &&
           text[8] == ' ' && digits(9, 4) && text.substr(13, 2) == " (" &&
           text.substr(18, 2) == ") " && digits(20, 2) && digits(23, 2);
}

// The problems of a run, the first 20 of them kept.
class Problems {
public:
    void Add(const std::string& text) {
        if (list_.size() < 20) {
            list_.push_back(text);
        }
    }
    std::vector<std::string>& List() { return list_; }

private:
    std::vector<std::string> list_{};
};

// The values of every visit line after the date and the address, the
// name (field 2) left empty.
std::vector<std::string> ExpectedValues() {
    std::vector<std::string> expected{"geographie-france", "1", "", "Marie-No\xeblle", "3e B"};
    for (std::size_t at = 0; (at = Answers.find('=', at)) != std::string_view::npos;) {
        const std::size_t end = std::min(Answers.find('&', at), Answers.size());
        expected.emplace_back(Answers.substr(at + 1, end - at - 1));
        at = end;
    }
    return expected;
}

// One visit line: the date text, the client's address and the values of
// the submission its name tells.
void CheckLine(const std::vector<std::string>& fields, std::vector<std::string>& expected,
               const std::string& where, Problems& problems) {
    if (fields.size() != 2 + expected.size()) {
        problems.Add(where + " holds " + std::to_string(fields.size()) + " fields");
        return;
    }
    expected[2] = fields[4];
    if (!IsDateText(fields[0])) {
        problems.Add(where + ": date " + fields[0]);
    }
    if (fields[1] != "127.0.0.1") {
        problems.Add(where + ": address " + fields[1]);
    }
    if (!std::equal(expected.begin(), expected.end(), fields.begin() + 2)) {
        problems.Add(where + ": the values of no submission");
    }
}

// Every submission's name exactly once, and no other.
void CheckNames(const Options& options, const std::vector<long>& shares,
                std::unordered_map<std::string, int>& seen, Problems& problems) {
    long missing = 0;
    for (std::size_t thread = 0; thread < shares.size(); ++thread) {
        for (long k = 0; k < shares[thread]; ++k) {
            const std::string name = NameOf(options.Prefix, static_cast<int>(thread), k);
            const auto found = seen.find(name);
            const int lines = found == seen.end() ? 0 : found->second;
            if (lines != 1 && missing++ == 0) {
                problems.Add(name + ": " + std::to_string(lines) + " lines");
            }
            if (found != seen.end()) {
                seen.erase(found);
            }
        }
    }
    if (missing > 1) {
        problems.Add(std::to_string(missing) + " submissions without exactly one line");
    }
    if (!seen.empty()) {
        problems.Add(std::to_string(seen.size()) + " names of no submission, e.g. " +
                     seen.begin()->first);
    }
}

// Checks the log against the submissions: every line intact, with the
// submission's fields, and every name exactly once. Read with the report's
// own reader of the log: what it takes for a record is what a teacher's
// report will count.
long CheckLog(const Options& options, const std::vector<long>& shares, Problems& problems) {
    std::ifstream file(options.Log, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> expected = ExpectedValues();
    std::unordered_map<std::string, int> seen;
    std::vector<std::string> fields;
    long line_count = 0;
    for (std::size_t at = 0; at < data.size();) {
        const CsvParse parse = ParseCsvRecord(std::string_view(data).substr(at), true, fields);
        const std::string where = "log line " + std::to_string(++line_count);
        if (parse.Status != CsvStatus::Complete) {
            problems.Add(where + " is broken (" + std::string(DescribeCsvProblem(parse.Problem)) +
                         "): " + data.substr(at, 80));
            break;
        }
        at += parse.Length;
        CheckLine(fields, expected, where, problems);
        if (fields.size() > 4) {
            ++seen[fields[4]];
        }
    }
    CheckNames(options, shares, seen, problems);
    return line_count;
}

[[noreturn]] void Usage(std::string_view why) {
    const std::string text = "http_load: " + std::string(why) +
                             "\nusage: http_load --port P --path /x --requests N --clients C "
                             "[--quiz PREFIX --log FILE] [--body-bytes B]\n";
    (void)std::fputs(text.c_str(), stderr);
    std::exit(2);
}

Options ParseOptions(const std::vector<std::string_view>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) {
            Usage("an option without its value");
        }
        const std::string_view key = arguments[i];
        const std::string_view value = arguments[i + 1];
        if (key == "--port") {
            options.Port = static_cast<int>(NumberAt(value, 10));
        } else if (key == "--path") {
            options.Path = std::string(value);
        } else if (key == "--requests") {
            options.Requests = NumberAt(value, 10);
        } else if (key == "--clients") {
            options.Clients = static_cast<int>(NumberAt(value, 10));
        } else if (key == "--quiz") {
            options.Prefix = std::string(value);
        } else if (key == "--log") {
            options.Log = std::string(value);
        } else if (key == "--body-bytes") {
            options.BodyBytes = NumberAt(value, 10);
        } else {
            Usage("an unknown option");
        }
    }
    if (options.Port <= 0 || options.Port > 65535 || options.Path.empty() ||
        options.Path[0] != '/' || options.Requests < 1 || options.Clients < 1) {
        Usage("a port, a path, at least one request and one client are needed");
    }
    if (options.Prefix.empty() != options.Log.empty()) {
        Usage("--quiz and --log go together");
    }
    return options;
}

double Percentile(const std::vector<double>& sorted, double q) {
    const auto last = static_cast<double>(sorted.size() - 1);
    return sorted[static_cast<std::size_t>(std::min(last, std::max(0.0, q * last + 0.5)))];
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(
        std::vector<std::string_view>(argv + 1, argv + argc));  // NOLINT(*-pointer-arithmetic)
    std::vector<long> shares(static_cast<std::size_t>(options.Clients));
    for (int c = 0; c < options.Clients; ++c) {
        shares[static_cast<std::size_t>(c)] =
            options.Requests / options.Clients + (c < options.Requests % options.Clients ? 1 : 0);
    }
    std::vector<ThreadResult> results(shares.size());
    std::vector<std::thread> threads;
    threads.reserve(shares.size());
    const auto started = std::chrono::steady_clock::now();
    for (int c = 0; c < options.Clients; ++c) {
        threads.emplace_back(RunClient, std::cref(options), c, shares[static_cast<std::size_t>(c)],
                             std::ref(results[static_cast<std::size_t>(c)]));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double client_cpu =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    std::vector<double> latencies;
    Problems problems;
    std::size_t failed = 0;
    long reconnects = 0;
    for (auto& result : results) {
        latencies.insert(latencies.end(), result.LatenciesMs.begin(), result.LatenciesMs.end());
        failed += result.Problems.size();
        for (const auto& problem : result.Problems) {
            problems.Add(problem);
        }
        // Each thread's first connection is no reconnection.
        reconnects += std::max(0L, result.Reconnects - 1);
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t request_problems = problems.List().size();
    const long log_lines = options.Log.empty() ? -1 : CheckLog(options, shares, problems);
    (void)std::printf(
        "requests=%ld answered=%zu failed=%zu wall_s=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f "
        "client_cpu_s=%.3f reconnects=%ld log_lines=%ld log_problems=%zu\n",
        options.Requests, latencies.size(), failed, wall,
        static_cast<double>(latencies.size()) / wall,
        latencies.empty() ? 0.0 : Percentile(latencies, 0.5),
        latencies.empty() ? 0.0 : Percentile(latencies, 0.99), client_cpu, reconnects, log_lines,
        problems.List().size() - request_problems);
    for (const auto& problem : problems.List()) {
        (void)std::fputs(("http_load: FAIL " + problem + "\n").c_str(), stderr);
    }
    return problems.List().empty() && static_cast<long>(latencies.size()) == options.Requests ? 0
                                                                                              : 1;
}
