// The load client of scripts/bench-servers: CLIENTS threads, each with one
// keep-alive HTTP/1.1 connection to 127.0.0.1, send REQUESTS requests in all
// and time each from its first byte sent to its last byte received. The
// requests are one pool that each client draws its next one from, not a
// share fixed per client: with fixed shares the run lasted as long as the
// slowest client, which on a server fast enough to leave a web server's
// busiest worker the bottleneck finished up to 40 % later than the first,
// so the run's last part had ever fewer clients in flight and its rate
// measured their unfairness, not the throughput. How unequal the clients
// were is printed instead (client_requests_min/max). It must
// cost the servers' machine little, or it would cap the fastest
// configurations: no allocation per request beyond the response buffer's
// growth, no parsing beyond what finding the response's end needs.
//
//   http_load --port P --path /x --requests N --clients C
//             [--quiz NAME_PREFIX --log VISIT_LOG [--log VISIT_LOG]...] [--body-bytes B]
//             [--source ADDRESS] [--until FILE] [--tolerate-failures] [--outcomes FILE]
//   http_load ... --quiz NAME_PREFIX --unlogged
//   http_load --print-query NAME
//
// With --quiz, every request is the typical submission with a name of its
// own (PREFIX-THREAD-K); its page must carry that name and the mark, and
// after the run the visit log must hold exactly one intact line per
// submission. Several logs (a farm's hosts, each with its own) are read as
// one: each submission on exactly one line of one of them. With --unlogged
// instead of --log (a server that cannot open its log, for the ceiling
// without it) no log is checked. Without --quiz,
// every request is a GET of PATH, whose body must have B bytes when
// --body-bytes is given.
//
// For a farm whose hosts are stopped and started under load:
//   --source ADDRESS     connect from this loopback address; it is the one the
//                        log must show, so a proxy in between must pass it on
//   --until FILE         each client goes on past the pool until FILE exists
//   --tolerate-failures  a failed request is counted, not a failure of the run;
//                        its submission may then be logged once or not at all,
//                        while one answered with its page must be logged once
//   --outcomes FILE      one line per submission: "NAME ok", or "NAME fail
//                        REASON EPOCH_SECONDS" (when it failed, wall clock)
//   --print-query NAME   prints the query string of NAME's submission, for a
//                        direct run of the program to compare with, and exits
//
// Prints one line of key=value figures; exits 1 when any request failed (not
// counted with --tolerate-failures) or the log is not exactly the
// submissions, 2 on a usage error.
// Built by the script with g++ -O2 -pthread, with the report's reader of
// the log (report/reading/csv_record.cpp); Linux only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
#include <unordered_set>
#include <utility>
#include <vector>

#include "report/reading/csv_record.hpp"

// Fed to the report's own reader, by its own names.
using namespace report;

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
    std::vector<std::string> Logs{};
    long BodyBytes = -1;
    std::string Source;  // empty: the kernel's choice (127.0.0.1)
    std::string Until;
    bool TolerateFailures = false;
    bool Unlogged = false;  // --unlogged: the server cannot open its log; none to check
    std::string Outcomes;
};

// A request that got no good answer: which, why and when (wall clock, so
// that a caller can place it among the events of its own run).
struct Failure {
    long K = 0;
    std::string Reason;
    double Epoch = 0;
};

struct ThreadResult {
    std::vector<double> LatenciesMs{};
    std::vector<std::string> Problems{};
    std::vector<Failure> Failures{};
    long Sent = 0;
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

std::string QueryOf(const std::string& name) {
    std::string query = "questionnaire=geographie-france&version=1&nom=";
    query += name;
    query += "&prenom=Marie-No%EBlle&classe=3e+B";
    query += Answers;
    return query;
}

std::string TargetOf(const Options& options, const std::string& name) {
    if (options.Prefix.empty()) {
        return options.Path;
    }
    return options.Path + "?" + QueryOf(name);
}

int Connect(int port, const std::string& source) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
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
    Connection(int port, std::string source) : Port(port), Source(std::move(source)) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    bool Open() {
        Close();
        Descriptor = Connect(Port, Source);
        Buffer.clear();
        return Descriptor >= 0;
    }
    bool IsOpen() const { return Descriptor >= 0; }
    void Close() {
        if (Descriptor >= 0) {
            close(Descriptor);
            Descriptor = -1;
        }
    }

