// quiz-fcgi, the persistent entry: a FastCGI responder on the very request
// code of the CGI program, serving the listening socket it is given as
// descriptor 0. How it serves (threads, workers, deadlines, the stop) is in
// docs/design.md, "The two entries and the request core".
#include <atomic>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "driver/request.hpp"
#include "fastcgi/records.hpp"
#include "page/header_block.hpp"
#include "page/result_page.hpp"
#include "platform/group_append.hpp"
#include "platform/kept_file.hpp"
#include "platform/platform.hpp"
#include "platform/stream_server.hpp"
#include "platform/workers.hpp"
#include "run/run_error.hpp"

namespace {

// Descriptor 0, the listening socket, by the FastCGI convention.
constexpr int ListeningSocket = 0;

// A run that an error ends before any byte of its page: every web server
// then answers a server error, not an empty page.
constexpr std::string_view FailedRunHeader = "Status: 500 Internal Server Error\r\n\r\n";

std::string_view ParameterOf(std::string_view params, std::string_view name) {
    return fastcgi::ParameterValue(params, name).value_or(std::string_view());
}

// The page as a FastCGI responder sends it: its header block with CR LF
// line ends, which a web server requires, and everything after it as it
// stands.
std::string PageToSend(const std::string& page) {
    const std::size_t head = HeaderBlockLength(page);
    std::string bytes = HeaderBlockWithCrLf(std::string_view(page).substr(0, head));
    bytes.append(page, head);
    return bytes;
}

// What every request of a worker shares: the settings read at start, the
// visit log's writer, the page template kept between requests.
struct Shared {
    const platform::RegionalSettings& Settings;
    platform::GroupAppendLog& Log;
    TemplateSource Template;
};

// A request ended by an error before any byte of its page, or with no room
// to send the page: the answer every web server turns into a server error.
// Made without allocating when even that fails.
fastcgi::Response FailedRun() noexcept {
    fastcgi::Response response;
    try {
        response.Stdout = FailedRunHeader;
    } catch (const std::bad_alloc&) {
        response.Stdout.clear();
    }
    response.AppStatus = RunErrorStatus;
    return response;
}

fastcgi::Response ResponseTo(const Answer& answer) noexcept {
    try {
        fastcgi::Response response;
        response.Stdout =
            answer.FailurePlace && answer.Page.empty() ? FailedRunHeader : PageToSend(answer.Page);
        if (answer.FailurePlace) {
            response.Stderr = RunErrorReport(*answer.FailurePlace).Text();
            response.AppStatus = RunErrorStatus;
        }
        return response;
    } catch (const std::bad_alloc&) {
        return FailedRun();
    }
}

// The answer a connection's session awaits, made ready by whichever thread
// learns its line's fate. Now says whether the session is inside a call
// (the answer is then taken there, with no resume: the usual case when the
// thread that handed the line over wrote its batch itself), or the answer
// ready; it orders the answer's bytes before the session reads them.
struct Awaited {
    enum Phase : int { Outside, InCall, Ready };
    std::optional<fastcgi::Response> Reply;
    std::atomic<int> Now{Outside};
};

// Composes the page, then hands its visit line to the log and answers
// nothing yet: the answer goes out once the line is stored (or known not
// to be), made ready in awaited, and the connection is resumed. A request
// with no line is answered at once.
std::optional<fastcgi::Response> Respond(const Shared& shared, std::string_view params,
                                         const std::shared_ptr<Awaited>& awaited,
                                         const platform::Resume& resume) {
    try {
        PreparedRequest prepared = PrepareRequest(
            shared.Settings,
            {ParameterOf(params, "REMOTE_ADDR"), ParameterOf(params, "QUERY_STRING")},
            [&shared] { return shared.Log.CanOpen(); }, shared.Template);
        if (!prepared.Line) {
            return ResponseTo(SettleRequest(std::move(prepared), true));
        }
        std::string line = *prepared.Line;
        platform::GroupAppendLog::Told told =
            [awaited, resume, prepared = std::move(prepared)](bool stored) mutable noexcept {
                awaited->Reply = ResponseTo(SettleRequest(std::move(prepared), stored));
                if (awaited->Now.exchange(Awaited::Ready, std::memory_order_acq_rel) !=
                    Awaited::InCall) {
                    resume();
                }
            };
        shared.Log.Hand(line, told);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // No room for the request's work or its hand-over: the line was
        // not handed over, and the request fails like any run error.
        return FailedRun();
    }
}

// A connection's session: its requests served as they come, each answered
// once its line is in the log, those after it held until then, and those
// after an answer that leaves more than max_output unsent held until it is
// sent; GET_VALUES tells max_connections.
platform::Session OpenSession(const Shared& shared, std::size_t max_output,
                              std::size_t max_connections, platform::Resume resume) {
    fastcgi::ConnectionState start;
    start.MaxConnections = max_connections;
    return platform::Session{[state = std::move(start), &shared, max_output,
                              awaited = std::make_shared<Awaited>(), resume = std::move(resume)](
                                 std::string_view input, std::string& output) mutable {
        const auto respond = [&](std::string_view params) {
            return Respond(shared, params, awaited, resume);
        };
        const auto take_answer = [&] {
            fastcgi::Answered(state, *awaited->Reply, output);
            awaited->Reply.reset();
        };
        if (awaited->Now.exchange(Awaited::InCall, std::memory_order_acq_rel) == Awaited::Ready) {
            take_answer();
        }
        fastcgi::Consume(state, input, respond, output, max_output);
        while (fastcgi::AwaitingAnswer(state)) {
            int now = Awaited::InCall;
            if (awaited->Now.compare_exchange_strong(now, Awaited::Outside,
                                                     std::memory_order_acq_rel)) {
                return platform::SessionState::Answering;  // resumed once it is ready
            }
            // Ready while this call went on: answered here.
            awaited->Now.store(Awaited::InCall, std::memory_order_relaxed);
            take_answer();
            fastcgi::Consume(state, {}, respond, output, max_output);
        }
        awaited->Now.store(Awaited::Outside, std::memory_order_relaxed);
        if (state.Ended) {
            return platform::SessionState::Ended;
        }
        if (fastcgi::Holding(state)) {
            return platform::SessionState::Holding;
        }
        return fastcgi::MidRequest(state) ? platform::SessionState::Waiting
                                          : platform::SessionState::Idle;
    }};
}

// The most workers, and the most threads in each.
constexpr int MaxCount = 64;

// What the command line asks for: --workers N (worker processes; 0, the
// process serving alone, without it) and --threads T (serving threads in
// each process; 1 without it), each at most once, in either order.
struct Options {
    int Workers = 0;
    int Threads = 1;
};

// A count from 1 to MaxCount; empty otherwise.
std::optional<int> CountOf(std::string_view text) {
    const char* const end = text.data() + text.size();
    int count = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error != std::errc() || stop != end || count < 1 || count > MaxCount) {
        return std::nullopt;
    }
    return count;
}

