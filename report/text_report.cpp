/*
 * Builds the plain-text report by appending to a string the caller owns. The caller writes the
 * head first, then a row for each visit or skipped line in the order wanted, and the summary last.
 * Nothing is remembered between calls: the head and the rows line up only because they share the
 * same column widths. The summary takes its figures from the totals and leaves out the parts that
 * have nothing to show.
 */
#include "report/text_report.hpp"

#include <algorithm>
#include <array>

namespace {

struct Column {
    std::string_view Title;
    std::size_t Width;
};

constexpr std::size_t LineColumnWidth = 6;
// The order is a contract with AppendTextVisit, which fills the first five columns by position and
// takes the last one for the mark. A column added or moved here needs the same change there.
constexpr std::array<Column, 6> VisitColumns{{{"Date", 25},
                                              {"Address", 15},
                                              {"Last name", 16},
                                              {"First name", 16},
                                              {"Class", 8},
                                              {"Mark", 4}}};
constexpr std::string_view ColumnGap = "  ";
constexpr std::size_t HistogramBarWidth = 50;
constexpr std::size_t CountColumnWidth = 6;

// The test also guards the subtraction: both sizes are unsigned, so a text wider than its column
// would wrap round to a huge count of spaces.
void AppendPadding(std::string& out, std::size_t used, std::size_t width) {
    if (used < width) {
        out.append(width - used, ' ');
    }
}

// A cell of at least width characters; a longer value is written whole and
// pushes the rest of its row along.
void AppendCell(std::string& out, std::string_view text, std::size_t width) {
    // The width used is measured in out, not in text, because a control character grows to two
    // characters in caret form.
    const std::size_t before = out.size();
    AppendVisibleText(out, text);
    AppendPadding(out, out.size() - before, width);
}

// The spaces go first: "42" in a width of 6 gets four of them. A text that is too long is written
// whole, as in AppendCell.
void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
    AppendPadding(out, text.size(), width);
    out += text;
}

void AppendLineNumber(std::string& out, std::size_t line_number) {
    AppendRightAligned(out, std::to_string(line_number), LineColumnWidth);
    out += ColumnGap;
}

void AppendLabel(std::string& out, std::string_view label) {
    out += "  ";
    out += label;
    AppendPadding(out, label.size(), 16);
}

// Called only once a mark has been counted. Every place gets its line, even with a count of zero,
// so the scale down the side has no gaps.
void AppendMarks(std::string& out, const ReportTotals& totals) {
    const MarkHistogram histogram = HistogramOfMarks(totals);
    const auto& counts = histogram.Counts;
    const std::size_t places = histogram.Places;
    const std::size_t largest = histogram.Largest;
    out += "\nMarks\n";
    for (std::size_t place = 0; place < places; ++place) {
        out += "  ";
        AppendRightAligned(out, MarkPlaceLabel(place), 3);
        out += " |";
        if (counts[place] != 0) {
            // At least one mark of the bar for any count, so that no student
            // disappears from a large class.
            const std::size_t bar =
                std::max<std::size_t>(1, counts[place] * HistogramBarWidth / largest);
            out += ' ';
            out.append(bar, '#');
            out += ' ';
            out += std::to_string(counts[place]);
        }
        out += '\n';
    }
}

void AppendQuestions(std::string& out, const ReportTotals& totals) {
    out += "\nQuestions: how many of the " + std::to_string(totals.Graded) +
           " submissions with a mark gave each answer (* marks a right answer)\n";
    out += "  Question";
    for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
        // Column 0 stands for the digit 1, so the title is '1' plus the column.
        AppendRightAligned(out, std::string(1, static_cast<char>('1' + column)), CountColumnWidth);
    }
    AppendRightAligned(out, "other", CountColumnWidth + 1);
    out += "   Fully right\n";
    for (int question = 1; question <= QuestionCount; ++question) {
        // Questions are numbered from 1, for the label and for RightDigits; the arrays of the
        // totals are indexed from 0.
        const auto q = static_cast<std::size_t>(question - 1);
        out += "  ";
        AppendRightAligned(out, std::to_string(question), 8);
        const DigitSet right = RightDigits(question);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            std::string count = std::to_string(totals.DigitCounts[q][column]);
            // Bit 0 of the set is the digit 1, in step with the columns. The star joins the count
            // before it is aligned, so "12*" takes three of the six places and the column keeps
            // its right edge.
            if (((right >> column) & 1u) != 0) {
                count += '*';
            }
            AppendRightAligned(
                out, count, column == OtherDigitColumn ? CountColumnWidth + 1 : CountColumnWidth);
        }
        out += "   ";
        out += std::to_string(totals.FullyRight[q]) + " (" +
               std::to_string(PercentOfGraded(totals, totals.FullyRight[q])) + "%)\n";
    }
}

}  // namespace

