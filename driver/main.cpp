// The program's entry, and the one place where the errors that end a run
// are caught.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/request.hpp"
#include "platform/platform.hpp"
#include "platform/run_error.hpp"

namespace {

constexpr int RunErrorStatus = 217;

// The page is gathered here and handed to standard output in one write.
std::string Output;

void FlushOutput() {
    const bool written = platform::WriteStandardOutput(Output);
    Output.clear();
    if (!written) {
        platform::RaiseInputOutputError();
    }
}

// "Error: Runtime error 217 at XXXXXXXX" on standard error: a web server
// keeps it in its error log, and nothing waits for anyone to read it.
void ReportRunError(std::uint32_t place) {
    constexpr std::string_view HexDigits = "0123456789ABCDEF";
    std::string report = "Error: Runtime error 217 at ";
    for (int shift = 28; shift >= 0; shift -= 4) {
        report += HexDigits[(place >> static_cast<unsigned>(shift)) & 0xFu];
    }
    report += '\n';
    platform::WriteStandardError(report);
}

}  // namespace

int main() {
    try {
        HandleRequest(platform::ReadRegionalSettings(), Output);
        FlushOutput();
        return 0;
    } catch (const platform::RunError& error) {
        // What the page already holds still reaches the web server.
        platform::WriteStandardOutput(Output);
        ReportRunError(error.Place);
        return RunErrorStatus;
    }
}
