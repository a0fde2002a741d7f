// The item analysis as the outputs show it: a table in the text report and
// in each quiz's section of the HTML page, and a CSV file of its own
// (--items) with a row per question of each quiz.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/item_analysis.hpp"
#include "report/model/students.hpp"
#include "report/model/weights.hpp"
#include "report/reading/quiz_form.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

// missing stands for a figure that cannot be computed: an en dash in the
// reader's character set ("-" where it has none).
void AppendTextItemAnalysis(std::string& out, const model::ItemAnalysis& analysis,
                            char decimal_separator, std::string_view missing,
                            const reading::ReaderCharset& charset);

// section tells one quiz's tables from another's.
// form, when there is one, heads each question with its words.
void AppendHtmlItemAnalysis(std::string& out, const model::ItemAnalysis& analysis,
                            char decimal_separator, std::size_t section,
                            const reading::QuizForm* form = nullptr);

// The options' table (distractors.hpp): a row per answer of each question
// that anyone chose, the form lists or is right, with how many chose it,
// the mean rest-of-quiz points of those who did and of the others, the
// correlation, and the flag "ambiguous option?". With a form, each answer
// is named by its label too.
void AppendTextOptions(std::string& out, const model::OptionAnalysis& analysis,
                       const reading::QuizForm* form, char decimal_separator,
                       std::string_view missing, const reading::ReaderCharset& charset);
void AppendHtmlOptions(std::string& out, const model::OptionAnalysis& analysis,
                       const reading::QuizForm* form, char decimal_separator);

// A chart of each question's facility and discriminative efficiency, as
// inline SVG; the item analysis table beside it is its text equivalent.
void AppendHtmlItemChart(std::string& out, const model::ItemAnalysis& analysis,
                         char decimal_separator, std::size_t section);

// The intended and effective weight of each question (weights.hpp); with
// a form, the HTML heads each question with its words.
void AppendTextWeights(std::string& out, const model::ItemTally& tally, char decimal_separator,
                       std::string_view missing, const reading::ReaderCharset& charset);
void AppendHtmlWeights(std::string& out, const model::ItemTally& tally, char decimal_separator,
                       const reading::QuizForm* form);

// The item analysis CSV: the byte-order mark, the header
// quiz,question,counted,facility,sd,discrimination,efficiency,flag and a
// row per question of each quiz, in the order of the quizzes' names;
// numbers with a full stop and one decimal, an empty cell for a figure
// that cannot be computed, "review" in the flag column or nothing.
void AppendItemsCsv(std::string& out, const model::StudentBook& book);
// Its column heads, the one list both the CSV file and the workbook's
// sheet take theirs from, and the cells of every row under them (UTF-8
// text, figures as the CSV file writes them).
std::vector<std::string> ItemsColumnHeads();
std::vector<std::vector<std::string>> ItemRows(const model::StudentBook& book);

}  // namespace report::formats