// Empty when the command line is not understood.
std::optional<Options> OptionsAsked(std::span<char*> arguments) {
    Options options;
    bool workers_seen = false;
    bool threads_seen = false;
    for (std::size_t k = 1; k < arguments.size(); k += 2) {
        const std::string_view name(arguments[k]);
        const bool workers = name == "--workers" && !workers_seen;
        const bool threads = name == "--threads" && !threads_seen;
        if ((!workers && !threads) || k + 1 == arguments.size()) {
            return std::nullopt;
        }
        const std::optional<int> count = CountOf(arguments[k + 1]);
        if (!count) {
            return std::nullopt;
        }
        (workers ? options.Workers : options.Threads) = *count;
        workers_seen = workers_seen || workers;
        threads_seen = threads_seen || threads;
    }
    return options;
}

}  // namespace

// The whole body is in the try: the settings and the serving loop allocate
// too, and a lack of memory there ends the process with a run error's
// report and status, never by an exception leaving it.
int main(int argc, char** argv) try {
    // Before any thread or worker exists, so that each inherits it: a
    // request to end (SIGTERM: a server stopping its workers, systemd) then
    // waits until a serving loop takes it, and cannot be lost on its way.
    platform::HoldStopRequests();
    // Opened now, so that the connection room counts it.
    const int stop_descriptor = platform::StopRequestDescriptor();
    platform::PrepareProcess();
    const std::optional<Options> options =
        OptionsAsked(std::span<char*>(argv, static_cast<std::size_t>(argc)));
    if (!options) {
        platform::WriteStandardError(
            "usage: quiz-fcgi [--workers N] [--threads T]   (N and T from 1 to 64)\n");
        return 2;
    }
    const platform::RegionalSettings settings = platform::ReadRegionalSettings();
    if (!platform::IsListeningSocket(ListeningSocket)) {
        platform::WriteStandardError(
            "quiz-fcgi: descriptor 0 is not a listening socket; start it from a FastCGI\n"
            "server (lighttpd, Apache mod_fcgid), spawn-fcgi or a systemd socket unit\n");
        return 1;
    }
    // Asked to end: no connection is accepted any more, every request
    // already sent is served and answered (for at most
    // StreamLimits::DrainSeconds), and the process ends cleanly. A hang-up
    // changes nothing.
    platform::IgnoreHangUp();
    platform::StreamLimits limits;
    limits.MaxConnections = fastcgi::MaxConnections;
    limits.Threads = options->Threads;
    const auto serve = [&settings, &limits, stop_descriptor] {
        // In each worker, as the server counts it when it starts.
        const std::size_t room = platform::ConnectionRoom(limits);
        // One per worker: its threads hand their visit lines to the log's
        // writer, which keeps the log open between requests, and read the
        // template kept until it changes.
        platform::GroupAppendLog group_log(platform::VisitLogPath());
        platform::KeptFile kept_template(PageTemplateName);
        const Shared shared{settings, group_log,
                            [&kept_template] { return PageTemplateFrom(kept_template.Read()); }};
        return platform::ServeStreams(
                   ListeningSocket, limits,
                   [&shared, &limits, room](platform::Resume resume) {
                       return OpenSession(shared, limits.MaxPendingOutput, room, std::move(resume));
                   },
                   platform::StopRequested, stop_descriptor)
                   ? 0
                   : 1;
    };
    if (options->Workers == 0) {
        return serve();
    }
    return platform::RunWorkers(options->Workers, serve, platform::StopRequested) ? 0 : 1;
} catch (...) {
    platform::WriteStandardError(RunErrorReport(run::CallerPlace()).Text());
    return RunErrorStatus;
}
