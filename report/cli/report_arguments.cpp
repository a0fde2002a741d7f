/*
 * Turns the argument list into one ReportArguments. ParseReportArguments has
 * platform::ScanCommandLine split the words into options and operands, files each option's value
 * in its field, and takes the default log when there is no operand. A wrong command line is not
 * thrown: Refuse records it in the result, so a caller has to look at Error before using the rest.
 * After a refused option the result is returned at once, with LogPaths still empty.
 */
#include "report/cli/report_arguments.hpp"

#include <algorithm>
#include <array>

#include "i18n/catalog.hpp"
#include "platform/report_io.hpp"
#include "report/reading/reader_text.hpp"

namespace report::cli {

namespace {

// The command line refused: why, in English and as the catalogs' message.
void Refuse(ReportArguments& parsed, std::string_view message, std::string value) {
    // The English text is filled from a copy of value, which is moved away last; moved first, it
    // would leave nothing for the {}. ErrorMessage is only a view, so message must outlive the
    // result, as a string literal does.
    parsed.Error = i18n::Fill(message, {value});
    parsed.ErrorMessage = message;
    parsed.ErrorValue = std::move(value);
}

// The option the scan stopped at, for a message: a short one by its letter
// (optopt), a long one as given, without its value.
std::string OptionNamed(int short_option, std::string_view given) {
    // Printable ASCII is shown as "-x". Any other value, such as an id from 256 up, falls through
    // to the text as given, where "--colour=red" is cut to "--colour"; without a '=' the whole
    // text is kept.
    if (short_option > ' ' && short_option < 0x7F) {
        std::string name(1, '-');
        name += static_cast<char>(short_option);
        return name;
    }
    return reading::Shown(given.substr(0, given.find('=')));
}

}  // namespace

ReportArguments ParseReportArguments(std::span<const std::string> arguments,
                                     std::string_view default_log_path) {
    enum : int {
        // An option with a short and a long form has its letter as id, so -o and --html meet in
        // one case of the switch. The long-only ids start at 256, above any one-byte character,
        // and cannot clash with a letter or with ':'.
        HtmlOption = 'o',
        HelpOption = 'h',
        CsvOption = 256,
        QuizOption,
        ClassOption,
        AttemptsOption,
        VersionOption,
        ItemsOption,
        StudentsOption,
        FormOption,
        XlsxOption
    };
    static constexpr std::array<platform::LongOption, 11> Options{{
        {"form", true, FormOption},
        {"html", true, HtmlOption},
        {"csv", true, CsvOption},
        {"items", true, ItemsOption},
        {"students", true, StudentsOption},
        {"xlsx", true, XlsxOption},
        {"quiz", true, QuizOption},
        {"class", true, ClassOption},
        {"attempts", true, AttemptsOption},
        {"help", false, HelpOption},
        {"version", false, VersionOption},
    }};
    // The leading colon follows getopt: a missing value comes back as ':' and so gets a message
    // other than that of an unknown option.
    const platform::ScannedCommandLine scanned =
        platform::ScanCommandLine(arguments, ":ho:", Options);

    ReportArguments parsed;
    for (const platform::ScannedOption& found : scanned.Options) {
        switch (found.Id) {
            case HtmlOption:
                // Assigned, not appended: when an option is repeated its last value stands. Only
                // --form collects its values.
                parsed.HtmlPath = found.Value;
                break;
            case CsvOption:
                parsed.CsvPath = found.Value;
                break;
            case ItemsOption:
                parsed.ItemsPath = found.Value;
                break;
            case StudentsOption:
                parsed.StudentsPath = found.Value;
                break;
            case XlsxOption:
                parsed.XlsxPath = found.Value;
                break;
            case FormOption:
                parsed.FormPaths.push_back(found.Value);
                break;
            case QuizOption:
                parsed.Quiz = found.Value;
                break;
            case ClassOption:
                parsed.Class = found.Value;
                break;
            case AttemptsOption:
                if (const auto rule = model::AttemptRuleNamed(found.Value)) {
                    parsed.Rule = *rule;
                } else {
                    Refuse(parsed, i18n::Later("--attempts takes last, best, first or all, not {}"),
                           reading::Quoted(found.Value));
                    return parsed;
                }
                break;
            case HelpOption:
                parsed.Help = true;
                break;
            case VersionOption:
                parsed.Version = true;
                break;
            case ':':
                Refuse(parsed, i18n::Later("{} needs a value"),
                       OptionNamed(found.Letter, found.Given));
                return parsed;
            default:
                Refuse(parsed, i18n::Later("unknown option {}"),
                       OptionNamed(found.Letter, found.Given));
                return parsed;
        }
    }
    parsed.LogPaths = scanned.Operands;
    if (parsed.LogPaths.empty()) {
        parsed.LogPaths.emplace_back(default_log_path);
    }
    const std::array<const std::optional<std::string>*, 5> outputs{
        &parsed.HtmlPath, &parsed.CsvPath, &parsed.ItemsPath, &parsed.StudentsPath,
        &parsed.XlsxPath};
    // Compares each pair once, ten pairs for five outputs; an output that was not asked for
    // matches nothing.
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if (*outputs[a] && *outputs[b] && **outputs[a] == **outputs[b]) {
                Refuse(parsed,
                       i18n::Later("the HTML report, the CSV files and the workbook must have "
                                   "names of their own"),
                       "");
            }
        }
    }
    return parsed;
}

}  // namespace report::cli