    // Sends the request and reads its response: status, body (chunks
    // joined) and whether the server will close the connection. False when
    // the connection failed or the response could not be read.
    bool Exchange(std::string_view request, int& status, std::string& body, bool& closing) {
        std::size_t head_end = std::string::npos;
        if (!SendAll(Descriptor, request) || !ReadUpTo("\r\n\r\n", 0, head_end)) {
            return false;
        }
        const std::string_view head = std::string_view(Buffer).substr(0, head_end + 2);
        if (!head.starts_with("HTTP/1.") || head.size() < 12) {
            return false;
        }
        status = static_cast<int>(NumberAt(head.substr(9, 3), 10));
        closing = SameLetters(HeaderValue(head, "connection"), "close");
        const long length = NumberAt(HeaderValue(head, "content-length"), 10);
        const bool chunked = SameLetters(HeaderValue(head, "transfer-encoding"), "chunked");
        Buffer.erase(0, head_end + 4);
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
        body.swap(Buffer);
        Buffer.clear();
        closing = true;
        return true;
    }

private:
    // Reads until the buffer holds `mark` at or after `from`; `found` is
    // where.
    bool ReadUpTo(std::string_view mark, std::size_t from, std::size_t& found) {
        while ((found = Buffer.find(mark, from)) == std::string::npos) {
            if (!Fill()) {
                return false;
            }
        }
        return true;
    }

    // Moves the next `size` bytes to the end of body.
    bool ReadBytes(std::size_t size, std::string& body) {
        while (Buffer.size() < size) {
            if (!Fill()) {
                return false;
            }
        }
        body.append(Buffer, 0, size);
        Buffer.erase(0, size);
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
            const long size = NumberAt(std::string_view(Buffer).substr(0, size_end), 16);
            Buffer.erase(0, size_end + 2);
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
            const ssize_t got = recv(Descriptor, Chunk.data(), Chunk.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            Buffer.append(Chunk.data(), static_cast<std::size_t>(got));
            return true;
        }
    }

    int Port;
    std::string Source;
    int Descriptor = -1;
    std::string Buffer{};
    std::array<char, 65536> Chunk{};
};

double EpochSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// What is wrong with an answer; empty when nothing is.
std::string AnswerProblem(const Options& options, int status, const std::string& body,
                          const std::string& name) {
    if (status != 200) {
        return "status " + std::to_string(status);
    }
    if (!options.Prefix.empty() &&
        (body.find(name) == std::string::npos || body.find(Mark) == std::string::npos)) {
        return "a page without its name or the mark";
    }
    if (options.BodyBytes >= 0 && static_cast<long>(body.size()) != options.BodyBytes) {
        return "a body of " + std::to_string(body.size()) + " bytes";
    }
    return {};
}

