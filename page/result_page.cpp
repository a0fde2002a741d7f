#include "page/result_page.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

#include "html/html_text.hpp"
#include "platform/platform.hpp"
#include "run/run_error.hpp"

namespace {

constexpr std::string_view TemplateMissingLine = "Vous avez perdu";
constexpr std::string_view NamesJoint = " & ";
constexpr std::string_view FirstAnswerOpen = " [";
constexpr std::string_view FurtherAnswerOpen = " , [";
constexpr std::string_view AnswerClose = "]";
constexpr std::string_view NoAnswer = " pas de r\xe9ponse.";

// The answers the walk gave one question (1 to 12).
std::string ListAnswers(const FieldTable& table, const AnswerWalk& walk, int question) {
    const auto q = static_cast<std::size_t>(question - 1);
    std::string answer_text;
    for (std::size_t k = walk.Begin[q]; k < walk.Begin[q + 1]; ++k) {
        answer_text += answer_text.empty() ? FirstAnswerOpen : FurtherAnswerOpen;
        answer_text += HtmlEscape(AnswerDigitOf(table[k].Value));
        answer_text += AnswerClose;
    }
    return answer_text.empty() ? std::string(NoAnswer) : answer_text;
}

// Question 13 shows the entry where the walk has it begin, whatever its
// number; an entry with no answer digit there means the question was skipped.
std::string LastAnswer(const FieldTable& table, const AnswerWalk& walk) {
    const std::size_t index = walk.Begin[QuestionCount - 1];
    if (index >= table.size() || table[index].Value.size() < 4) {
        return std::string(NoAnswer);
    }
    std::string answer_text(FirstAnswerOpen);
    answer_text += HtmlEscape(AnswerDigitOf(table[index].Value));
    answer_text += AnswerClose;
    return answer_text;
}

}  // namespace

PageTemplate OpenPageTemplate() {
    return PageTemplateFrom(platform::ReadWholeFile(PageTemplateName));
}

PageTemplate PageTemplateFrom(platform::FileContent content) {
    return PageTemplate{content.Opened, content.ReadFailed, std::move(content.Bytes), 0};
}

void ComposeResultPage(PageTemplate& page_template, const FieldTable& table, const AnswerWalk& walk,
                       const std::optional<std::string>& mark, std::string& page) {
    // Room for the whole page at once: the template, a few bytes more per
    // line and the texts put in. Grown by doubling, a large page is copied
    // again at each step and, past malloc's mmap threshold, faulted in anew.
    page.reserve(page.size() + PageRoomFor(page_template.Bytes.size()) + 512);
    if (!page_template.IsOpen) {
        WriteOutputLine(page, TemplateMissingLine);
    } else {
        std::string names = HtmlEscape(table[LastNameIndex].Value);
        if (!table[FirstNameIndex].Value.empty()) {
            names += NamesJoint;
            names += HtmlEscape(table[FirstNameIndex].Value);
        }
        CopyToMarker(page_template, names, page);
    }
    CopyToMarker(page_template, HtmlEscape(table[FurtherFieldIndex].Value), page);
    if (!mark) {
        // Where grading meets the unreadable number: the page never shows a
        // mark it could not give.
        run::RaiseConversionError();
    }
    CopyToMarker(page_template, *mark, page);
    for (int question = 1; question < QuestionCount && !TemplateAtEnd(page_template); ++question) {
        CopyToMarker(page_template, ListAnswers(table, walk, question), page);
    }
    CopyToMarker(page_template, LastAnswer(table, walk), page);

    CopyRest(page_template, page);
}