void AppendVisibleText(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they reach the last branch and are written unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += '^';
            // A carriage return, 0x0D, becomes 0x4D, the letter M, and so shows as ^M. A caret
            // already in the text is not marked in any way.
            out += static_cast<char>(byte + 0x40);
        } else if (byte == 0x7F) {
            out += "^?";
        } else {
            out += c;
        }
    }
}

void AppendTextHead(std::string& out, std::string_view log_path) {
    out += "Quiz report of the visit log ";
    AppendVisibleText(out, log_path);
    out += "\n\n";
    AppendRightAligned(out, "Line", LineColumnWidth);
    for (const Column& column : VisitColumns) {
        out += ColumnGap;
        AppendCell(out, column.Title, column.Width);
    }
    out += '\n';
    // The rule repeats the widths and gaps of the titles above it, so both loops must run over the
    // same columns.
    out.append(LineColumnWidth, '-');
    for (const Column& column : VisitColumns) {
        out += ColumnGap;
        out.append(column.Width, '-');
    }
    out += '\n';
}

void AppendTextVisit(std::string& out, const VisitRow& row) {
    AppendLineNumber(out, row.LineNumber);
    // One text for each column but the last, in the order of VisitColumns; the loop pairs them by
    // index.
    const std::array<std::string_view, 5> texts{row.DateText, row.Address, row.LastName,
                                                row.FirstName, row.FurtherField};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        AppendCell(out, texts[k], VisitColumns[k].Width);
        out += ColumnGap;
    }
    if (row.Graded) {
        AppendRightAligned(out, row.Mark, VisitColumns.back().Width);
    } else {
        // The reason takes the place of the mark. Being last in the row, it can be longer than its
        // column without pushing anything along.
        out += "no mark: ";
        AppendVisibleText(out, row.NoMarkReason);
    }
    out += '\n';
}

void AppendTextSkippedLine(std::string& out, std::size_t line_number, std::string_view reason) {
    AppendLineNumber(out, line_number);
    out += "skipped, ";
    out += reason;
    out += '\n';
}

// Returns early twice: with no line at all, and with no mark. The note is written before either
// return, so it is shown in those cases too.
void AppendTextSummary(std::string& out, const ReportTotals& totals, char DecimalSeparator,
                       std::string_view note) {
    // This line stands under the head, where the rows would have been. A log with nothing but
    // skipped lines does not count as empty here.
    if (totals.Submissions == 0 && totals.SkippedLines == 0) {
        out += "  (no visit line)\n";
    }
    out += "\nSummary\n";
    if (!note.empty()) {
        out += "  ";
        out += note;
        out += '\n';
    }
    if (totals.Submissions == 0 && totals.SkippedLines == 0) {
        out += "  The visit log is empty: nobody has taken the quiz yet.\n";
        return;
    }
    AppendLabel(out, "Submissions");
    // The subtraction relies on Graded never being above Submissions: 5 submissions with 3 marks
    // read "5 (3 with a mark, 2 without)".
    out += std::to_string(totals.Submissions) + " (" + std::to_string(totals.Graded) +
           " with a mark, " + std::to_string(totals.Submissions - totals.Graded) + " without)\n";
    AppendLabel(out, "Skipped lines");
    out += SkippedLinesText(totals, "...");
    out += '\n';
    // Everything below describes marks or shares of the graded submissions, so it needs at least
    // one of them.
    if (totals.Graded == 0) {
        out += "  No submission has a mark.\n";
        return;
    }
    AppendLabel(out, "Mean mark");
    out += TenthsText(MeanMarkTenths(totals), DecimalSeparator) + '\n';
    AppendLabel(out, "Median mark");
    out += TenthsText(MedianMarkTenths(totals), DecimalSeparator) + '\n';
    AppendLabel(out, "Lowest mark");
    out += MarkText(LowestMark(totals), DecimalSeparator) + '\n';
    AppendLabel(out, "Highest mark");
    out += MarkText(HighestMark(totals), DecimalSeparator) + '\n';
    AppendMarks(out, totals);
    AppendQuestions(out, totals);
}