// drawn: how many requests of the pool the clients have taken so far.
void RunClient(const Options& options, int thread, std::atomic<long>& drawn, ThreadResult& result) {
    using Clock = std::chrono::steady_clock;
    // Room for twice an even share: a client seldom grows its list.
    result.LatenciesMs.reserve(static_cast<std::size_t>(2 * (options.Requests / options.Clients)));
    const auto draw = [&] {
        return drawn.fetch_add(1, std::memory_order_relaxed) < options.Requests;
    };
    Connection connection(options.Port, options.Source);
    std::string body;
    // A failed request: a problem of the run, unless failures are only
    // counted; either way kept for the outcomes.
    auto fail = [&](long k, const std::string& name, const std::string& why) {
        result.Failures.push_back({k, why, EpochSeconds()});
        if (!options.TolerateFailures) {
            result.Problems.push_back((name.empty() ? "request " + std::to_string(k) +
                                                          " of thread " + std::to_string(thread)
                                                    : name) +
                                      ": " + why);
        }
    };
    long k = 0;
    for (; draw() || (!options.Until.empty() && !Exists(options.Until)); ++k) {
        const std::string name = options.Prefix.empty() ? "" : NameOf(options.Prefix, thread, k);
        const std::string request =
            "GET " + TargetOf(options, name) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const auto started = Clock::now();
        if (!connection.IsOpen()) {
            ++result.Reconnects;
            if (!connection.Open()) {
                fail(k, "", "cannot connect");
                continue;
            }
        }
        int status = 0;
        bool closing = false;
        if (!connection.Exchange(request, status, body, closing)) {
            connection.Close();
            fail(k, "", "no whole response");
            continue;
        }
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started);
        result.LatenciesMs.push_back(elapsed.count());
        if (closing) {
            connection.Close();
        }
        const std::string problem = AnswerProblem(options, status, body, name);
        if (!problem.empty()) {
            fail(k, name, problem);
        }
    }
    result.Sent = k;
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
        if (Kept.size() < 20) {
            Kept.push_back(text);
        }
    }
    std::vector<std::string>& List() { return Kept; }

private:
    std::vector<std::string> Kept{};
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
               const std::string& address, const std::string& where, Problems& problems) {
    if (fields.size() != 2 + expected.size()) {
        problems.Add(where + " holds " + std::to_string(fields.size()) + " fields");
        return;
    }
    expected[2] = fields[4];
    if (!IsDateText(fields[0])) {
        problems.Add(where + ": date " + fields[0]);
    }
    if (fields[1] != address) {
        problems.Add(where + ": address " + fields[1]);
    }
    if (!std::equal(expected.begin(), expected.end(), fields.begin() + 2)) {
        problems.Add(where + ": the values of no submission");
    }
}

