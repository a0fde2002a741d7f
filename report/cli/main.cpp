// quiz-report: the quiz owner's view of the visit logs.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grading/grading.hpp"
#include "i18n/catalog.hpp"
#include "i18n/language.hpp"
#include "platform/platform.hpp"
#include "platform/report_io.hpp"
#include "report/cli/quiz_report.hpp"

int main(int argc, char** argv) {
    // Before any file is opened: a file must never take the place of a
    // standard stream the program was started without.
    if (!platform::GuardStandardDescriptors()) {
        return report::cli::ReportFailed;
    }
    // A reader that goes away (quiz-report | head) must be a failed write,
    // reported, with the temporary files of the outputs removed; not a
    // signal that ends the program with them left behind.
    platform::PrepareProcess();
    const std::span<char*> command_line(argv, static_cast<std::size_t>(argc));
    const std::span<char*> options = command_line.subspan(command_line.empty() ? 0 : 1);
    const std::vector<std::string> arguments(options.begin(), options.end());

    report::cli::ReportContext context;
    context.DefaultLogPath = platform::VisitLogPath();
    // The marks are written with the decimal separator the program itself
    // uses on this machine, so that they read as the students saw them.
    context.DecimalSeparator =
        DecimalSeparatorFrom(platform::ReadRegionalSettings().DecimalSeparator);
    // The language the environment asks for, chosen by the program itself
    // (a server may have no French locale generated); its decimal separator
    // in its words. With none asked for (a script, cron) every byte is as
    // it always was.
    constexpr std::size_t MaxVariableBytes = 1024;
    const std::string language = platform::ReadEnvironment("LANGUAGE", MaxVariableBytes);
    const std::string lc_all = platform::ReadEnvironment("LC_ALL", MaxVariableBytes);
    const std::string lc_messages = platform::ReadEnvironment("LC_MESSAGES", MaxVariableBytes);
    const std::string lang = platform::ReadEnvironment("LANG", MaxVariableBytes);
    std::string catalogs = platform::ReadEnvironment("QUIZ_LOCALE_DIR", MaxVariableBytes);
    if (catalogs.empty()) {
        catalogs = QUIZ_LOCALE_DIR;
    }
    i18n::UseLanguage(
        i18n::LanguageOfVariables({language, lc_all, lc_messages, lang}, i18n::OfferedLanguages()),
        catalogs);
    if (const std::optional<i18n::NumberStyle> numbers = i18n::NumberStyleInForce()) {
        context.DecimalSeparator = numbers->Decimal;
    }
    // Then the reader's own locale, for the text shown to them.
    const platform::ReaderEncoding reader = platform::OpenReaderEncoding();
    context.Charset = report::reading::MakeReaderCharset(reader.Encode);
    context.ReaderTextToUtf8 = [&reader](std::string_view text) {
        return platform::ReaderTextToUtf8(reader, text);
    };
    return report::cli::RunQuizReport(arguments, context, platform::WriteStandardOutput,
                                      [](std::string_view bytes) {
                                          platform::WriteStandardError(bytes);
                                          return true;
                                      });
}
