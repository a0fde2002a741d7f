/*
 * Writes the plain-text report by appending to a string: AppendTextHead first, then
 * AppendTextVisit or AppendTextSkippedLine for each line, and AppendTextSummary last with a
 * section for each quiz. The calls keep no state between them and line up only through the shared
 * column constants. The head shows a log column when it is given several logs, a row when its log
 * number is not 0, so the caller has to keep the two in step. Texts are converted to the reader's
 * character set on the way, and a converted text is padded by its columns, not its bytes. A row of
 * simple texts is laid out in one piece, any other step by step, with the same result.
 */
#include "report/formats/text_report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

#include "i18n/catalog.hpp"
#include "report/formats/item_report.hpp"

namespace report::formats {

namespace {

// Title is the untranslated text marked by i18n::Later; it is translated with i18n::Tr where the
// head is written. Width is in columns, without the gap.
struct Column {
    std::string_view Title;
    std::size_t Width;
};

// A line number of more than six digits is still written whole, and the rest of its row moves to
// the right.
constexpr std::size_t LineColumnWidth = 6;
constexpr std::size_t LogColumnWidth = 3;
// The order is that of the texts AppendTextVisit gathers from a row: both are walked with one
// index, so a column added or moved here has to be added or moved there.
constexpr std::array<Column, 6> TextColumns{{{i18n::Later("Date"), 25},
                                             {i18n::Later("Address"), 15},
                                             {i18n::Later("Quiz"), 18},
                                             {i18n::Later("Last name"), 16},
                                             {i18n::Later("First name"), 14},
                                             {i18n::Later("Class"), 8}}};
constexpr Column AttemptColumn{i18n::Later("Try"), 3};
constexpr Column MarkColumn{i18n::Later("Mark"), 5};
constexpr std::string_view ColumnGap = "  ";
constexpr std::size_t HistogramBarWidth = 50;
constexpr std::size_t CountColumnWidth = 6;
constexpr std::size_t ClassColumnWidth = 16;

// The test also keeps the unsigned subtraction from wrapping when the text is wider than its
// column; such a text gets no padding and is not cut.
void AppendPadding(std::string& out, std::size_t used, std::size_t width) {
    if (used < width) {
        out.append(width - used, ' ');
    }
}

// Takes a byte as a column, so it suits plain texts only; others go through AppendReaderCell or
// the message functions below.
void AppendLeftAligned(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    AppendPadding(out, text.size(), width);
}

void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
    AppendPadding(out, text.size(), width);
    out += text;
}

// The number's decimal digits in digits; their count.
std::size_t DecimalDigits(std::array<char, 24>& digits, std::size_t number) {
    // The largest 64-bit number has 20 digits, so 24 characters hold any count and to_chars has no
    // failure to handle.
    return static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr - digits.data());
}

void AppendRightAlignedNumber(std::string& out, std::size_t number, std::size_t width) {
    std::array<char, 24> digits{};
    AppendRightAligned(out, std::string_view(digits.data(), DecimalDigits(digits, number)), width);
}

void AppendRowStart(std::string& out, std::size_t log_number, std::size_t line_number) {
    AppendRightAlignedNumber(out, line_number, LineColumnWidth);
    out += ColumnGap;
    // Number 0 stands for a report of a single log, whose rows have no log column.
    if (log_number != 0) {
        AppendRightAlignedNumber(out, log_number, LogColumnWidth);
        out += ColumnGap;
    }
}

// A message of the program in the reader's set, padded to width columns
// (or right-aligned in them).
void AppendMessageLeft(std::string& out, std::string_view message, std::size_t width,
                       const reading::ReaderCharset& charset) {
    // The columns come from the conversion, as one character may take several bytes in the
    // reader's set.
    const std::size_t columns = reading::AppendReaderMessage(out, message, charset);
    AppendPadding(out, columns, width);
}
void AppendMessageRight(std::string& out, std::string_view message, std::size_t width,
                        const reading::ReaderCharset& charset) {
    // The padding goes before the text, but its size is known only after the conversion, hence the
    // string aside.
    std::string shown;
    const std::size_t columns = reading::AppendReaderMessage(shown, message, charset);
    AppendPadding(out, columns, width);
    out += shown;
}

void AppendLabel(std::string& out, std::string_view label, const reading::ReaderCharset& charset) {
    out += "  ";
    // The label comes in untranslated, from i18n::Later, and is translated here. One of 16 columns
    // or more gets no space before its value.
    AppendMessageLeft(out, i18n::Tr(label), 16, charset);
}

