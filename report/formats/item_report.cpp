/*
 * Writes how the questions of a quiz performed, as aligned plain text, as HTML tables with an SVG
 * bar chart, and as rows for CSV. The statistics come from the model's AnalyseItems, WeightsOf and
 * the analyses passed in; here they are chosen, worded and laid out. Small tables of titles and
 * member pointers drive the loops, so text, HTML and rows take the question figures in one order.
 * Text output passes through the reader's character set and pads by shown columns, while HTML
 * output relies on markup and entities. The functions append to the caller's string and keep no
 * state between calls.
 */
#include "report/formats/item_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <span>

#include "html/html_text.hpp"
#include "i18n/catalog.hpp"
#include "report/formats/csv_export.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

namespace {

// Ties a column's title to the figure below it through a member pointer, so one loop can write the
// heads and another the cells. The title is kept untranslated and goes through Tr at each use.
struct QuestionColumn {
    std::string_view Title;
    std::optional<double> model::QuestionFigures::*Figure;
};

// The order here is the column order of the text table, the HTML table and ItemRows.
// ItemsColumnHeads spells out the same order by hand, so a column added or moved here must be
// added or moved there too.
constexpr std::array<QuestionColumn, 4> QuestionColumns{{
    {i18n::Later("Facility"), &model::QuestionFigures::Facility},
    {i18n::Later("SD"), &model::QuestionFigures::Spread},
    {i18n::Later("Discrimination"), &model::QuestionFigures::Discrimination},
    {i18n::Later("Efficiency"), &model::QuestionFigures::Efficiency},
}};

// Kept untranslated, since a constant is built before any language is looked up; each use calls
// Tr. ItemRows writes the fixed word "review" instead.
constexpr std::string_view ReviewText = i18n::Later("review this question");
constexpr std::string_view AmbiguousText = i18n::Later("ambiguous option?");

// The figures of the raw score, with how each output names them.
struct ScoreFigure {
    // Also untranslated until use. The HTML rows append the translation as it stands, so neither a
    // label nor its translation may hold characters with a meaning in HTML.
    std::string_view Label;
    std::optional<double> model::ItemAnalysis::*Figure;
};

// Follows the words "Raw score" on one line of the text report, and fills the first five rows of
// the HTML score table.
constexpr std::array<ScoreFigure, 5> ScoreShape{{
    {i18n::Later("mean"), &model::ItemAnalysis::Mean},
    {i18n::Later("median"), &model::ItemAnalysis::Median},
    {i18n::Later("standard deviation"), &model::ItemAnalysis::Deviation},
    {i18n::Later("skewness"), &model::ItemAnalysis::Skewness},
    {i18n::Later("excess kurtosis"), &model::ItemAnalysis::Kurtosis},
}};

// A group of its own because the text report gives it a separate line; in HTML its three rows
// simply follow the five of ScoreShape.
constexpr std::array<ScoreFigure, 3> ScoreConsistency{{
    {i18n::Later("internal consistency (CIC)"), &model::ItemAnalysis::Consistency},
    {i18n::Later("error ratio"), &model::ItemAnalysis::ErrorRatio},
    {i18n::Later("standard error"), &model::ItemAnalysis::StandardError},
}};

// A column of the text table: room for its title or a figure such as
// "-100.0", and two spaces before it.
std::size_t TextWidthOf(const QuestionColumn& column) {
    // Measured on the translated title and in characters, not bytes, so an accented letter counts
    // once. Untranslated, "SD" is raised to 6 and gives 8 columns, while "Discrimination" with its
    // 14 letters gives 16.
    return std::max<std::size_t>(reading::Utf8Characters(i18n::Tr(column.Title)).size(), 6) + 2;
}

// A message right-aligned in width columns, in the reader's set.
void AppendRightMessage(std::string& out, std::string_view message, std::size_t width,
                        const reading::ReaderCharset& charset) {
    // Converted into a string of its own first, because the number of columns it takes is known
    // only after the conversion, and the padding has to go before it.
    std::string shown;
    const std::size_t columns = reading::AppendReaderMessage(shown, message, charset);
    // The subtraction is unsigned, so it must stay behind this test. A message as wide as the
    // column or wider is written whole, without padding.
    if (columns < width) {
        out.append(width - columns, ' ');
    }
    out += shown;
}

// Right-aligns text that is already in the reader's character set. The caller gives the shown
// width, because the byte length can be larger; text too wide for the column is written whole and
// pushes the rest of the line along.
void AppendRight(std::string& out, std::string_view text, std::size_t width,
                 std::size_t shown_width) {
    if (shown_width < width) {
        out.append(width - shown_width, ' ');
    }
    out += text;
}

// How many columns a figure's text takes: the missing mark is one
// character, however many bytes it is in the reader's character set.
std::size_t ShownWidth(std::string_view text, std::string_view missing) {
    // The missing mark is recognised by comparing the text, so the same mark must be given here as
    // to FigureText.
    return text == missing ? 1 : text.size();
}

// Writes one line of "label figure" pairs. The separator is the decimal one inside a figure; the
// pairs themselves are parted by a comma and a space, whatever the separator is.
void AppendTextFigures(std::string& out, const model::ItemAnalysis& analysis,
                       std::span<const ScoreFigure> figures, char separator,
                       std::string_view missing, const reading::ReaderCharset& charset) {
    for (std::size_t k = 0; k < figures.size(); ++k) {
        // The comma goes before each pair but the first, so the line does not end in one.
        out += k == 0 ? "" : ", ";
        reading::AppendReaderMessage(out, i18n::Tr(figures[k].Label), charset);
        out += ' ';
        out += model::FigureText(analysis.*figures[k].Figure, separator, missing);
    }
    out += '\n';
}

// A figure that could not be computed becomes an en dash, the sign that the paragraph above the
// item table explains. The empty missing text given to FigureText therefore goes unused: that call
// is reached only with a value.
void AppendHtmlFigure(std::string& out, const std::optional<double>& figure, char separator) {
    if (figure) {
        AppendHtmlText(out, model::FigureText(figure, separator, ""));
    } else {
        out += "&ndash;";
    }
}

// Turns each figure into a row with its label as the row's head. It writes rows alone, so the
// caller opens and closes the table and can put several groups into one body.
void AppendHtmlFigureRows(std::string& out, const model::ItemAnalysis& analysis,
                          std::span<const ScoreFigure> figures, char separator) {
    for (const ScoreFigure& figure : figures) {
        out += "<tr><th scope=\"row\">";
        out += i18n::Tr(figure.Label);
        out += "</th><td class=\"num\">";
        AppendHtmlFigure(out, analysis.*figure.Figure, separator);
        out += "</td></tr>\n";
    }
}

}  // namespace