// Every submission's name exactly once, and no other. A submission that
// failed, when failures are tolerated, may have no line: the request may
// have been lost before the program ran, or after it logged the visit.
// Never two. Returns how many failed submissions have their line.
long CheckNames(const Options& options, const std::vector<long>& sent,
                const std::unordered_set<std::string>& failed,
                std::unordered_map<std::string, int>& seen, Problems& problems) {
    long missing = 0;
    long failed_logged = 0;
    for (std::size_t thread = 0; thread < sent.size(); ++thread) {
        for (long k = 0; k < sent[thread]; ++k) {
            const std::string name = NameOf(options.Prefix, static_cast<int>(thread), k);
            const auto found = seen.find(name);
            const int lines = found == seen.end() ? 0 : found->second;
            const bool may_lack = options.TolerateFailures && failed.contains(name);
            if (may_lack && lines == 1) {
                ++failed_logged;
            }
            if (lines != 1 && !(may_lack && lines == 0) && missing++ == 0) {
                problems.Add(name + ": " + std::to_string(lines) + " lines" +
                             (failed.contains(name) ? " (its request failed)" : ""));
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
    return failed_logged;
}

struct LogCheck {
    long Lines = 0;
    std::string LinesByFile;  // "n1,n2,..." in the order of the logs
    long FailedLogged = 0;
};

// Checks the logs against the submissions: every line intact, with the
// submission's fields, and every name exactly once over all the logs. Read
// with the report's own reader of the log: what it takes for a record is
// what a teacher's report will count.
LogCheck CheckLogs(const Options& options, const std::vector<long>& sent,
                   const std::unordered_set<std::string>& failed, Problems& problems) {
    std::vector<std::string> expected = ExpectedValues();
    const std::string address = options.Source.empty() ? "127.0.0.1" : options.Source;
    std::unordered_map<std::string, int> seen;
    reading::CsvFields parsed;
    LogCheck check;
    for (const std::string& log : options.Logs) {
        std::ifstream file(log, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        long line_count = 0;
        for (std::size_t at = 0; at < data.size();) {
            const reading::CsvParse parse =
                reading::ParseCsvRecord(std::string_view(data).substr(at), true, parsed);
            std::string where = "log line " + std::to_string(++line_count);
            if (options.Logs.size() > 1) {
                where += " of " + log;
            }
            if (parse.Status != reading::CsvStatus::Complete) {
                problems.Add(where + " is broken (" +
                             std::string(reading::DescribeCsvProblem(parse.Problem)) +
                             "): " + data.substr(at, 80));
                break;
            }
            at += parse.Length;
            const std::vector<std::string> fields(parsed.Values.begin(), parsed.Values.end());
            CheckLine(fields, expected, address, where, problems);
            if (fields.size() > 4) {
                ++seen[fields[4]];
            }
        }
        check.Lines += line_count;
        if (!check.LinesByFile.empty()) {
            check.LinesByFile += ',';
        }
        check.LinesByFile += std::to_string(line_count);
    }
    check.FailedLogged = CheckNames(options, sent, failed, seen, problems);
    return check;
}

[[noreturn]] void Usage(std::string_view why) {
    const std::string text =
        "http_load: " + std::string(why) +
        "\nusage: http_load --port P --path /x --requests N --clients C "
        "[--quiz PREFIX (--log FILE [--log FILE]... | --unlogged)] [--body-bytes B] "
        "[--source ADDRESS] "
        "[--until FILE] [--tolerate-failures] [--outcomes FILE]\n"
        "       http_load --print-query NAME\n";
    (void)std::fputs(text.c_str(), stderr);
    std::exit(2);
}

// Sets the option without a value that the argument names; false when it
// names none.
bool TakeFlag(std::string_view argument, Options& options) {
    if (argument == "--tolerate-failures") {
        options.TolerateFailures = true;
        return true;
    }
    if (argument == "--unlogged") {
        options.Unlogged = true;
        return true;
    }
    return false;
}

// Ends the run with the usage when the options do not go together.
void CheckOptions(const Options& options) {
    if (options.Port <= 0 || options.Port > 65535 || options.Path.empty() ||
        options.Path[0] != '/' || options.Requests < 1 || options.Clients < 1) {
        Usage("a port, a path, at least one request and one client are needed");
    }
    if (options.Prefix.empty() != (options.Logs.empty() && !options.Unlogged) ||
        (options.Unlogged && !options.Logs.empty())) {
        Usage("--quiz goes with --log, or with --unlogged alone");
    }
    if (options.Prefix.empty() && (options.TolerateFailures || !options.Outcomes.empty())) {
        Usage("--tolerate-failures and --outcomes are about submissions: they need --quiz");
    }
}

Options ParseOptions(const std::vector<std::string_view>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        if (TakeFlag(arguments[i], options)) {
            --i;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            Usage("an option without its value");
        }
        const std::string_view key = arguments[i];
        const std::string_view value = arguments[i + 1];
        if (key == "--print-query") {
            (void)std::printf("%s\n", QueryOf(std::string(value)).c_str());
            std::exit(0);
        }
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
            options.Logs.emplace_back(value);
        } else if (key == "--body-bytes") {
            options.BodyBytes = NumberAt(value, 10);
        } else if (key == "--source") {
            options.Source = std::string(value);
        } else if (key == "--until") {
            options.Until = std::string(value);
        } else if (key == "--outcomes") {
            options.Outcomes = std::string(value);
        } else {
            Usage("an unknown option");
        }
    }
    CheckOptions(options);
    return options;
}

// One line per submission, in the order of the clients and their requests.
bool WriteOutcomes(const Options& options, const std::vector<ThreadResult>& results) {
    std::ofstream out(options.Outcomes, std::ios::binary | std::ios::trunc);
    for (std::size_t thread = 0; thread < results.size(); ++thread) {
        const auto& failures = results[thread].Failures;
        auto next = failures.begin();
        for (long k = 0; k < results[thread].Sent; ++k) {
            out << NameOf(options.Prefix, static_cast<int>(thread), k);
            if (next != failures.end() && next->K == k) {
                std::string reason = next->Reason;
                std::replace(reason.begin(), reason.end(), ' ', '-');
                std::array<char, 32> epoch{};
                (void)std::snprintf(epoch.data(), epoch.size(), "%.3f", next->Epoch);
                out << " fail " << reason << ' ' << epoch.data() << '\n';
                ++next;
            } else {
                out << " ok\n";
            }
        }
    }
    return static_cast<bool>(out.flush());
}

double Percentile(const std::vector<double>& sorted, double q) {
    const auto last = static_cast<double>(sorted.size() - 1);
    return sorted[static_cast<std::size_t>(std::min(last, std::max(0.0, q * last + 0.5)))];
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(
        std::vector<std::string_view>(argv + 1, argv + argc));  // NOLINT(*-pointer-arithmetic)
    const auto clients = static_cast<std::size_t>(options.Clients);
    std::vector<ThreadResult> results(clients);
    std::vector<std::thread> threads;
    threads.reserve(clients);
    std::atomic<long> drawn{0};
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t c = 0; c < clients; ++c) {
        threads.emplace_back(RunClient, std::cref(options), static_cast<int>(c), std::ref(drawn),
                             std::ref(results[c]));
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
    long requests = 0;
    std::vector<long> sent;
    std::unordered_set<std::string> failed_names;
    for (std::size_t thread = 0; thread < results.size(); ++thread) {
        auto& result = results[thread];
        latencies.insert(latencies.end(), result.LatenciesMs.begin(), result.LatenciesMs.end());
        failed += result.Failures.size();
        for (const auto& problem : result.Problems) {
            problems.Add(problem);
        }
        if (!options.Prefix.empty()) {
            for (const auto& failure : result.Failures) {
                failed_names.insert(NameOf(options.Prefix, static_cast<int>(thread), failure.K));
            }
        }
        // Each thread's first connection is no reconnection.
        reconnects += std::max(0L, result.Reconnects - 1);
        requests += result.Sent;
        sent.push_back(result.Sent);
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t request_problems = problems.List().size();
    LogCheck logs{-1, "", 0};
    if (!options.Logs.empty()) {
        logs = CheckLogs(options, sent, failed_names, problems);
    }
    (void)std::printf(
        "requests=%ld answered=%zu failed=%zu wall_s=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f "
        "client_cpu_s=%.3f reconnects=%ld log_lines=%ld log_problems=%zu",
        requests, latencies.size(), failed, wall, static_cast<double>(latencies.size()) / wall,
        latencies.empty() ? 0.0 : Percentile(latencies, 0.5),
        latencies.empty() ? 0.0 : Percentile(latencies, 0.99), client_cpu, reconnects, logs.Lines,
        problems.List().size() - request_problems);
    (void)std::printf(" client_requests_min=%ld client_requests_max=%ld",
                      *std::min_element(sent.begin(), sent.end()),
                      *std::max_element(sent.begin(), sent.end()));
    if (options.TolerateFailures) {
        (void)std::printf(" ok=%ld failed_logged=%ld", requests - static_cast<long>(failed),
                          logs.FailedLogged);
    }
    if (options.Logs.size() > 1) {
        (void)std::printf(" log_lines_by_file=%s", logs.LinesByFile.c_str());
    }
    (void)std::printf("\n");
    if (!options.Outcomes.empty() && !WriteOutcomes(options, results)) {
        problems.Add("cannot write " + options.Outcomes);
    }
    for (const auto& problem : problems.List()) {
        (void)std::fputs(("http_load: FAIL " + problem + "\n").c_str(), stderr);
    }
    const bool all_answered = static_cast<long>(latencies.size()) == requests;
    return problems.List().empty() && (all_answered || options.TolerateFailures) ? 0 : 1;
}
