/*
 * Builds the report as one HTML page with its styles inside, by appending pieces to a string that
 * the caller owns. AppendHtmlHead must come first, since it opens the page and the submissions
 * table. AppendHtmlVisit and AppendHtmlSkippedLine then add one row each, in the order they are
 * called. AppendHtmlSummary comes last: it closes that table, writes the figures, the histogram
 * and the question table from the totals, and ends the page. Nothing is kept between calls, so a
 * wrong order would simply give broken markup. Text from the log passes through AppendHtmlText on
 * its way in.
 */
#include "report/html_report.hpp"

#include <algorithm>
#include <array>

namespace {

// The charset matters to AppendHtmlText, which copies bytes from 0x80 up as they are, so the
// browser reads them as windows-1252. The page's own special characters are therefore written as
// entities or, in the style sheet, as an escape; the raw string keeps that backslash for CSS. The
// body is left open.
constexpr std::string_view PageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="windows-1252">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quiz report</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1.5em auto; max-width: 60em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; color: #2b5d8a; border-bottom: 2px solid #2b5d8a; padding-bottom: .2em; }
h2 { font-size: 1.2em; color: #2b5d8a; margin-top: 1.4em; }
table { border-collapse: collapse; font-size: .92em; }
th, td { border: 1px solid #d4d8de; padding: .25em .55em; text-align: left; vertical-align: top; }
th { background: #eef2f7; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num, td.when { white-space: nowrap; }
table.questions td, table.questions th { min-width: 2.6em; }
div.overview { display: flex; flex-wrap: wrap; gap: 1em 2.5em; align-items: flex-start; }
div.overview h3 { font-size: 1em; margin: 0 0 .4em; }
tr.nomark td.mark, tr.skipped td { color: #9a3412; }
tr.skipped td { font-style: italic; background: #fff7ed; }
td.right { background: #dcfce7; font-weight: bold; }
td.right::after { content: " \2713"; color: #15803d; }
dl.figures { display: grid; grid-template-columns: max-content auto; gap: .2em 1.2em; }
dl.figures dt { font-weight: bold; }
dl.figures dd { margin: 0; }
p.note { color: #9a3412; font-weight: bold; }
.source { color: #555; }
svg text { font-family: system-ui, sans-serif; font-size: 10px; fill: #333; }
svg rect.bar { fill: #2b5d8a; }
</style>
</head>
<body>
<h1>Quiz report</h1>
)";

// The table has seven columns, a number that the colspan values in AppendHtmlSkippedLine and
// AppendHtmlSummary depend on. Its body is left open for the rows.
constexpr std::string_view ListingStart =
    R"(<p><a href="#summary">Summary</a> &middot; <a href="#marks">Marks</a> &middot; <a href="#questions">Questions</a></p>
<h2 id="submissions">Submissions</h2>
<table class="submissions">
<thead><tr><th class="num">Line</th><th>Date</th><th>Address</th><th>Last name</th><th>First name</th><th>Class</th><th class="num">Mark</th></tr></thead>
<tbody>
)";

// The histogram's geometry, in SVG user units.
constexpr int BarPitch = 22;
// Less than BarPitch, so that bars stand apart: 22 - 16 leaves 3 units on each side of a bar.
constexpr int BarWidth = 16;
constexpr int ChartLeft = 10;
// Room above a bar of full height for its count, which is written 4 units over the bar's top.
constexpr int ChartTop = 20;
constexpr int ChartHeight = 130;
// Holds two lines of text under the axis: the places' labels 15 units below it and the word "mark"
// 30 below (34 - 4).
constexpr int AxisLabelRoom = 34;

void AppendCell(std::string& out, std::string_view text) {
    out += "<td>";
    AppendHtmlText(out, text);
    out += "</td>";
}

// A mark or a mean, whose decimal separator comes from the settings.
std::string NumberHtml(const std::string& text) {
    // Escaped although it is a number, because a separator such as & or < would otherwise be read
    // as markup.
    std::string html;
    AppendHtmlText(html, text);
    return html;
}

// value is HTML already.
void AppendFigure(std::string& out, std::string_view label, std::string_view value) {
    // Neither label nor value is escaped here, so a caller with plain text must escape it first.
    out += "<dt>";
    out += label;
    out += "</dt><dd>";
    out += value;
    out += "</dd>\n";
}

// Draws the marks as an inline SVG, one bar for each place of the histogram. SVG's y grows
// downwards, so a bar starts at baseline - bar and reaches down to the axis. Four places give a
// width of 20 + 4 * 22 = 108.
void AppendHistogram(std::string& out, const ReportTotals& totals) {
    const MarkHistogram histogram = HistogramOfMarks(totals);
    const auto& counts = histogram.Counts;
    const std::size_t places = histogram.Places;
    // At least 1, since the bar heights are divided by it.
    const std::size_t largest = std::max<std::size_t>(1, histogram.Largest);
    const int width = ChartLeft * 2 + BarPitch * static_cast<int>(places);
    const int height = ChartTop + ChartHeight + AxisLabelRoom;
    const int baseline = ChartTop + ChartHeight;
    out +=
        "<svg role=\"img\" aria-labelledby=\"marks-title\" "
        "width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
        std::to_string(width) + ' ' + std::to_string(height) + "\">\n";
    out += "<title id=\"marks-title\">How many submissions got each mark, from 0 to " +
           std::to_string(HistogramTopMark) + "</title>\n";
    out += "<line x1=\"" + std::to_string(ChartLeft) + "\" y1=\"" + std::to_string(baseline) +
           "\" x2=\"" + std::to_string(width - ChartLeft) + "\" y2=\"" + std::to_string(baseline) +
           "\" stroke=\"#888\"/>\n";
    for (std::size_t place = 0; place < places; ++place) {
        // Centres the bar in its pitch: place 2 gives 10 + 44 + 3 = 57, and its texts are centred
        // on 57 + 8 = 65.
        const int x = ChartLeft + BarPitch * static_cast<int>(place) + (BarPitch - BarWidth) / 2;
        const int middle = x + BarWidth / 2;
        // Multiplied before dividing, as integer division would otherwise give 0 for any count
        // below the largest. With 3 where the largest is 8, 390 / 8 gives 48. A very small share
        // can still round down to 0, and then only the number above shows it.
        const auto bar = static_cast<int>(counts[place] * ChartHeight / largest);
        // An empty place gets no bar and no count, but keeps its label so that the axis stays
        // complete.
        if (counts[place] != 0) {
            out += "<rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" +
                   std::to_string(baseline - bar) + "\" width=\"" + std::to_string(BarWidth) +
                   "\" height=\"" + std::to_string(bar) + "\"><title>" +
                   std::to_string(counts[place]) + " with " + MarkPlaceLabel(place) +
                   "</title></rect>\n";
            out += "<text x=\"" + std::to_string(middle) + "\" y=\"" +
                   std::to_string(baseline - bar - 4) + "\" text-anchor=\"middle\">" +
                   std::to_string(counts[place]) + "</text>\n";
        }
        out += "<text x=\"" + std::to_string(middle) + "\" y=\"" + std::to_string(baseline + 15) +
               "\" text-anchor=\"middle\">" + MarkPlaceLabel(place) + "</text>\n";
    }
    out += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height - 4) +
           "\" text-anchor=\"middle\">mark</text>\n</svg>\n";
}

// One row per question, one column per digit, then the other answers and the fully right ones.
// AppendHtmlSummary calls it only when some submission has a mark.
void AppendQuestions(std::string& out, const ReportTotals& totals) {
    out += "<h2 id=\"questions\">Questions</h2>\n<p>How many of the " +
           std::to_string(totals.Graded) +
           " submissions with a mark gave each answer; the right answers are marked "
           "&#x2713;. &ldquo;Fully right&rdquo;: every right answer of the question given, "
           "and no wrong one.</p>\n";
    out += "<table class=\"questions\">\n<thead><tr><th class=\"num\">Question</th>";
    for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
        out += "<th class=\"num\">";
        // Column 0 stands for the digit 1. A single character is enough only while the digit
        // columns number nine or fewer.
        out += static_cast<char>('1' + column);
        out += "</th>";
    }
    out += "<th class=\"num\">other</th><th class=\"num\">Fully right</th></tr></thead>\n<tbody>\n";
    for (int question = 1; question <= QuestionCount; ++question) {
        // Questions count from 1, the arrays of the totals from 0.
        const auto q = static_cast<std::size_t>(question - 1);
        out += "<tr><td class=\"num\">" + std::to_string(question) + "</td>";
        const DigitSet right = RightDigits(question);
        // The head has OtherDigitColumn digits and one column for the rest, so DigitColumns must
        // be one more than OtherDigitColumn for the cells to line up.
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            // Bit 0 stands for the digit 1: a set of binary 101 highlights the columns 1 and 3.
            out +=
                ((right >> column) & 1u) != 0 ? "<td class=\"num right\">" : "<td class=\"num\">";
            out += std::to_string(totals.DigitCounts[q][column]);
            out += "</td>";
        }
        out += "<td class=\"num\">" + std::to_string(totals.FullyRight[q]) + " (" +
               std::to_string(PercentOfGraded(totals, totals.FullyRight[q])) + "%)</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

}  // namespace

// Works byte by byte. Both kinds of quote are escaped too, so the result also fits inside a quoted
// attribute.
void AppendHtmlText(std::string& out, std::string_view text) {
    static constexpr std::string_view HexDigits = "0123456789ABCDEF";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters in the test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // The Control Pictures block: U+2400 + the byte, U+2421 for DEL.
                    const unsigned picture = byte == 0x7F ? 0x21u : byte;
                    // Two hex digits complete the reference: a line feed, 0x0A, becomes &#x240A;
                    // and DEL becomes &#x2421;.
                    out += "&#x24";
                    out += HexDigits[picture >> 4];
                    out += HexDigits[picture & 0xFu];
                    out += ';';
                } else {
                    out += c;
                }
        }
    }
}

void AppendHtmlHead(std::string& out, std::string_view log_path) {
    out += PageStart;
    out += "<p class=\"source\">Visit log: <code>";
    AppendHtmlText(out, log_path);
    out += "</code></p>\n";
    out += ListingStart;
}

// Writes seven cells whichever way Graded goes; without a mark, the last one gives the reason
// instead. Both branches leave that cell open for the shared ending.
void AppendHtmlVisit(std::string& out, const VisitRow& row) {
    out += row.Graded ? "<tr>" : "<tr class=\"nomark\">";
    out += "<td class=\"num\">" + std::to_string(row.LineNumber) + "</td>";
    out += "<td class=\"when\">";
    AppendHtmlText(out, row.DateText);
    out += "</td><td class=\"when\">";
    AppendHtmlText(out, row.Address);
    out += "</td>";
    AppendCell(out, row.LastName);
    AppendCell(out, row.FirstName);
    AppendCell(out, row.FurtherField);
    if (row.Graded) {
        out += "<td class=\"num mark\">";
        AppendHtmlText(out, row.Mark);
    } else {
        out += "<td class=\"mark\">no mark: ";
        AppendHtmlText(out, row.NoMarkReason);
    }
    out += "</td></tr>\n";
}

void AppendHtmlSkippedLine(std::string& out, std::size_t line_number, std::string_view reason) {
    // The number's cell and a span of 6 fill the table's seven columns.
    out += "<tr class=\"skipped\"><td class=\"num\">" + std::to_string(line_number) +
           "</td><td colspan=\"6\">skipped, ";
    AppendHtmlText(out, reason);
    out += "</td></tr>\n";
}

// Has three endings: an empty log, no submission with a mark, and the full report. Each must close
// the elements it has opened, then the body and the page.
void AppendHtmlSummary(std::string& out, const ReportTotals& totals, char DecimalSeparator,
                       std::string_view note) {
    // A log holding nothing but skipped lines is not empty: it still gets its figures.
    const bool empty = totals.Submissions == 0 && totals.SkippedLines == 0;
    if (empty) {
        out += "<tr><td colspan=\"7\">No visit line.</td></tr>\n";
    }
    out += "</tbody>\n</table>\n<h2 id=\"summary\">Summary</h2>\n";
    if (!note.empty()) {
        out += "<p class=\"note\">";
        AppendHtmlText(out, note);
        out += "</p>\n";
    }
    if (empty) {
        out += "<p>The visit log is empty: nobody has taken the quiz yet.</p>\n</body>\n</html>\n";
        return;
    }
    // The ellipsis is passed as an entity, so the result is HTML already and must not be escaped
    // again.
    const std::string skipped = SkippedLinesText(totals, "&hellip;");
    out += "<div class=\"overview\">\n<dl class=\"figures\">\n";
    AppendFigure(out, "Submissions",
                 std::to_string(totals.Submissions) + " (" + std::to_string(totals.Graded) +
                     " with a mark, " + std::to_string(totals.Submissions - totals.Graded) +
                     " without)");
    AppendFigure(out, "Skipped lines", skipped);
    // Without a mark there is no mean, median, lowest or highest to show.
    if (totals.Graded != 0) {
        AppendFigure(out, "Mean mark",
                     NumberHtml(TenthsText(MeanMarkTenths(totals), DecimalSeparator)));
        AppendFigure(out, "Median mark",
                     NumberHtml(TenthsText(MedianMarkTenths(totals), DecimalSeparator)));
        AppendFigure(out, "Lowest mark",
                     NumberHtml(MarkText(LowestMark(totals), DecimalSeparator)));
        AppendFigure(out, "Highest mark",
                     NumberHtml(MarkText(HighestMark(totals), DecimalSeparator)));
    }
    out += "</dl>\n";
    if (totals.Graded == 0) {
        out += "</div>\n<p>No submission has a mark.</p>\n</body>\n</html>\n";
        return;
    }
    out += "<div>\n<h3 id=\"marks\">Marks</h3>\n";
    AppendHistogram(out, totals);
    // Closes the histogram's block and the overview, so that the questions come below the two side
    // by side.
    out += "</div>\n</div>\n";
    AppendQuestions(out, totals);
    out += "</body>\n</html>\n";
}
