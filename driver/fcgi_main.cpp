// The persistent entry: a FastCGI responder that serves request after
// request with the very request code of the CGI program. It accepts on the
// listening socket it is given as descriptor 0, as spawn-fcgi, lighttpd,
// Apache's mod_fcgid and systemd socket activation hand it over.
//
// Each request's parameters come from the request, not from the process's
// environment; the regional settings are read once, at start. A request
// that an error ends is answered with what its page holds, reported on the
// server's error stream with status 217, and the next request is served as
// if nothing had happened: no state outlives a request.
#include <fcgiapp.h>

#include <string>
#include <string_view>

#include "driver/request.hpp"
#include "page/header_block.hpp"
#include "platform/platform.hpp"
#include "platform/run_error.hpp"

namespace {

// Descriptor 0, the listening socket, by the FastCGI convention.
constexpr int ListeningSocket = 0;

std::string_view ParameterOf(FCGX_Request& request, const char* name) {
    const char* value = FCGX_GetParam(name, request.envp);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

bool Send(std::string_view bytes, FCGX_Stream* stream) {
    return bytes.empty() || FCGX_PutStr(bytes.data(), static_cast<int>(bytes.size()), stream) ==
                                static_cast<int>(bytes.size());
}

// Sends the page: its header block with CR LF line ends, which a web server
// requires of a FastCGI responder, and everything after it as it stands.
bool SendPage(std::string_view page, FCGX_Stream* out) {
    const std::size_t head = HeaderBlockLength(page);
    return Send(HeaderBlockWithCrLf(page.substr(0, head)), out) && Send(page.substr(head), out);
}

void Serve(FCGX_Request& request, const platform::RegionalSettings& settings) {
    Answer answer = ServeRequest(
        settings, {ParameterOf(request, "REMOTE_ADDR"), ParameterOf(request, "QUERY_STRING")});
    if (!SendPage(answer.Page, request.out) && !answer.FailurePlace) {
        answer.FailurePlace = platform::CallerPlace();
    }
    int status = 0;
    if (answer.FailurePlace) {
        Send(RunErrorReport(*answer.FailurePlace).Text(), request.err);
        status = RunErrorStatus;
    }
    FCGX_SetExitStatus(status, request.out);
}

}  // namespace

// The whole body is in the try: the settings and the sending of each page
// allocate too, and a lack of memory there ends the process with a run
// error's report and status, never by an exception leaving it.
int main() try {
    platform::PrepareProcess();
    const platform::RegionalSettings settings = platform::ReadRegionalSettings();
    if (FCGX_Init() != 0) {
        platform::WriteStandardError("quiz-fcgi: the FastCGI library cannot start\n");
        return 1;
    }
    if (FCGX_IsCGI() != 0) {
        platform::WriteStandardError(
            "quiz-fcgi: descriptor 0 is not a listening socket; start it from a FastCGI\n"
            "server (lighttpd, Apache mod_fcgid), spawn-fcgi or a systemd socket unit\n");
        return 1;
    }
    // Asked to end (a server stopping its workers, systemd): the request
    // under way is finished, the wait for the next one returns, and the
    // process ends cleanly.
    platform::OnStopRequest(FCGX_ShutdownPending);
    FCGX_Request request;
    if (FCGX_InitRequest(&request, ListeningSocket, 0) != 0) {
        platform::WriteStandardError("quiz-fcgi: cannot prepare a request\n");
        return 1;
    }
    // Accept fails when descriptor 0 is no listening socket (started by
    // hand, say) or the server has shut the socket: then there is no more
    // to serve.
    while (FCGX_Accept_r(&request) >= 0) {
        Serve(request, settings);
        FCGX_Finish_r(&request);
    }
    return 0;
} catch (...) {
    platform::WriteStandardError(RunErrorReport(platform::CallerPlace()).Text());
    return RunErrorStatus;
}