// The opening message ends with the word "Question" and no line break, so that the column titles
// continue the same line. A translation has to keep that ending.
void AppendTextItemAnalysis(std::string& out, const model::ItemAnalysis& analysis,
                            char decimal_separator, std::string_view missing,
                            const reading::ReaderCharset& charset) {
    reading::AppendReaderMessage(
        out,
        i18n::Fill(i18n::Tr("\n  Item analysis of the {} counted attempts with a mark (a "
                            "question's points: +1 a right answer, -0.5 a wrong one)\n    "
                            "Question"),
                   {i18n::CountText(analysis.Counted)}),
        charset);
    for (const QuestionColumn& column : QuestionColumns) {
        // The title and the figures under it take their width from the same TextWidthOf, which is
        // what keeps them aligned in every language.
        AppendRightMessage(out, i18n::Tr(column.Title), TextWidthOf(column), charset);
    }
    out += '\n';
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const model::QuestionFigures& figures = analysis.Questions[q];
        out += "    ";
        const std::string number = std::to_string(q + 1);
        // Four spaces and 8 columns end the number under the last letter of "Question", which the
        // heading indents by four spaces too.
        AppendRight(out, number, 8, number.size());
        for (const QuestionColumn& column : QuestionColumns) {
            const std::string text =
                model::FigureText(figures.*column.Figure, decimal_separator, missing);
            // Padded by ShownWidth rather than the byte count: a missing mark of three bytes would
            // otherwise get two spaces too few and shift the rest of the row.
            AppendRight(out, text, TextWidthOf(column), ShownWidth(text, missing));
        }
        // The flag comes last and has no heading in the text table, so its length disturbs no
        // column.
        if (figures.Review) {
            out += "  ";
            reading::AppendReaderMessage(out, i18n::Tr(ReviewText), charset);
        }
        out += '\n';
    }
    // The message runs on into the label of the next line: "Raw score" and, further down,
    // "Consistency" are both padded to 18 characters, so that the figures after them start in the
    // same column.
    reading::AppendReaderMessage(
        out,
        i18n::Tr("    Facility: the mean points as a % of the question's right answers, SD their\n"
                 "    standard deviation likewise; discrimination: 100 x the correlation with "
                 "the rest\n    of the quiz; efficiency: that covariance as a % of the most it "
                 "could be.\n  Raw score       "),
        charset);
    AppendTextFigures(out, analysis, ScoreShape, decimal_separator, missing, charset);
    reading::AppendReaderMessage(out, i18n::Tr("  Consistency     "), charset);
    AppendTextFigures(out, analysis, ScoreConsistency, decimal_separator, missing, charset);
}

