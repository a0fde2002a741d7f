// quiz-log: the administrator's tool for the visit logs themselves.
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/report_io.hpp"
#include "quiz_log/erase.hpp"

namespace {

// The three statuses are those QuizLogUsage promises to callers, so a change here needs one there.
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongCommandLine = 2;

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: no log may take the place of a standard
    // stream the tool was started without.
    if (!platform::GuardStandardDescriptors()) {
        return Failed;
    }
    platform::PrepareProcess();
    const std::span<char*> command_line(argv, static_cast<std::size_t>(argc));
    // With argc 0 the span is empty, and a subspan from 1 would be out of range.
    const std::span<char*> given = command_line.subspan(command_line.empty() ? 0 : 1);
    const std::vector<std::string> arguments(given.begin(), given.end());

    const platform::ReaderEncoding reader = platform::OpenReaderEncoding();
    EraseContext context;
    context.Charset = report::reading::MakeReaderCharset(reader.Encode);
    // Holds reader by reference: reader is declared before context and so outlives it.
    context.ReaderTextToUtf8 = [&reader](std::string_view text) {
        return platform::ReaderTextToUtf8(reader, text);
    };
    context.WriteOutput = [](std::string_view bytes) {
        if (!platform::WriteStandardOutput(bytes)) {
            // Thrown through RunQuizLog to the last handler below, so a listing that cannot be
            // written ends with status 1.
            throw EraseFailure("standard output cannot be written");
        }
    };
    try {
        RunQuizLog(arguments, context);
        return Done;
    } catch (const UsageError& error) {
        // UsageError must be caught before std::exception, which it derives from: in the other
        // order a wrong command line would give status 1 and no usage text.
        platform::WriteStandardError("quiz-log: " + std::string(error.what()) + "\n" +
                                     std::string(QuizLogUsage));
        return WrongCommandLine;
    } catch (const std::exception& error) {
        platform::WriteStandardError("quiz-log: " + std::string(error.what()) + "\n");
        return Failed;
    }
}
