// The CGI program's entry: one process, one request, read from the
// environment the web server starts it with.
#include <cstddef>
#include <string>

#include "driver/request.hpp"
#include "platform/platform.hpp"
#include "platform/run_error.hpp"

namespace {

// The room the environment read gives a value, as the request takes it.
constexpr std::size_t EnvValueBytes = 999;

}  // namespace

int main() {
    platform::PrepareProcess();
    const std::string address = platform::ReadEnvironment("REMOTE_ADDR", EnvValueBytes);
    const std::string query = platform::ReadEnvironment("QUERY_STRING", EnvValueBytes);
    Answer answer = ServeRequest(platform::ReadRegionalSettings(), {address, query});
    // The page is handed over in one write, also when an error ended the
    // run: what it holds still reaches the web server.
    if (!platform::WriteStandardOutput(answer.Page) && !answer.FailurePlace) {
        answer.FailurePlace = platform::CallerPlace();
    }
    if (answer.FailurePlace) {
        // On standard error, which a web server keeps in its error log;
        // nothing waits for anyone to read it.
        platform::WriteStandardError(RunErrorReport(*answer.FailurePlace));
        return RunErrorStatus;
    }
    return 0;
}
