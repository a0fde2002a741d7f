/*
 * Builds the report's web page by appending HTML to a string the caller owns. AppendHtmlStart
 * opens the body and AppendHtmlEnd closes it, so the other pieces go between them. The attempts
 * table is written in steps: AppendHtmlAttemptsStart leaves its body open, the visit and
 * skipped-line rows follow, and AppendHtmlAttemptsEnd closes it. AppendHtmlSummary then turns a
 * finished student book into figures and one section per quiz. Texts from the logs and forms are
 * escaped on the way in, while catalog texts are appended as the HTML they are.
 */
#include "report/formats/html_report.hpp"

#include <algorithm>
#include <array>

#include "html/html_text.hpp"
#include "i18n/catalog.hpp"
#include "report/formats/item_report.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

namespace {

// The page's head, around its language and its title.
constexpr std::string_view PageOpening = "<!DOCTYPE html>\n<html lang=\"";
// Begins with the quote and bracket that end the html tag left open by PageOpening, so the
// language code must be appended between the two.
constexpr std::string_view PageHeadStart = R"(">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
// Ends inside an open h1: the title is appended once before this block, for the title element, and
// once after it, for the heading that AppendHtmlStart then closes.
constexpr std::string_view PageStyle = R"(</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1.5em auto; max-width: 60em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; color: #2b5d8a; border-bottom: 2px solid #2b5d8a; padding-bottom: .2em; }
h2 { font-size: 1.2em; color: #2b5d8a; margin-top: 1.4em; }
table { border-collapse: collapse; font-size: .92em; }
caption { text-align: left; font-weight: bold; padding: .3em 0; }
div.scroll { overflow-x: auto; max-width: 100%; position: relative; }
th, td { border: 1px solid #d4d8de; padding: .25em .55em; text-align: left; vertical-align: top; }
th { background: #eef2f7; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num, td.when { white-space: nowrap; }
table.questions td, table.questions th { min-width: 2.6em; }
div.overview { display: flex; flex-wrap: wrap; gap: 1em 2.5em; align-items: flex-start; }
div.overview > * { min-width: 0; max-width: 100%; }
div.overview h3 { font-size: 1em; margin: 0 0 .4em; }
tr.nomark td.mark, tr.skipped td { color: #9a3412; }
tr.skipped td { font-style: italic; background: #fff7ed; }
td.right { background: #dcfce7; font-weight: bold; }
td.right::after { content: " \2713"; color: #15803d; }
th.question { text-align: left; font-weight: normal; max-width: 24em; }
ul.options { list-style: none; margin: 0; padding: 0; }
ul.options li.right { font-weight: bold; }
ul.options .mark { color: #15803d; }
td.try { text-align: center; }
section.quiz { border-top: 2px solid #d4d8de; margin-top: 2em; }
section.quiz h2 { margin-top: .8em; }
ol.logs { padding-left: 2em; }
dl.figures { display: grid; grid-template-columns: max-content auto; gap: .2em 1.2em; }
dl.figures dt { font-weight: bold; }
dl.figures dd { margin: 0; }
p.note { color: #9a3412; font-weight: bold; }
.source { color: #555; }
svg text { font-family: system-ui, sans-serif; font-size: 10px; fill: #333; }
svg rect.bar { fill: #2b5d8a; }
svg rect.facility, .key.facility { fill: #2b5d8a; background: #2b5d8a; }
svg rect.efficiency, .key.efficiency { fill: #c2410c; background: #c2410c; }
.key { display: inline-block; width: .8em; height: .8em; vertical-align: middle; }
svg { max-width: 100%; height: auto; }
code { overflow-wrap: anywhere; }
form.filter { display: flex; flex-wrap: wrap; gap: .5em 1.2em; align-items: flex-end; background: #eef2f7; padding: .6em .8em; }
form.filter div { display: flex; flex-direction: column; font-size: .92em; }
form.filter select, form.filter button { font: inherit; padding: .2em .4em; }
table.students th a { color: inherit; }
td.outcomes { white-space: nowrap; letter-spacing: .1em; }
.q-right { color: #15803d; }
.q-partly { color: #a16207; }
.q-wrong { color: #b91c1c; }
.q-none { color: #555; }
.hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
tr.counted { background: #eef7ee; }
nav.pager { margin: .5em 0; }
nav.pager a, nav.pager span { margin-right: .6em; }
nav.pager span.off { color: #555; }
@media (max-width: 40em) {
  body { margin: .5em auto; padding: 0 .5em; }
  table.students .second { display: none; }
  table.students td, table.students th { padding: .25em .3em; }
  td.outcomes { letter-spacing: 0; white-space: normal; overflow-wrap: anywhere; min-width: 5em; }
  table.students th[scope="row"] { overflow-wrap: anywhere; }
  table.items th:nth-child(3), table.items td:nth-child(3),
  table.items th:nth-child(5), table.items td:nth-child(5) { display: none; }
  table.items td, table.items th { padding: .25em .3em; }
  table.items th.question, table.items thead th { overflow-wrap: anywhere; hyphens: auto; }
}
@media print {
  body { max-width: none; margin: 0; color: #000; }
  form.filter, p.downloads, p.jump { display: none; }
  div.scroll { overflow: visible; }
  table, svg { break-inside: avoid; }
  a { color: inherit; text-decoration: none; }
  th { background: none; }
}
</style>
</head>
<body>
<h1>)";

// The histogram's geometry, in SVG user units.
constexpr int BarPitch = 22;
// Smaller than BarPitch: the 6 units left over are split into 3 on each side of a bar.
constexpr int BarWidth = 16;
// The margin is applied on the right as well, which is why the chart's width counts it twice.
constexpr int ChartLeft = 10;
// Room above the tallest bar for its count, which is written 4 units over the bar's top.
constexpr int ChartTop = 20;
// The height of the bar with the largest count; the other bars are scaled against it.
constexpr int ChartHeight = 130;
// Holds two lines of text under the axis: the mark labels 15 units below the baseline and the axis
// name 4 units above the bottom edge.
constexpr int AxisLabelRoom = 34;

void AppendCell(std::string& out, std::string_view text) {
    out += "<td>";
    AppendHtmlText(out, text);
    out += "</td>";
}

// A mark or a mean, whose decimal separator comes from the settings.
std::string NumberHtml(const std::string& text) {
    // The result is escaped here so that callers can join it to markup or pass it to AppendFigure,
    // which does not escape.
    std::string html;
    AppendHtmlText(html, text);
    return html;
}

// value is HTML already.
void AppendFigure(std::string& out, std::string_view label, std::string_view value) {
    // The label goes in unescaped too, so it must be HTML like the value. The pair belongs inside
    // a dl that the caller has opened.
    out += "<dt>";
    out += label;
    out += "</dt><dd>";
    out += value;
    out += "</dd>\n";
}

// section tells one quiz's chart from another's, for the title's id.
void AppendHistogram(std::string& out, const model::ReportTotals& totals, std::size_t section) {
    // Ids must be unique in the page, and every quiz with marks has a chart, so the section number
    // is part of the id: section 0 gives "marks-title-0".
    const std::string title_id = "marks-title-" + std::to_string(section);
    const model::MarkHistogram histogram = model::HistogramOfMarks(totals);
    const auto& counts = histogram.Counts;
    const std::size_t places = histogram.Places;
    // At least 1, because the bar heights are divided by it and a histogram without counts would
    // divide by zero.
    const std::size_t largest = std::max<std::size_t>(1, histogram.Largest);
    // With 10 places, for example, the width is 20 + 22 * 10 = 240. The height does not depend on
    // the data: 20 + 130 + 34 = 184, with the baseline at 150.
    const int width = ChartLeft * 2 + BarPitch * static_cast<int>(places);
    const int height = ChartTop + ChartHeight + AxisLabelRoom;
    const int baseline = ChartTop + ChartHeight;
    out += "<svg role=\"img\" aria-labelledby=\"" + title_id +
           "\" "
           "width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + ' ' + std::to_string(height) + "\">\n";
    // The title is the chart's text equivalent: the counts themselves, not
    // only what the chart is about.
    out += "<title id=\"" + title_id + "\">";
    out += i18n::Tr("How many counted attempts got each mark: ");
    bool first = true;
    // Places without an attempt are left out of the text. The flag changes after an entry is
    // written, not after a place is passed, so empty places at the front leave no stray comma.
    for (std::size_t place = 0; place < places; ++place) {
        if (counts[place] != 0) {
            out += first ? "" : ", ";
            out += i18n::Fill(i18n::Tr("{} with {}"),
                              {std::to_string(counts[place]), model::MarkPlaceLabel(place)});
            first = false;
        }
    }
    out += "</title>\n";
    out += "<line x1=\"" + std::to_string(ChartLeft) + "\" y1=\"" + std::to_string(baseline) +
           "\" x2=\"" + std::to_string(width - ChartLeft) + "\" y2=\"" + std::to_string(baseline) +
           "\" stroke=\"#888\"/>\n";
    for (std::size_t place = 0; place < places; ++place) {
        // Centres the bar in its slot: place 0 starts at 10 + 0 + 3 = 13 with its middle at 21,
        // place 1 at 35 with its middle at 43.
        const int x = ChartLeft + BarPitch * static_cast<int>(place) + (BarPitch - BarWidth) / 2;
        const int middle = x + BarWidth / 2;
        // Multiplied before dividing, since whole-number division the other way round would give 0
        // for all but the largest count. With a largest count of 8, a count of 3 gives 390 / 8 =
        // 48. A count tiny beside the largest can round down to a bar of no height; its number is
        // still written.
        const auto bar = static_cast<int>(counts[place] * ChartHeight / largest);
        if (counts[place] != 0) {
            out += "<rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" +
                   std::to_string(baseline - bar) + "\" width=\"" + std::to_string(BarWidth) +
                   "\" height=\"" + std::to_string(bar) + "\"><title>" +
                   i18n::Fill(i18n::Tr("{} with {}"),
                              {std::to_string(counts[place]), model::MarkPlaceLabel(place)}) +
                   "</title></rect>\n";
            // SVG's y grows downwards, so subtracting moves the number up. Over the tallest bar it
            // stands at 150 - 130 - 4 = 16, still inside the drawing.
            out += "<text x=\"" + std::to_string(middle) + "\" y=\"" +
                   std::to_string(baseline - bar - 4) + "\" text-anchor=\"middle\">" +
                   std::to_string(counts[place]) + "</text>\n";
        }
        // Written for empty places as well, so the axis shows the whole scale without gaps.
        out += "<text x=\"" + std::to_string(middle) + "\" y=\"" + std::to_string(baseline + 15) +
               "\" text-anchor=\"middle\">" + model::MarkPlaceLabel(place) + "</text>\n";
    }
    out += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height - 4) +
           "\" text-anchor=\"middle\">" + std::string(i18n::TrIn("chart axis", "mark")) +
           "</text>\n</svg>\n";
}

// The answers with the form's words: a row per question headed by its
// text, each option by its label with its count, the right ones marked;
// an answer the form does not list is named by its digit when given.
// "13 (67%)": how many got the question fully right, and their share of
// the attempts with a mark, as the language writes a percentage.
std::string FullyRightText(const model::ReportTotals& totals, std::size_t q) {
    // TRANSLATORS: a count and its percentage, "13 (67%)".
    return i18n::Fill(i18n::Tr("{} ({}%)"),
                      {i18n::CountText(totals.FullyRight[q]),
                       std::to_string(model::PercentOfGraded(totals, totals.FullyRight[q]))});
}

// Expects the scroll div, the table and its caption to be open already, and closes the table and
// the div itself. AppendQuestions therefore returns straight after calling it.
void AppendNamedQuestions(std::string& out, const model::ReportTotals& totals,
                          const reading::QuizForm& form) {
    out += i18n::Tr(
        "<thead><tr><th scope=\"col\">Question</th><th scope=\"col\">Answers given</th>"
        "<th scope=\"col\" class=\"num\">Fully right</th></tr></thead>\n<tbody>\n");
    for (int question = 1; question <= QuestionCount; ++question) {
        // Questions are numbered from 1 for the reader and for the model's and form's functions,
        // while the arrays are indexed from 0.
        const auto q = static_cast<std::size_t>(question - 1);
        const reading::FormQuestion& asked = form.Questions[q];
        out += "<tr><th scope=\"row\" class=\"question\">";
        AppendHtmlUtf8Text(out, reading::QuestionHeading(&form, question));
        out += "</th><td><ul class=\"options\">";
        const DigitSet right = model::RightDigits(question);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            const std::uint64_t count = totals.DigitCounts[q][column];
            // An offered option that nobody chose stays in the list with a count of 0. A column
            // the form does not offer appears only if some attempt gave it, so no given answer is
            // lost from the counts.
            if (!asked.Offered[column] && count == 0) {
                continue;
            }
            // Bit n of the set stands for column n, and column 0 is the digit 1: a set with bits 0
            // and 2 marks the answers 1 and 3 as right.
            const bool is_right = ((right >> column) & 1U) != 0;
            out += is_right ? "<li class=\"right\">" : "<li>";
            AppendHtmlUtf8Text(out, reading::OptionName(&form, question, column));
            out += is_right ? std::string(i18n::Tr(
                                  " <span class=\"mark\" title=\"right answer\">&#x2713;</span> "))
                            : " ";
            out += "<span class=\"count\">" + i18n::CountText(count) + "</span></li>";
        }
        out += "</ul></td><td class=\"num\">" + FullyRightText(totals, q) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

// Writes the table in one of two layouts: with the form at hand, each question's own words and
// options; without it, a plain grid of digits. The introduction and the table's opening are
// shared.
void AppendQuestions(std::string& out, const model::ReportTotals& totals,
                     const reading::QuizForm* form) {
    out += i18n::Fill(
        i18n::Tr("<h3>Questions</h3>\n<p>How many of the {} counted attempts with a mark gave "
                 "each answer; the right answers are marked &#x2713;. &ldquo;Fully "
                 "right&rdquo;: every right answer of the question given, and no wrong "
                 "one.</p>\n"),
        {i18n::CountText(totals.Graded)});
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Answers per "
        "question\">\n<table class=\"questions\">\n<caption>Answers given to each question"
        "</caption>\n");
    if (form != nullptr) {
        AppendNamedQuestions(out, totals, *form);
        return;
    }
    out += i18n::Tr("<thead><tr><th scope=\"col\" class=\"num\">Question</th>");
    // Column 0 is headed 1, column 1 is headed 2, and so on up to the column for other digits,
    // which gets its own head below. The rows loop over DigitColumns, so heads and cells line up
    // only while that is OtherDigitColumn plus one. Adding to a character also limits this to
    // single digits.
    for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
        out += "<th scope=\"col\" class=\"num\">";
        out += static_cast<char>('1' + column);
        out += "</th>";
    }
    out += i18n::Tr(
        "<th scope=\"col\" class=\"num\">other</th><th scope=\"col\" class=\"num\">Fully "
        "right</th></tr></thead>\n<tbody>\n");
    for (int question = 1; question <= QuestionCount; ++question) {
        const auto q = static_cast<std::size_t>(question - 1);
        out += "<tr><th scope=\"row\" class=\"num\">" + std::to_string(question) + "</th>";
        const DigitSet right = model::RightDigits(question);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            // The class is all that marks a right answer here: the style sheet puts the tick after
            // a td.right cell. The layout with the form's words writes its tick into the list item
            // instead.
            out +=
                ((right >> column) & 1u) != 0 ? "<td class=\"num right\">" : "<td class=\"num\">";
            out += i18n::CountText(totals.DigitCounts[q][column]);
            out += "</td>";
        }
        out += "<td class=\"num\">" + FullyRightText(totals, q) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace

// Must come first, since it holds the doctype and the styles that the classes in all later pieces
// rely on. The title is written twice, as the title element and as the visible heading.
void AppendHtmlStart(std::string& out) {
    const std::string_view title = i18n::Tr("Quiz report");
    out += PageOpening;
    out += i18n::LanguageInForce();
    out += PageHeadStart;
    out += title;
    out += PageStyle;
    out += title;
    out += "</h1>\n";
}

void AppendHtmlLogs(std::string& out, std::span<const LogName> logs, bool students) {
    // Several logs become a numbered list, a single one a plain line, and with none both are left
    // out. The attempts table adds its Log column under the same condition of more than one log.
    if (logs.size() > 1) {
        out += i18n::Tr("<p class=\"source\">Visit logs:</p>\n<ol class=\"logs\">\n");
        for (const LogName& log : logs) {
            out += "<li><code>";
            AppendHtmlUtf8Text(out, log.Utf8);
            out += "</code></li>\n";
        }
        out += "</ol>\n";
    } else if (!logs.empty()) {
        out += i18n::Tr("<p class=\"source\">Visit log: <code>");
        AppendHtmlUtf8Text(out, logs.front().Utf8);
        out += "</code></p>\n";
    }
    // The link's target must be on the same page: AppendHtmlAttemptsStart sets the id submissions,
    // while a page of students has to provide the id students itself.
    out += students
               ? i18n::Tr("<p class=\"jump\"><a href=\"#students\">The students</a></p>\n")
               : i18n::Tr("<p class=\"jump\"><a href=\"#submissions\">Every attempt</a></p>\n");
}

// Leaves the div, the table and its tbody open for the rows; AppendHtmlAttemptsEnd closes them.
// Both take the same page and row count, so the pagers above and below the table agree.
void AppendHtmlAttemptsStart(std::string& out, std::span<const LogName> logs, const RowPage& page,
                             std::size_t rows) {
    out += i18n::Tr("<h2 id=\"submissions\">Attempts</h2>\n");
    AppendHtmlPager(out, page, rows, i18n::Tr("Pages of the attempts"));
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Attempts\">\n"
        "<table class=\"submissions\">\n<caption>Every attempt, in the order of the "
        "log</caption>\n<thead><tr><th scope=\"col\" class=\"num\">Line</th>");
    // The rows add their matching cell when their log number is not 0, so a caller with a single
    // log must pass 0 or its rows will have one cell more than the head.
    if (logs.size() > 1) {
        out += i18n::Tr("<th scope=\"col\" class=\"num\">Log</th>");
    }
    out += i18n::Tr(
        "<th scope=\"col\">Date</th><th scope=\"col\">Address</th><th scope=\"col\">Quiz</th>"
        "<th scope=\"col\">Last name</th><th scope=\"col\">First name</th>"
        "<th scope=\"col\">Class</th><th scope=\"col\" class=\"num\">Try</th>"
        "<th scope=\"col\" class=\"num\">Mark</th></tr></thead>\n<tbody>\n");
}

void AppendHtmlAttemptsEnd(std::string& out, const ReportSummary& summary, const RowPage& page,
                           std::size_t rows) {
    if (summary.Book->Quizzes.empty() && summary.Skipped->SkippedLines == 0) {
        // Nine fixed columns, Line to Mark, and the Log column when there are several logs. A
        // column added to the head must be counted here and in AppendHtmlSkippedLine.
        const std::size_t columns = summary.Logs.size() > 1 ? 10 : 9;
        out += "<tr><td colspan=\"" + std::to_string(columns) + "\">" +
               std::string(i18n::Tr("No visit line.")) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
    // Labelled differently from the pager above the table, so that a screen reader's list of
    // navigation landmarks tells the two apart.
    AppendHtmlPager(out, page, rows, i18n::Tr("Pages of the attempts, below them"));
}

bool IsOnPage(const RowPage& page, std::size_t row) {
    // Rows count from 0 and pages from 1; a page size of 0 means one page with everything, and is
    // tested first because it would divide by zero. With 50 rows a page, row 99 gives 99 / 50 + 1
    // = 2 and row 100 gives 3.
    return page.Size == 0 || row / page.Size + 1 == page.Number;
}

std::size_t PageCount(const RowPage& page, std::size_t rows) {
    // Rounds up: 100 rows at 50 a page give 149 / 50 = 2, and 101 rows give 150 / 50 = 3. No rows
    // still count as one page, so there is always a valid last page to link to.
    return page.Size == 0 || rows == 0 ? 1 : (rows + page.Size - 1) / page.Size;
}

void AppendHtmlPager(std::string& out, const RowPage& page, std::size_t rows,
                     std::string_view label) {
    const std::size_t pages = PageCount(page, rows);
    // One page needs no pager, unless the page asked for lies beyond it: then the pager is kept as
    // the way back.
    if (pages == 1 && page.Number == 1) {
        return;
    }
    out += "<nav class=\"pager\" aria-label=\"";
    out += label;
    out += "\"><span>";
    // For page 3 of 101 rows at 50 a page, first is 101 and last is min(101, 150) = 101. The
    // numbers are unsigned, so the page number must be at least 1. A page past the end has no
    // range of rows to show and is named by its number instead.
    if (page.Number <= pages) {
        const std::size_t first = (page.Number - 1) * page.Size + 1;
        const std::size_t last = std::min(rows, page.Number * page.Size);
        out += i18n::Fill(i18n::Tr("{}&ndash;{} of {}"),
                          {i18n::CountText(first), i18n::CountText(last), i18n::CountText(rows)});
    } else {
        out += i18n::Fill(i18n::Tr("Page {} of {}"),
                          {i18n::CountText(page.Number), i18n::CountText(pages)});
    }
    out += "</span>";
    const auto link = [&](std::size_t number, std::string_view text) {
        out += ' ';
        // The four links stay in place on every page, and one that leads nowhere becomes plain
        // text: the current page, page 0 (Previous on the first page) and a page past the last
        // (Next on the last one).
        if (number == page.Number || number == 0 || number > pages) {
            out += "<span class=\"off\">";
            out += text;
            out += "</span>";
            return;
        }
        // Link and LinkAfter go into the attribute as they are, so they must be escaped already,
        // and Link must end where a query parameter can follow.
        out += "<a href=\"" + page.Link + "page=" + std::to_string(number) + page.LinkAfter + "\">";
        out += text;
        out += "</a>";
    };
    link(1, i18n::TrIn("page", "First"));
    // Capped for a page past the end: from page 9 of 3, Previous leads to page 3 rather than to
    // page 8, which does not exist either.
    link(std::min(page.Number - 1, pages), i18n::TrIn("page", "Previous"));
    link(page.Number + 1, i18n::TrIn("page", "Next"));
    link(pages, i18n::TrIn("page", "Last"));
    out += "</nav>\n";
}

void AppendHtmlBeyondLastPage(std::string& out, const RowPage& page, std::size_t rows,
                              std::size_t columns) {
    // A table row, so it must be written while the table's body is open; columns is the width of
    // the caller's table, which lets other tables than the attempts' use it.
    out += "<tr><td colspan=\"" + std::to_string(columns) + "\">" +
           i18n::Fill(i18n::Tr("No row on page {}: the last page is {}."),
                      {i18n::CountText(page.Number), i18n::CountText(PageCount(page, rows))}) +
           "</td></tr>\n";
}

void AppendHtmlEnd(std::string& out) {
    out += "</body>\n</html>\n";
}

namespace {

// Opens a row and writes the cells that visits and skipped lines share; the caller adds the rest
// and closes the row.
void AppendRowStart(std::string& out, std::string_view row_class, std::size_t log_number,
                    std::size_t line_number) {
    out += row_class.empty() ? "<tr>" : "<tr class=\"" + std::string(row_class) + "\">";
    out += "<td class=\"num\">" + std::to_string(line_number) + "</td>";
    // Zero stands for a table without the Log column.
    if (log_number != 0) {
        out += "<td class=\"num\">" + std::to_string(log_number) + "</td>";
    }
}

}  // namespace

// The cells must keep the order of the heads in AppendHtmlAttemptsStart, as nothing but their
// position ties them together.
void AppendHtmlVisit(std::string& out, const VisitRow& row) {
    AppendRowStart(out, row.Graded ? "" : "nomark", row.LogNumber, row.LineNumber);
    out += "<td class=\"when\">";
    AppendHtmlText(out, row.DateText);
    out += "</td><td class=\"when\">";
    AppendHtmlText(out, row.Address);
    out += "</td>";
    out += "<td class=\"when\">";
    AppendHtmlText(out, row.Quiz);
    out += "</td>";
    AppendCell(out, row.LastName);
    AppendCell(out, row.FirstName);
    AppendCell(out, row.FurtherField);
    out += "<td class=\"num\">" + i18n::CountText(row.Attempt) + "</td>";
    if (row.Graded) {
        out += "<td class=\"num mark\">";
        AppendHtmlText(out, row.Mark);
    } else {
        // Holds a sentence rather than a number, so it lacks the num class, which would align it
        // right and keep it from wrapping. The row's nomark class gives this cell its colour.
        out += "<td class=\"mark\">";
        out += i18n::Tr("no mark: ");
        AppendHtmlText(out, row.NoMarkReason);
    }
    out += "</td></tr>\n";
}

void AppendHtmlSkippedLine(std::string& out, std::size_t log_number, std::size_t line_number,
                           std::string_view reason) {
    AppendRowStart(out, "skipped", log_number, line_number);
    // Covers the eight columns from Date to Mark. The line number and, with several logs, the log
    // number have their own cells before it, so the span is the same in both cases.
    out += "<td colspan=\"8\">";
    out += i18n::Tr("skipped, ");
    AppendHtmlUtf8Text(out, reason);
    out += "</td></tr>\n";
}

namespace {

// Without a mark there is no mean, so a dash is written and the mean is not asked for.
// AppendClasses depends on this: a class can have counted attempts and no mark among them.
std::string MeanHtml(const model::ReportTotals& totals, char separator) {
    return totals.Graded == 0
               ? "&ndash;"
               : NumberHtml(model::TenthsText(model::MeanMarkTenths(totals), separator));
}

std::string MedianHtml(const model::ReportTotals& totals, char separator) {
    return totals.Graded == 0
               ? "&ndash;"
               : NumberHtml(model::TenthsText(model::MedianMarkTenths(totals), separator));
}

// Wrapped in a div of its own because it is one of the blocks that the overview lays out side by
// side, wrapping on a narrow window.
void AppendClasses(std::string& out, const model::QuizSection& quiz, char separator) {
    out += i18n::Tr(
        "<div>\n<h3>Classes</h3>\n<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
        "aria-label=\"Classes\">\n<table class=\"classes\">\n<caption>Figures of each class"
        "</caption>\n<thead><tr><th scope=\"col\">Class</th>"
        "<th scope=\"col\" class=\"num\">Students</th><th scope=\"col\" class=\"num\">Counted</th>"
        "<th scope=\"col\" class=\"num\">With a mark</th><th scope=\"col\" class=\"num\">Mean</th>"
        "<th scope=\"col\" class=\"num\">Median</th></tr></thead>\n<tbody>\n");
    for (const auto& [key, figures] : quiz.Classes) {
        out += "<tr><th scope=\"row\">";
        AppendHtmlText(out, figures.Name);
        out += "</th><td class=\"num\">" + i18n::CountText(figures.Students) +
               "</td><td class=\"num\">" + i18n::CountText(figures.Totals.Submissions) +
               "</td><td class=\"num\">" + i18n::CountText(figures.Totals.Graded) +
               "</td><td class=\"num\">" + MeanHtml(figures.Totals, separator) +
               "</td><td class=\"num\">" + MedianHtml(figures.Totals, separator) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n</div>\n";
}

// The section number makes the quiz's ids unique and must be the one AppendHtmlSummary used in its
// links. The overview div opened here is closed on both ways out: before the early return, and
// after the histogram.
void AppendQuiz(std::string& out, const model::QuizSection& quiz, std::size_t section,
                const ReportSummary& summary) {
    const model::ReportTotals& totals = quiz.Totals;
    const char separator = summary.DecimalSeparator;
    out += "<section class=\"quiz\" id=\"quiz-" + std::to_string(section) + "\">\n<h2>";
    out += i18n::Tr("Quiz ");
    if (quiz.Name.empty()) {
        out += i18n::Tr("<em>(no name)</em>");
    } else {
        out += "<code>";
        AppendHtmlText(out, quiz.Name);
        out += "</code>";
    }
    out += "</h2>\n<div class=\"overview\">\n<dl class=\"figures\">\n";
    AppendFigure(out, i18n::Tr("Students"), i18n::CountText(quiz.Students));
    AppendFigure(out, i18n::Tr("Attempts"),
                 model::WithAndWithout(quiz.Attempts, quiz.GradedAttempts));
    // Attempts above counts everything taken, while this figure covers the attempts chosen by the
    // book's rule, which is named beside it. The statistics further down rest on the same totals.
    AppendFigure(out, i18n::Tr("Counted"),
                 model::WithAndWithout(totals.Submissions, totals.Graded) + ", " +
                     std::string(model::AttemptRuleText(summary.Book->Rule)));
    // A quiz without marks leaves these four out altogether, so the lowest and highest mark are
    // not asked of empty totals.
    if (totals.Graded != 0) {
        AppendFigure(out, i18n::Tr("Mean mark"), MeanHtml(totals, separator));
        AppendFigure(out, i18n::Tr("Median mark"), MedianHtml(totals, separator));
        AppendFigure(out, i18n::Tr("Lowest mark"),
                     NumberHtml(MarkText(model::LowestMark(totals), separator)));
        AppendFigure(out, i18n::Tr("Highest mark"),
                     NumberHtml(MarkText(model::HighestMark(totals), separator)));
    }
    out += "</dl>\n";
    AppendClasses(out, quiz, separator);
    // The chart and the analyses need at least one mark. Stopping here means closing the overview
    // div and the section by hand.
    if (totals.Graded == 0) {
        out += "</div>\n";
        out += i18n::Tr("<p>No counted attempt has a mark.</p>\n");
        out += "</section>\n";
        return;
    }
    out += i18n::Tr("<div>\n<h3>Marks</h3>\n");
    AppendHistogram(out, totals, section);
    // Closes the block of the marks first, then the overview; the wide tables that follow stand
    // outside the side-by-side layout.
    out += "</div>\n</div>\n";
    // May be null when no form is found for this quiz, in which case AppendQuestions falls back to
    // bare digits.
    const reading::QuizForm* form = reading::FormOf(summary.Forms, quiz.Name);
    AppendQuestions(out, totals, form);
    // Analysed once and handed to both the table and the chart, so the two show the same figures.
    const model::ItemAnalysis items = model::AnalyseItems(quiz.Items);
    AppendHtmlItemAnalysis(out, items, separator, section, form);
    AppendHtmlItemChart(out, items, separator, section);
    AppendHtmlWeights(out, quiz.Items, separator, form);
    AppendHtmlOptions(out, model::AnalyseOptions(quiz.Items, quiz.Choices), form, separator);
    out += "</section>\n";
}

}  // namespace

void AppendHtmlSummary(std::string& out, const ReportSummary& summary) {
    // Book and Skipped are followed without a check, so both must be set before the summary is
    // written.
    const model::StudentBook& book = *summary.Book;
    const model::ReportTotals& skipped = *summary.Skipped;
    // Skipped lines count as something read: a log with nothing but unusable lines still gets its
    // figures, which show how many were skipped.
    const bool nothing = book.Quizzes.empty() && skipped.SkippedLines == 0;
    out += "<h2 id=\"summary\">";
    out += i18n::Tr("Summary");
    out += "</h2>\n";
    if (!summary.Note.empty()) {
        out += "<p class=\"note\">";
        AppendHtmlText(out, summary.Note);
        out += "</p>\n";
    }
    if (nothing) {
        // The results page reads on when a log cannot be opened: with none
        // left, nothing was read at all.
        out += summary.Logs.empty() ? i18n::Tr("<p>No visit log could be read.</p>\n")
               : summary.Filtered
                   ? i18n::Tr("<p>No attempt matches the quiz or class asked for.</p>\n")
                   : i18n::Tr("<p>The visit log is empty: nobody has taken the quiz yet.</p>\n");
        // Ends before the figures, which would be zeros throughout.
        return;
    }
    const model::BookCounts counts = model::CountsOf(book);
    out += "<dl class=\"figures\">\n";
    AppendFigure(out, i18n::Tr("Quizzes"), i18n::CountText(book.Quizzes.size()));
    AppendFigure(out, i18n::Tr("Students"), i18n::CountText(counts.Students));
    AppendFigure(out, i18n::Tr("Attempts"), i18n::CountText(counts.Attempts));
    // The ellipsis is passed as an HTML entity because AppendFigure writes the value unescaped.
    AppendFigure(out, i18n::Tr("Skipped lines"), model::SkippedLinesText(skipped, "&hellip;"));
    AppendFigure(out, i18n::Tr("Statistics"),
                 i18n::Fill(i18n::Tr("count {}"), {model::AttemptRuleText(book.Rule)}));
    out += "</dl>\n";
    // Reached when a filter left no quiz but lines were skipped: the figures above are shown, and
    // this explains why no quiz follows.
    if (book.Quizzes.empty() && summary.Filtered) {
        out += i18n::Tr("<p>No attempt matches the quiz or class asked for.</p>\n");
    }
    if (!book.Quizzes.empty()) {
        out += "<p>";
        std::size_t section = 0;
        for (const auto& [name, quiz] : book.Quizzes) {
            // The first pass writes the lead-in and later ones a separator, so the section number
            // doubles as the test for the first link.
            out += section == 0 ? i18n::Tr("Quizzes: ") : " &middot; ";
            out += "<a href=\"#quiz-" + std::to_string(section) + "\">";
            AppendHtmlText(out, model::QuizTitle(quiz));
            out += "</a>";
            ++section;
        }
        out += "</p>\n";
    }
    std::size_t section = 0;
    // Walks the same container in the same order as the links above, counting from 0 again, so
    // that link quiz-1 leads to the second section. A quiz skipped in one loop but not in the
    // other would shift the links.
    for (const auto& [name, quiz] : book.Quizzes) {
        AppendQuiz(out, quiz, section++, summary);
    }
}

}  // namespace report::formats