void AppendMarks(std::string& out, const model::ReportTotals& totals,
                 const reading::ReaderCharset& charset) {
    const model::MarkHistogram histogram = model::HistogramOfMarks(totals);
    const auto& counts = histogram.Counts;
    reading::AppendReaderMessage(out, i18n::Tr("\n  Marks\n"), charset);
    for (std::size_t place = 0; place < histogram.Places; ++place) {
        out += "  ";
        AppendRightAligned(out, model::MarkPlaceLabel(place), 5);
        out += " |";
        // A place without marks keeps its label and its line, so the scale has no holes. Elsewhere
        // the bar is the count's share of Largest, multiplied before the whole-number division:
        // with Largest 200, a count of 100 gives 100 * 50 / 200 = 25 signs, and a count of 3 gives
        // 0, raised to 1.
        if (counts[place] != 0) {
            // At least one mark of the bar for any count, so that no student
            // disappears from a large class.
            const std::size_t bar =
                std::max<std::size_t>(1, counts[place] * HistogramBarWidth / histogram.Largest);
            out += ' ';
            out.append(bar, '#');
            out += ' ';
            out += std::to_string(counts[place]);
        }
        out += '\n';
    }
}

void AppendQuestionsHeading(std::string& out, const model::ReportTotals& totals,
                            const reading::ReaderCharset& charset) {
    reading::AppendReaderMessage(
        out,
        i18n::Fill(i18n::Tr("\n  Questions: how many of the {} counted attempts with a mark gave "
                            "each answer (* marks a right answer)\n"),
                   {i18n::CountText(totals.Graded)}),
        charset);
}

// The answers with the form's words: each question's text, then each
// option's count and label, * marking a right one; an answer the form does
// not list is named by its digit when given.
void AppendNamedQuestions(std::string& out, const model::ReportTotals& totals,
                          const reading::QuizForm& form, const reading::ReaderCharset& charset) {
    AppendQuestionsHeading(out, totals, charset);
    for (int question = 1; question <= QuestionCount; ++question) {
        const auto q = static_cast<std::size_t>(question - 1);
        out += "    ";
        // The form's words are UTF-8, while AppendReaderText takes text as the logs hold it, so
        // they are converted to that first.
        reading::AppendReaderText(
            out, reading::Utf8ToLogText(reading::QuestionHeading(&form, question)), charset);
        out += '\n';
        const DigitSet right = model::RightDigits(question);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            const std::uint64_t count = totals.DigitCounts[q][column];
            // An offered option is listed even with a count of 0, so that an answer nobody gave is
            // seen too.
            if (!form.Questions[q].Offered[column] && count == 0) {
                continue;
            }
            out += "    ";
            AppendRightAligned(out, std::to_string(count), 8);
            out += ((right >> column) & 1U) != 0 ? " * " : "   ";
            reading::AppendReaderText(
                out, reading::Utf8ToLogText(reading::OptionName(&form, question, column)), charset);
            out += '\n';
        }
        reading::AppendReaderMessage(
            out,
            i18n::Fill(i18n::Tr("             Fully right: {} ({}%)\n"),
                       {i18n::CountText(totals.FullyRight[q]),
                        std::to_string(model::PercentOfGraded(totals, totals.FullyRight[q]))}),
            charset);
    }
}

// The table for a quiz whose form is not known: the answers are headed by their digits instead of
// the form's words, one line per question.
void AppendQuestions(std::string& out, const model::ReportTotals& totals,
                     const reading::ReaderCharset& charset) {
    AppendQuestionsHeading(out, totals, charset);
    reading::AppendReaderMessage(out, i18n::Tr("    Question"), charset);
    // The columns before OtherDigitColumn are headed by one digit each, column 0 by 1. The other
    // answers share a column one wider, here and in the rows below.
    for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
        AppendRightAligned(out, std::string(1, static_cast<char>('1' + column)), CountColumnWidth);
    }
    AppendMessageRight(out, i18n::Tr("other"), CountColumnWidth + 1, charset);
    reading::AppendReaderMessage(out, i18n::Tr("   Fully right\n"), charset);
    for (int question = 1; question <= QuestionCount; ++question) {
        const auto q = static_cast<std::size_t>(question - 1);
        out += "    ";
        AppendRightAligned(out, std::to_string(question), 8);
        const DigitSet right = model::RightDigits(question);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            std::string count = std::to_string(totals.DigitCounts[q][column]);
            // Bit n of right belongs to column n: with bits 0 and 2 set, the columns headed 1 and
            // 3 get the star. It joins the count before the padding and so takes one of the
            // column's places: 12 becomes three spaces and "12*".
            if (((right >> column) & 1U) != 0) {
                count += '*';
            }
            AppendRightAligned(
                out, count, column == OtherDigitColumn ? CountColumnWidth + 1 : CountColumnWidth);
        }
        out += "   ";
        out += i18n::Fill(i18n::Tr("{} ({}%)"),
                          {std::to_string(totals.FullyRight[q]),
                           std::to_string(model::PercentOfGraded(totals, totals.FullyRight[q]))});
        out += '\n';
    }
}

