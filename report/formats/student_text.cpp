/*
 * Appends the students' section of the text report: a legend, the column heads, then one line for
 * each row that StudentRows returns. The widths below set the cells' places, and texts from the
 * logs go through AppendReaderCell while figures are padded here. A graded row ends in a string of
 * signs, one a question, made by OutcomeOf and OutcomeSign. With no rows nothing at all is
 * written, not even the heading.
 */
#include "report/formats/student_text.hpp"

#include "i18n/catalog.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace report::formats {

namespace {

constexpr std::string_view Gap = "  ";
// The heads in AppendTextStudents are one fixed text, so a change of width here needs the same
// change there: "Last name" and its nine spaces make 18 columns, this width and the gap.
constexpr std::size_t NameWidth = 16;
constexpr std::size_t FirstNameWidth = 14;
constexpr std::size_t ClassWidth = 8;
constexpr std::size_t QuizWidth = 18;
constexpr std::size_t CountWidth = 5;
constexpr std::size_t MarkWidth = 7;

// Takes a byte as a column, which holds for digits; a text wider than width is written whole and
// moves what follows.
void AppendRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out += text;
}

// Each outcome by a character every character set has.
char OutcomeSign(QuestionOutcome outcome) {
    switch (outcome) {
        case QuestionOutcome::Right:
            return '+';
        case QuestionOutcome::Partly:
            return '~';
        case QuestionOutcome::Wrong:
            return 'x';
        case QuestionOutcome::NotAnswered:
            break;
    }
    return '.';
}

}  // namespace

void AppendTextStudents(std::string& out, const StudentTable& table,
                        const reading::ReaderCharset& charset) {
    // A default choice means by name, ascending, with no mark limit and no search.
    const std::vector<const StudentEntry*> rows = StudentRows(table, StudentsChoice{});
    if (rows.empty()) {
        return;
    }
    // The message ends in two spaces, the indent of the heads that follow on the same line.
    reading::AppendReaderMessage(
        out,
        i18n::Tr("\nStudents\n  One line per student and quiz, by name, with the counted "
                 "attempt; its questions: + right, ~ partly right, x wrong, . not answered.\n  "),
        charset);
    // TRANSLATORS: the column heads of the text report's students, each
    // word at the column it heads: keep every word's first column.
    reading::AppendReaderMessage(
        out,
        i18n::Tr("Last name         First name      Class     Quiz                Tries    Try     "
                 "Mark  Questions\n"),
        charset);
    for (const StudentEntry* student : rows) {
        const StudentAttemptEntry& shown = student->Shown;
        out += "  ";
        reading::AppendReaderCell(out, student->LastName, NameWidth, charset);
        out += Gap;
        reading::AppendReaderCell(out, student->FirstName, FirstNameWidth, charset);
        out += Gap;
        reading::AppendReaderCell(out, student->ClassName, ClassWidth, charset);
        out += Gap;
        reading::AppendReaderCell(out, student->Quiz, QuizWidth, charset);
        out += Gap;
        AppendRight(out, std::to_string(student->Attempts), CountWidth);
        out += Gap;
        AppendRight(out, std::to_string(shown.Number), CountWidth);
        out += Gap;
        if (shown.Graded) {
            AppendRight(out, shown.MarkText, MarkWidth);
        } else {
            // A translation may take more bytes than columns, so it is converted aside first and
            // padded by the columns reported.
            std::string no_mark;
            const std::size_t columns =
                reading::AppendReaderMessage(no_mark, i18n::Tr("no mark"), charset);
            out.append(columns < MarkWidth ? MarkWidth - columns : 0, ' ');
            out += no_mark;
        }
        if (shown.Graded) {
            out += Gap;
            for (int question = 1; question <= QuestionCount; ++question) {
                const auto q = static_cast<std::size_t>(question - 1);
                out += OutcomeSign(OutcomeOf(question, shown.DigitsGiven[q], shown.HalfPoints[q]));
            }
        }
        out += '\n';
    }
}

}  // namespace report::formats