// The section number keeps the heading's id unique when a page holds several quizzes: section 3
// gets "items-3". The form may be null; the questions are then shown by number.
void AppendHtmlItemAnalysis(std::string& out, const model::ItemAnalysis& analysis,
                            char decimal_separator, std::size_t section,
                            const reading::QuizForm* form) {
    const std::string id = "items-" + std::to_string(section);
    // The whole opening, tags included, is one message, so a translation must keep the markup and
    // both places to fill: first the id, then the number of counted attempts.
    out += i18n::Fill(
        i18n::Tr("<h3 id=\"{}\">Item analysis</h3>\n<p>Facility: the mean points of the question "
                 "(+1 a right answer, &minus;0.5 a wrong one) as a % of its right answers; SD: "
                 "their standard deviation likewise; discrimination: 100 &times; the correlation "
                 "of its points with the rest of the quiz; efficiency: that covariance as a % of "
                 "the most it could be. &ndash; stands for a figure that cannot be "
                 "computed.</p>\n<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
                 "aria-label=\"Item analysis\">\n<table class=\"items\">\n<caption>How each "
                 "question worked over the {} counted attempts with a mark</caption>\n<thead><tr>"
                 "<th scope=\"col\" class=\"num\">Question</th>"),
        {id, i18n::CountText(analysis.Counted)});
    for (const QuestionColumn& column : QuestionColumns) {
        out += "<th scope=\"col\" class=\"num\">";
        out += i18n::Tr(column.Title);
        out += "</th>";
    }
    // This message closes the head and opens the body as well, so a translation must carry those
    // tags along.
    out += i18n::Tr("<th scope=\"col\">Flag</th></tr></thead>\n<tbody>\n");
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const model::QuestionFigures& figures = analysis.Questions[q];
        if (form != nullptr) {
            out += "<tr><th scope=\"row\" class=\"question\">";
            // The heading is not markup from the catalog, so it goes through the text function
            // instead of being appended directly. Questions count from 1 there, the array from 0.
            AppendHtmlUtf8Text(out, reading::QuestionHeading(form, static_cast<int>(q + 1)));
            out += "</th>";
        } else {
            out += "<tr><th scope=\"row\" class=\"num\">" + std::to_string(q + 1) + "</th>";
        }
        for (const QuestionColumn& column : QuestionColumns) {
            out += "<td class=\"num\">";
            AppendHtmlFigure(out, figures.*column.Figure, decimal_separator);
            out += "</td>";
        }
        // A question without the flag still gets an empty cell, so each row has the six cells of
        // the head: the question, four figures and the flag.
        out += figures.Review
                   ? "<td><strong>" + std::string(i18n::Tr(ReviewText)) + "</strong></td>"
                   : std::string("<td></td>");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
        "aria-label=\"Raw score\">\n<table class=\"score\">\n<caption>The raw score (points "
        "before the scale to 20) and the quiz&rsquo;s consistency</caption>\n<tbody>\n");
    // Both groups go into one table body, eight rows in all; the text report gives them a line
    // each.
    AppendHtmlFigureRows(out, analysis, ScoreShape, decimal_separator);
    AppendHtmlFigureRows(out, analysis, ScoreConsistency, decimal_separator);
    out += "</tbody>\n</table>\n</div>\n";
}