// The mean and the median of the marks, or dashes when there is none.
std::string MeanText(const model::ReportTotals& totals, char separator) {
    // A class may have no mark though its quiz has some, so this is tested here as well as in
    // AppendQuiz, and the mean is not asked for without marks.
    return totals.Graded == 0 ? "-" : model::TenthsText(model::MeanMarkTenths(totals), separator);
}
std::string MedianText(const model::ReportTotals& totals, char separator) {
    return totals.Graded == 0 ? "-" : model::TenthsText(model::MedianMarkTenths(totals), separator);
}

void AppendClasses(std::string& out, const model::QuizSection& quiz, char separator,
                   const reading::ReaderCharset& charset) {
    reading::AppendReaderMessage(out, i18n::Tr("\n  Classes\n    "), charset);
    AppendMessageLeft(out, i18n::Tr("Class"), ClassColumnWidth, charset);
    // TRANSLATORS: the column heads of the text report's classes, each
    // right-aligned over its figures: keep where each word ends.
    reading::AppendReaderMessage(
        out, i18n::Tr("  Students  Counted  With a mark    Mean  Median\n"), charset);
    for (const auto& [key, figures] : quiz.Classes) {
        out += "    ";
        // The name shown is the one in the figures, not the key the classes are held under.
        reading::AppendReaderCell(out, figures.Name, ClassColumnWidth, charset);
        out += "  ";
        // Each width is that of the head above with the spaces before it: "  Counted" is 9
        // columns, "  With a mark" 13. There is no separate gap, so a width and its head have to
        // change together.
        AppendRightAligned(out, std::to_string(figures.Students), 8);
        AppendRightAligned(out, std::to_string(figures.Totals.Submissions), 9);
        AppendRightAligned(out, std::to_string(figures.Totals.Graded), 13);
        AppendRightAligned(out, MeanText(figures.Totals, separator), 8);
        AppendRightAligned(out, MedianText(figures.Totals, separator), 8);
        out += '\n';
    }
}

