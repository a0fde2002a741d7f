// quiz-report: the quiz owner's view of the visit log.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "grading/grading.hpp"
#include "platform/platform.hpp"
#include "report/quiz_report.hpp"

int main(int argc, char** argv) {
    // Before any file is opened: a file must never take the place of a
    // standard stream the program was started without.
    if (!platform::GuardStandardDescriptors()) {
        return ReportFailed;
    }
    const std::span<char*> command_line(argv, static_cast<std::size_t>(argc));
    const std::span<char*> options = command_line.subspan(command_line.empty() ? 0 : 1);
    const std::vector<std::string> arguments(options.begin(), options.end());
    // The marks are written with the decimal separator the program itself
    // uses on this machine, so that they read as the students saw them.
    const char separator = DecimalSeparatorFrom(platform::ReadRegionalSettings().DecimalSeparator);
    return RunQuizReport(arguments, platform::VisitLogPath(), separator,
                         platform::WriteStandardOutput, [](std::string_view bytes) {
                             platform::WriteStandardError(bytes);
                             return true;
                         });
}