// The heads for the cells of ItemRows, which must stay in step with them: quiz, question, counted
// attempts, the four figures of QuestionColumns, flag. The context "column" lets a head be
// translated differently from the same word elsewhere.
std::vector<std::string> ItemsColumnHeads() {
    const std::initializer_list<std::string_view> fixed = {
        i18n::TrIn("column", "quiz"),       i18n::TrIn("column", "question"),
        i18n::TrIn("column", "counted"),    i18n::TrIn("column", "facility"),
        i18n::TrIn("column", "sd"),         i18n::TrIn("column", "discrimination"),
        i18n::TrIn("column", "efficiency"), i18n::TrIn("column", "flag")};
    // A string_view does not turn into a string implicitly; the iterator pair makes the vector
    // construct each string explicitly, and the result owns its text.
    return {fixed.begin(), fixed.end()};
}

// Gives one row for each question of each quiz, in the order of the book. The analysis is made
// once per quiz, and its number of counted attempts is repeated in each of that quiz's rows, so
// that a row can be read alone.
std::vector<std::vector<std::string>> ItemRows(const model::StudentBook& book) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [name, quiz] : book.Quizzes) {
        const model::ItemAnalysis analysis = model::AnalyseItems(quiz.Items);
        for (std::size_t q = 0; q < QuestionCount; ++q) {
            const model::QuestionFigures& figures = analysis.Questions[q];
            std::vector<std::string> cells{reading::LogTextToUtf8(quiz.Name), std::to_string(q + 1),
                                           std::to_string(analysis.Counted)};
            std::transform(QuestionColumns.begin(), QuestionColumns.end(),
                           std::back_inserter(cells), [&figures](const QuestionColumn& column) {
                               // Data for other programs: the decimal point is fixed whatever the
                               // reader's language, and a missing figure is an empty cell rather
                               // than a mark.
                               return model::FigureText(figures.*column.Figure, '.', "");
                           });
            // An empty cell stands for no flag, which keeps every row at eight cells.
            cells.emplace_back(figures.Review ? "review" : "");
            rows.push_back(std::move(cells));
        }
    }
    return rows;
}

// A book without quizzes gives the head alone.
void AppendItemsCsv(std::string& out, const model::StudentBook& book) {
    out += CsvHeadOf(ItemsColumnHeads());
    for (const std::vector<std::string>& row : ItemRows(book)) {
        AppendCsvCells(out, row);
    }
}

}  // namespace report::formats

namespace report::formats {

namespace {

// The options worth a row: those the form lists or anyone chose, and the
// right ones.
bool ShowsOption(const model::OptionFigures& figures, const reading::QuizForm* form, std::size_t q,
                 std::size_t column) {
    // The null test must come before the form is read. Without a form, an option that nobody chose
    // appears only if it is a right one.
    return figures.Chose != 0 || figures.Right ||
           (form != nullptr && form->Questions[q].Offered[column]);
}

// Calls row(question, column, figures) for each option worth a row, in
// question and digit order.
template <typename Row>
void ForEachShownOption(const model::OptionAnalysis& analysis, const reading::QuizForm* form,
                        const Row& row) {
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            if (ShowsOption(analysis[q][column], form, q, column)) {
                // The question is passed counting from 1, as it is printed and as the form's
                // functions take it, but the column still counts from 0.
                row(static_cast<int>(q + 1), column, analysis[q][column]);
            }
        }
    }
}