// Writes one quiz: its counts first, then the figures of its marks, its classes, the histogram,
// the questions and the item tables. Everything after the counts but the classes needs at least
// one counted attempt with a mark.
void AppendQuiz(std::string& out, const model::QuizSection& quiz, const ReportSummary& summary,
                const reading::ReaderCharset& charset) {
    const model::ReportTotals& totals = quiz.Totals;
    const char separator = summary.DecimalSeparator;
    out += '\n';
    reading::AppendReaderMessage(out, i18n::Tr("Quiz "), charset);
    reading::AppendReaderText(out, model::QuizTitle(quiz), charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Students"), charset);
    reading::AppendReaderMessage(out, i18n::CountText(quiz.Students), charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Attempts"), charset);
    reading::AppendReaderMessage(out, model::WithAndWithout(quiz.Attempts, quiz.GradedAttempts),
                                 charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Counted"), charset);
    reading::AppendReaderMessage(out,
                                 model::WithAndWithout(totals.Submissions, totals.Graded) + ", " +
                                     std::string(model::AttemptRuleText(summary.Book->Rule)),
                                 charset);
    out += '\n';
    // Without a mark there is no lowest, highest, mean or median to ask for, and the percentages
    // would have nothing to be a share of. The classes are still listed, with dashes, as their
    // students and attempts count all the same.
    if (totals.Graded == 0) {
        reading::AppendReaderMessage(out, i18n::Tr("  No counted attempt has a mark.\n"), charset);
        AppendClasses(out, quiz, separator, charset);
        return;
    }
    AppendLabel(out, i18n::Later("Mean mark"), charset);
    out += model::TenthsText(model::MeanMarkTenths(totals), separator) + '\n';
    AppendLabel(out, i18n::Later("Median mark"), charset);
    out += model::TenthsText(model::MedianMarkTenths(totals), separator) + '\n';
    AppendLabel(out, i18n::Later("Lowest mark"), charset);
    out += MarkText(model::LowestMark(totals), separator) + '\n';
    AppendLabel(out, i18n::Later("Highest mark"), charset);
    out += MarkText(model::HighestMark(totals), separator) + '\n';
    AppendClasses(out, quiz, separator, charset);
    AppendMarks(out, totals, charset);
    // A null form means that none is held for this quiz's name; the answers then go by their
    // digits.
    if (const reading::QuizForm* form = reading::FormOf(summary.Forms, quiz.Name)) {
        AppendNamedQuestions(out, totals, *form, charset);
    } else {
        AppendQuestions(out, totals, charset);
    }
    // An en dash where the reader's set has one, else a hyphen; the item tables below all take the
    // same sign.
    const std::string missing = charset.Encode(U'\x2013').value_or("-");
    AppendTextItemAnalysis(out, model::AnalyseItems(quiz.Items), separator, missing, charset);
    AppendTextWeights(out, quiz.Items, separator, missing, charset);
    AppendTextOptions(out, model::AnalyseOptions(quiz.Items, quiz.Choices),
                      reading::FormOf(summary.Forms, quiz.Name), separator, missing, charset);
}

}  // namespace

// Writes control bytes in caret form, so that a line break in a file name or note cannot split the
// report's line: a tab, 0x09, becomes ^I, as 0x09 + 0x40 is the letter I. Bytes from 0x80 up pass
// unchanged, with no conversion to the reader's set.
void AppendVisibleText(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass for a control byte
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += '^';
            out += static_cast<char>(byte + 0x40);
        } else if (byte == 0x7F) {
            out += "^?";
        } else {
            out += c;
        }
    }
}

void AppendTextHead(std::string& out, std::span<const LogName> logs,
                    const reading::ReaderCharset& charset) {
    const bool several = logs.size() > 1;
    if (several) {
        reading::AppendReaderMessage(out, i18n::Tr("Quiz report of the visit logs\n"), charset);
        for (std::size_t k = 0; k < logs.size(); ++k) {
            out += "  ";
            // Logs are numbered from 1, since AppendRowStart takes 0 as no log column.
            AppendRightAligned(out, std::to_string(k + 1), LogColumnWidth);
            out += "  ";
            AppendVisibleText(out, logs[k].AsGiven);
            out += '\n';
        }
    } else {
        reading::AppendReaderMessage(out, i18n::Tr("Quiz report of the visit log "), charset);
        // An empty list gets the heading with no name, as front() may not be called on it.
        AppendVisibleText(out, logs.empty() ? std::string_view() : logs.front().AsGiven);
        out += '\n';
    }
    out += '\n';
    // The dashes under the heads are gathered in step with them and written as the second line, so
    // each column has its dashes at the same width.
    std::string rule;
    AppendMessageRight(out, i18n::Tr("Line"), LineColumnWidth, charset);
    rule.append(LineColumnWidth, '-');
    if (several) {
        out += ColumnGap;
        AppendMessageRight(out, i18n::Tr("Log"), LogColumnWidth, charset);
        rule += ColumnGap;
        rule.append(LogColumnWidth, '-');
    }
    for (const Column& column : TextColumns) {
        out += ColumnGap;
        AppendMessageLeft(out, i18n::Tr(column.Title), column.Width, charset);
        rule += ColumnGap;
        rule.append(column.Width, '-');
    }
    // These two heads are right-aligned, as the figures under them are.
    for (const Column& column : {AttemptColumn, MarkColumn}) {
        out += ColumnGap;
        AppendMessageRight(out, i18n::Tr(column.Title), column.Width, charset);
        rule += ColumnGap;
        rule.append(column.Width, '-');
    }
    out += '\n';
    out += rule;
    out += '\n';
}

