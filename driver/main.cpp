// The CGI program's entry: one process, one request, read from the
// environment the web server starts it with.
#include <string>

#include "driver/request.hpp"
#include "platform/platform.hpp"
#include "run/run_error.hpp"

// The whole body is in the try: reading the parameters and the settings
// allocates too, and a lack of memory there ends the run like any run error,
// never by an exception leaving the program.
int main() try {
    platform::PrepareProcess();
    const std::string address = platform::ReadEnvironment("REMOTE_ADDR", MaxParameterBytes);
    const std::string query = platform::ReadEnvironment("QUERY_STRING", MaxParameterBytes);
    Answer answer = ServeRequest(platform::ReadRegionalSettings(), {address, query});
    // The page is handed over in one write, also when an error ended the
    // run: what it holds still reaches the web server.
    if (!platform::WriteStandardOutput(answer.Page) && !answer.FailurePlace) {
        answer.FailurePlace = run::CallerPlace();
    }
    if (answer.FailurePlace) {
        // On standard error, which a web server keeps in its error log;
        // nothing waits for anyone to read it.
        platform::WriteStandardError(RunErrorReport(*answer.FailurePlace).Text());
        return RunErrorStatus;
    }
    return 0;
} catch (...) {
    platform::WriteStandardError(RunErrorReport(run::CallerPlace()).Text());
    return RunErrorStatus;
}