// Column 0 is the digit 1, so column 2 gives "3"; from OtherDigitColumn on, the answers share one
// name. A single character is made, so this holds only while OtherDigitColumn is at most 9.
std::string DigitName(std::size_t column) {
    return column < OtherDigitColumn ? std::string(1, static_cast<char>('1' + column))
                                     : std::string(i18n::Tr("other"));
}

}  // namespace

// Works with or without a form: the options then differ as ShowsOption decides, and the option's
// name at the end of the row is left out when there is none.
void AppendTextOptions(std::string& out, const model::OptionAnalysis& analysis,
                       const reading::QuizForm* form, char decimal_separator,
                       std::string_view missing, const reading::ReaderCharset& charset) {
    // TRANSLATORS: the last line heads the columns: keep each word at the
    // column it heads.
    reading::AppendReaderMessage(
        out,
        i18n::Tr("\n  Options: how many chose each answer, and the mean rest-of-quiz points of "
                 "those\n  who chose it and of the others (* marks a right answer)\n"
                 "    Question  Answer  Chose    Chose  Others  Correlation\n"),
        charset);
    ForEachShownOption(
        analysis, form, [&](int question, std::size_t column, const model::OptionFigures& figures) {
            out += "    ";
            const std::string number = std::to_string(question);
            AppendRight(out, number, 8, number.size());
            // A wrong answer gets a space where a right one gets its star, so "3*" and "3 " are
            // equally wide and the digits stay in one column.
            const std::string digit = DigitName(column) + (figures.Right ? "*" : " ");
            // Padded as a message, not by bytes, because the name can be the translated word for
            // "other".
            AppendRightMessage(out, digit, 8, charset);
            const std::string chose = std::to_string(figures.Chose);
            AppendRight(out, chose, 7, chose.size());
            for (const auto* figure : {&figures.MeanChosen, &figures.MeanOthers}) {
                const std::string text = model::FigureText(*figure, decimal_separator, missing);
                AppendRight(out, text, 8, ShownWidth(text, missing));
            }
            const std::string correlation =
                model::FigureText(figures.Correlation, decimal_separator, missing);
            AppendRight(out, correlation, 13, ShownWidth(correlation, missing));
            if (form != nullptr) {
                out += "  ";
                // OptionName gives UTF-8 while AppendReaderText starts from the log's character
                // set, hence the step through Utf8ToLogText.
                reading::AppendReaderText(
                    out, reading::Utf8ToLogText(reading::OptionName(form, question, column)),
                    charset);
            }
            if (figures.Ambiguous) {
                out += "  ";
                reading::AppendReaderMessage(out, i18n::Tr(AmbiguousText), charset);
            }
            out += '\n';
        });
    // The note is filled with the same constant that marks the rows, so its quotation matches the
    // flag in any language.
    reading::AppendReaderMessage(
        out,
        i18n::Fill(i18n::Tr("    Correlation: 100 x the point-biserial correlation of choosing "
                            "the answer with\n    the rest of the quiz; \"{}\": a wrong answer "
                            "the stronger students choose more, or a right one they avoid.\n"),
                   {i18n::Tr(AmbiguousText)}),
        charset);
}