namespace {

using RowTexts = std::array<std::string_view, TextColumns.size()>;

// The bytes of a listing row of one log, its line end included.
constexpr std::size_t PlainRowBytes = std::accumulate(
    TextColumns.begin(), TextColumns.end(),
    LineColumnWidth + AttemptColumn.Width + MarkColumn.Width + 2 * ColumnGap.size() + 1,
    [](std::size_t sum, const Column& column) { return sum + column.Width + ColumnGap.size(); });

// Appends the visit's row in one piece when it is a graded visit whose
// numbers fit their columns, its texts fitting theirs one column a byte
// (plain, or simple: SimpleTextBytes), as nearly every row of a log is:
// the bytes the general steps of AppendTextVisit would write, laid into a
// row of spaces. plain[k] tells whether text k is plain (its bytes copied
// as they are), shown[k] how many bytes it takes in the reader's set.
// False, with nothing written, for any other row.
bool AppendSimpleTextVisit(std::string& out, const VisitRow& row, const RowTexts& texts,
                           const std::array<bool, TextColumns.size()>& plain,
                           const std::array<std::size_t, TextColumns.size()>& shown,
                           const reading::ReaderCharset& charset) {
    // A row without a mark ends in a reason of any length, so it has no fixed size. A mark wider
    // than its column would make place start before the column.
    if (!row.Graded || row.Mark.size() > MarkColumn.Width) {
        return false;
    }
    std::array<char, 24> line{};
    std::array<char, 24> log{};
    std::array<char, 24> attempt{};
    const std::size_t line_size = DecimalDigits(line, row.LineNumber);
    const std::size_t log_size = row.LogNumber != 0 ? DecimalDigits(log, row.LogNumber) : 0;
    const std::size_t attempt_size = DecimalDigits(attempt, row.Attempt);
    // All the tests come before the first change to out, so a false return leaves it as it was for
    // the general steps.
    if (line_size > LineColumnWidth || log_size > LogColumnWidth ||
        attempt_size > AttemptColumn.Width) {
        return false;
    }
    // For one log this is 127 bytes: 6 for the line number, 96 for the six texts, 3 and 5 for
    // attempt and mark, 16 for the eight gaps and 1 for the line end. A log number adds 3 and its
    // gap, which makes 132.
    std::size_t size = PlainRowBytes + (row.LogNumber != 0 ? LogColumnWidth + ColumnGap.size() : 0);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // A text with letters that take more bytes in the reader's set than in the log makes the
        // row longer by the difference; a plain text adds 0.
        size += shown[k] - texts[k].size();
    }
    std::size_t at = out.size();
    // The new part is all spaces, so padding and gaps are already there and only the texts have to
    // be laid over them.
    out.resize(at + size, ' ');
    // Copies the bytes to the left or right end of the column at position at, then moves on by the
    // whole column and its gap, whatever the text's length: 12 in the 3 columns of the attempt
    // starts one byte in. The bytes must fit the width.
    const auto place = [&out, &at](std::string_view bytes, std::size_t width, bool right) {
        const std::size_t from = right ? at + width - bytes.size() : at;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(from));
        at += width + ColumnGap.size();
    };
    place(std::string_view(line.data(), line_size), LineColumnWidth, true);
    if (row.LogNumber != 0) {
        place(std::string_view(log.data(), log_size), LogColumnWidth, true);
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (plain[k]) {
            place(texts[k], TextColumns[k].Width, false);
        } else {
            // Its columns are its bytes in the log; its bytes here more.
            reading::PutSimpleText(out, at, texts[k], charset);
            // Moves on by bytes, not columns: a last name of 5 bytes in the log and 6 here moves
            // at by 16 + 6 - 5 + 2 = 19, though it fills 18 columns with its gap.
            at += TextColumns[k].Width + shown[k] - texts[k].size() + ColumnGap.size();
        }
    }
    place(std::string_view(attempt.data(), attempt_size), AttemptColumn.Width, true);
    place(row.Mark, MarkColumn.Width, true);
    // The last byte is the one counted for the line end. The gap that place added after the mark
    // lies past the row's end, where nothing is written.
    out.back() = '\n';
    return true;
}

}  // namespace