// Shows the same options as AppendTextOptions, through the same ForEachShownOption. A right answer
// is marked by the cell's class instead of a star.
void AppendHtmlOptions(std::string& out, const model::OptionAnalysis& analysis,
                       const reading::QuizForm* form, char decimal_separator) {
    out += i18n::Fill(
        i18n::Tr("<h3>Options</h3>\n<p>How many chose each answer, and the mean points on the "
                 "rest of the quiz of those who chose it and of the others; correlation: 100 "
                 "&times; the point-biserial correlation of choosing it with the rest of the "
                 "quiz. &ldquo;{}&rdquo;: a wrong answer that the stronger students choose more "
                 "than the weaker ones, or a right answer that they avoid.</p>\n"),
        {i18n::Tr(AmbiguousText)});
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" "
        "role=\"region\" aria-label=\"Options\">\n<table class=\"options\">\n<caption>Who "
        "chose each answer, and how they did on the rest of the quiz</caption>\n<thead><tr>"
        "<th scope=\"col\" class=\"num\">Question</th><th scope=\"col\">Answer</th>"
        "<th scope=\"col\" class=\"num\">Chose</th><th scope=\"col\" class=\"num\">Rest of "
        "quiz, chose it</th><th scope=\"col\" class=\"num\">Rest of quiz, others</th>"
        "<th scope=\"col\" class=\"num\">Correlation</th><th scope=\"col\">Flag</th></tr>"
        "</thead>\n<tbody>\n");
    ForEachShownOption(
        analysis, form, [&](int question, std::size_t column, const model::OptionFigures& figures) {
            out += "<tr><td class=\"num\">" + std::to_string(question) + "</td>";
            out += figures.Right ? "<td class=\"right\">" : "<td>";
            // With a form the option's name takes the place of the digit, whereas the text table
            // prints the name after it.
            AppendHtmlUtf8Text(out, form != nullptr ? reading::OptionName(form, question, column)
                                                    : DigitName(column));
            out += "</td><td class=\"num\">" + std::to_string(figures.Chose) + "</td>";
            for (const auto* figure :
                 {&figures.MeanChosen, &figures.MeanOthers, &figures.Correlation}) {
                out += "<td class=\"num\">";
                AppendHtmlFigure(out, *figure, decimal_separator);
                out += "</td>";
            }
            // The empty cell completes the seven that the head announces.
            out += figures.Ambiguous
                       ? "<td><strong>" + std::string(i18n::Tr(AmbiguousText)) + "</strong></td>"
                       : std::string("<td></td>");
            out += "</tr>\n";
        });
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace report::formats

namespace report::formats {

namespace {

// Takes the place of the effective weight, which is built on the square root of the covariance and
// so has no value when that is negative.
constexpr std::string_view NegativeCovarianceText = i18n::Later("negative covariance");

}  // namespace

// Takes the tally rather than a finished analysis and has WeightsOf work out the shares itself, as
// AppendHtmlWeights does.
void AppendTextWeights(std::string& out, const model::ItemTally& tally, char decimal_separator,
                       std::string_view missing, const reading::ReaderCharset& charset) {
    // TRANSLATORS: the last line heads the columns: keep each word at the
    // column it heads.
    reading::AppendReaderMessage(
        out,
        i18n::Tr("\n  Weights: each question's share of the raw score, intended (of the right "
                 "answers)\n  and effective (of the score's spread), in %\n"
                 "    Question  Intended  Effective\n"),
        charset);
    // Computed once before the loop: a question's effective share depends on the sum over the
    // other questions, so it cannot be found row by row.
    const auto weights = model::WeightsOf(tally);
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        out += "    ";
        const std::string number = std::to_string(q + 1);
        AppendRight(out, number, 8, number.size());
        const std::string intended =
            model::FigureText(weights[q].Intended, decimal_separator, missing);
        AppendRight(out, intended, 10, intended.size());
        // The words are written two spaces after the intended weight instead of being fitted into
        // the 11 columns; nothing follows them on the line, so no column moves.
        if (weights[q].NegativeCovariance) {
            out += "  ";
            reading::AppendReaderMessage(out, i18n::Tr(NegativeCovarianceText), charset);
        } else {
            const std::string effective =
                model::FigureText(weights[q].Effective, decimal_separator, missing);
            AppendRight(out, effective, 11, ShownWidth(effective, missing));
        }
        out += '\n';
    }
}

void AppendHtmlWeights(std::string& out, const model::ItemTally& tally, char decimal_separator,
                       const reading::QuizForm* form) {
    out += i18n::Tr(
        "<h3>Weights</h3>\n<p>Each question&rsquo;s share of the raw score, in %: intended, "
        "its share of the quiz&rsquo;s right answers; effective, its share of the score&rsquo;s "
        "spread (100 &times; &radic;cov(x, T) over the sum of &radic;cov(x<sub>j</sub>, T) of "
        "the questions whose covariance is not negative).</p>\n<div class=\"scroll\" "
        "tabindex=\"0\" role=\"region\" aria-label=\"Weights\">\n<table class=\"weights\">\n"
        "<caption>Intended and effective weight of each question</caption>\n<thead><tr>"
        "<th scope=\"col\">Question</th><th scope=\"col\" class=\"num\">Intended</th>"
        "<th scope=\"col\" class=\"num\">Effective</th></tr></thead>\n<tbody>\n");
    const auto weights = model::WeightsOf(tally);
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        out += "<tr><th scope=\"row\">";
        AppendHtmlUtf8Text(out, reading::QuestionHeading(form, static_cast<int>(q + 1)));
        out += "</th><td class=\"num\">";
        AppendHtmlFigure(out, weights[q].Intended, decimal_separator);
        out += "</td><td class=\"num\">";
        // Either branch fills the same cell: the words for a negative covariance, otherwise the
        // figure or its dash. The dash thus stays distinct from a negative covariance.
        if (weights[q].NegativeCovariance) {
            out += i18n::Tr(NegativeCovarianceText);
        } else {
            AppendHtmlFigure(out, weights[q].Effective, decimal_separator);
        }
        out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace report::formats

namespace report::formats {

namespace {

// The chart's frame: a pair of bars per question on a scale from -50 (a
// facility or efficiency can fall below zero) to 100, 1.2 px a unit.
constexpr int PairPitch = 40;
// A pair takes 4 px before it, two bars of 15 and a gap of 2, which is 36 of the pitch of 40; the
// last 4 px part it from the next question.
constexpr int PairBar = 15;
// Room for the figures of the scale, which end 4 px to the left of the plot.
constexpr int PlotLeft = 34;
constexpr int PlotTop = 12;
constexpr double ScaleTop = 100;
constexpr double ScaleBottom = -50;
constexpr double PixelsPerUnit = 1.2;
// Room under the plot for two lines of text: the question numbers 14 px below it and the axis
// title 26 px below.
constexpr int LabelRoom = 30;

// SVG counts y downwards, so the distance is taken from the top of the scale: 100 gives 12, 75
// gives 42, 0 gives 132 and -50 gives 192. A value outside the scale is held at its edge, so a bar
// cannot leave the plot.
int ChartY(double value) {
    const double clamped = std::clamp(value, ScaleBottom, ScaleTop);
    return PlotTop + static_cast<int>(std::lround((ScaleTop - clamped) * PixelsPerUnit));
}

// The kind is translated here for the bar's title, while the class stays the same in every
// language, since styles and the legend's keys refer to it.
void AppendChartBar(std::string& out, int x, const std::optional<double>& figure,
                    std::string_view kind, std::string_view css_class, std::size_t q,
                    char decimal_separator) {
    // A missing figure leaves its place in the pair empty; the other bar does not move, as each x
    // is fixed by the caller.
    if (!figure) {
        return;
    }
    // A rectangle needs its upper edge and a height that is not negative, so the two ends are
    // sorted: 75 runs from 42 to 132, and -20 hangs below the zero line from 132 to 156.
    const int zero = ChartY(0);
    const int top = std::min(zero, ChartY(*figure));
    const int bottom = std::max(zero, ChartY(*figure));
    // At least 1 px high, so a figure of zero still shows and can be told from a missing one. The
    // title carries the figure itself, even where the bar was cut at the edge of the scale.
    out += "<rect class=\"" + std::string(css_class) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(top) + "\" width=\"" + std::to_string(PairBar) + "\" height=\"" +
           std::to_string(std::max(1, bottom - top)) + "\"><title>" +
           i18n::Fill(i18n::Tr("Question {}: {} {}"),
                      {std::to_string(q + 1), i18n::Tr(kind),
                       model::FigureText(figure, decimal_separator, "")}) +
           "</title></rect>\n";
}

}  // namespace

void AppendHtmlItemChart(std::string& out, const model::ItemAnalysis& analysis,
                         char decimal_separator, std::size_t section) {
    // The svg names its title by this id, so it has to differ between the charts of one page; the
    // section number sees to that.
    const std::string title_id = "item-chart-title-" + std::to_string(section);
    // The 10 px at the end are a margin on the right, which the lines of the scale leave free. Ten
    // questions would make 34 + 400 + 10 = 444 px.
    const int width = PlotLeft + PairPitch * QuestionCount + 10;
    // The lowest mark lies at 192, so the height is 222 px.
    const int height = ChartY(ScaleBottom) + LabelRoom;
    out += "<figure class=\"item-chart\">\n<svg role=\"img\" aria-labelledby=\"" + title_id +
           "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" viewBox=\"0 0 " + std::to_string(width) + ' ' + std::to_string(height) + "\">\n";
    // The chart says what the item analysis table says, which is its text
    // equivalent: the title names it.
    out += "<title id=\"" + title_id + "\">";
    out += i18n::Tr(
        "Facility and discriminative efficiency of each question, in %; the figures are those "
        "of the item analysis table");
    out += "</title>\n";
    // The lines fall at 12, 72, 132 and 192. Zero is drawn darker because the bars grow up or down
    // from it.
    for (const double mark : {100.0, 50.0, 0.0, -50.0}) {
        const int y = ChartY(mark);
        out += "<line x1=\"" + std::to_string(PlotLeft) + "\" y1=\"" + std::to_string(y) +
               "\" x2=\"" + std::to_string(width - 10) + "\" y2=\"" + std::to_string(y) +
               "\" stroke=\"";
        out += mark == 0 ? "#888" : "#ddd";
        // A text's y is its baseline, so 3 px are added to bring the small figure level with its
        // line.
        out += "\"/>\n<text x=\"" + std::to_string(PlotLeft - 4) + "\" y=\"" +
               std::to_string(y + 3) + "\" text-anchor=\"end\">" +
               model::FigureText(mark, decimal_separator, "") + "</text>\n";
    }
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        // The first question's bars start at 38 and 55, the next question's at 78 and 95.
        const int x = PlotLeft + PairPitch * static_cast<int>(q) + 4;
        const model::QuestionFigures& figures = analysis.Questions[q];
        AppendChartBar(out, x, figures.Facility, i18n::Later("facility"), "facility", q,
                       decimal_separator);
        AppendChartBar(out, x + PairBar + 2, figures.Efficiency, i18n::Later("efficiency"),
                       "efficiency", q, decimal_separator);
        // Centred close to the gap between the two bars, and placed under the lowest mark so that
        // bars below zero do not cover it.
        out += "<text x=\"" + std::to_string(x + PairBar) + "\" y=\"" +
               std::to_string(ChartY(ScaleBottom) + 14) + "\" text-anchor=\"middle\">" +
               std::to_string(q + 1) + "</text>\n";
    }
    out += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height - 4) +
           "\" text-anchor=\"middle\">";
    out += i18n::TrIn("chart axis", "question");
    // The message begins by closing the text and svg elements opened above, so a translation must
    // keep these tags or the rest of the page would land inside the drawing.
    out += i18n::Tr(
        "</text>\n</svg>\n<figcaption><span class=\"key facility\"></span> facility <span "
        "class=\"key efficiency\"></span> discriminative efficiency</figcaption>\n</figure>\n");
}

}  // namespace report::formats