// Measures the six texts, tries the row in one piece, and otherwise writes it cell by cell. The
// texts are views into the row's, so nothing is copied before it reaches out.
void AppendTextVisit(std::string& out, const VisitRow& row, const reading::ReaderCharset& charset) {
    const RowTexts texts{row.DateText, row.Address,   row.Quiz,
                         row.LastName, row.FirstName, row.FurtherField};
    // Each text asked once whether it is plain and fits its column, and if
    // not, whether it is simple and fits.
    std::array<bool, TextColumns.size()> plain{};
    std::array<std::size_t, TextColumns.size()> shown{};
    bool simple = true;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const bool fits = texts[k].size() <= TextColumns[k].Width;
        plain[k] = fits && reading::IsPlainLogText(texts[k]);
        shown[k] = texts[k].size();
        // After the first text that is not simple the quick way is lost, so the later ones are not
        // measured. The loop still goes on, because the general steps need plain for every text.
        if (!plain[k] && simple) {
            const std::optional<std::size_t> bytes =
                fits ? reading::SimpleTextBytes(texts[k], charset) : std::nullopt;
            simple = bytes.has_value();
            // The 0 is stored only when simple has just become false, and then shown is not read.
            shown[k] = bytes.value_or(0);
        }
    }
    if (simple && AppendSimpleTextVisit(out, row, texts, plain, shown, charset)) {
        return;
    }
    AppendRowStart(out, row.LogNumber, row.LineNumber);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // A plain text is known to fit, so it needs padding alone; the others are given to
        // AppendReaderCell with the column's width.
        if (plain[k]) {
            AppendLeftAligned(out, texts[k], TextColumns[k].Width);
        } else {
            reading::AppendReaderCell(out, texts[k], TextColumns[k].Width, charset);
        }
        out += ColumnGap;
    }
    AppendRightAlignedNumber(out, row.Attempt, AttemptColumn.Width);
    out += ColumnGap;
    // The reason may run past the mark's column; it is the last text of the row, so it moves
    // nothing out of place.
    if (row.Graded) {
        AppendRightAligned(out, row.Mark, MarkColumn.Width);
    } else {
        reading::AppendReaderMessage(out, i18n::Tr("no mark: "), charset);
        reading::AppendReaderText(out, row.NoMarkReason, charset);
    }
    out += '\n';
}

void AppendTextSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason, const reading::ReaderCharset& charset) {
    // The same start as a visit's row keeps the numbers of skipped lines in their columns; the
    // reason then runs freely across the others.
    AppendRowStart(out, log_number, line_number);
    reading::AppendReaderMessage(out, i18n::Tr("skipped, "), charset);
    reading::AppendReaderMessage(out, reason, charset);
    out += '\n';
}

// Book and Skipped are read without a test, so both have to be set. The whole book has to be
// filled before this call, as the counts and each quiz's figures are taken from it here.
void AppendTextSummary(std::string& out, const ReportSummary& summary,
                       const reading::ReaderCharset& charset) {
    const model::StudentBook& book = *summary.Book;
    const model::ReportTotals& skipped = *summary.Skipped;
    // A log that has only skipped lines is not taken as empty: it still gets the totals, where
    // their number is told.
    const bool nothing = book.Quizzes.empty() && skipped.SkippedLines == 0;
    if (nothing) {
        reading::AppendReaderMessage(out, i18n::Tr("  (no visit line)\n"), charset);
    }
    out += '\n';
    reading::AppendReaderMessage(out, i18n::Tr("Summary"), charset);
    out += '\n';
    if (!summary.Note.empty()) {
        out += "  ";
        AppendVisibleText(out, summary.Note);
        out += '\n';
    }
    if (nothing) {
        reading::AppendReaderMessage(
            out,
            summary.Filtered
                ? i18n::Tr("  No attempt matches the quiz or class asked for.\n")
                : i18n::Tr("  The visit log is empty: nobody has taken the quiz yet.\n"),
            charset);
        return;
    }
    const model::BookCounts counts = model::CountsOf(book);
    AppendLabel(out, i18n::Later("Quizzes"), charset);
    reading::AppendReaderMessage(out, i18n::CountText(book.Quizzes.size()), charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Students"), charset);
    reading::AppendReaderMessage(out, i18n::CountText(counts.Students), charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Attempts"), charset);
    reading::AppendReaderMessage(out, i18n::CountText(counts.Attempts), charset);
    out += '\n';
    AppendLabel(out, i18n::Later("Skipped lines"), charset);
    out += model::SkippedLinesText(skipped, "...");
    out += '\n';
    AppendLabel(out, i18n::Later("Statistics"), charset);
    reading::AppendReaderMessage(
        out, i18n::Fill(i18n::Tr("count {}"), {model::AttemptRuleText(book.Rule)}), charset);
    out += '\n';
    // Reached when lines were skipped but the filter left no quiz; the same message above is for a
    // report without skipped lines.
    if (book.Quizzes.empty() && summary.Filtered) {
        reading::AppendReaderMessage(
            out, i18n::Tr("  No attempt matches the quiz or class asked for.\n"), charset);
    }
    // With no quiz this writes nothing, and the report ends after the totals.
    for (const auto& [name, quiz] : book.Quizzes) {
        AppendQuiz(out, quiz, summary, charset);
    }
}

}  // namespace report::formats
