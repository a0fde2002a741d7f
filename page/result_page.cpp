#include "page/result_page.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "grading/grading.hpp"
#include "platform/platform.hpp"

namespace {

constexpr std::string_view TemplateMissingLine = "Vous avez perdu";
constexpr std::string_view NamesJoint = " & ";
constexpr std::string_view FirstAnswerOpen = " [";
constexpr std::string_view FurtherAnswerOpen = " , [";
constexpr std::string_view AnswerClose = "]";
constexpr std::string_view NoAnswer = " pas de r\xe9ponse.";

constexpr std::size_t FirstNameIndex = 2;
constexpr std::size_t SecondNameIndex = 3;
constexpr std::size_t FurtherFieldIndex = 4;

// The answers given to one question, from the entries at FieldIndex on that
// carry its number; FieldIndex ends on the first entry that does not.
std::string ListAnswers(const FieldTable& table, int question, std::size_t& FieldIndex) {
    std::string AnswerText;
    while (QuestionNumberAt(table, FieldIndex) == question) {
        AnswerText += AnswerText.empty() ? FirstAnswerOpen : FurtherAnswerOpen;
        AnswerText += HtmlEscape(AnswerDigitOf(table[FieldIndex].Value));
        AnswerText += AnswerClose;
        ++FieldIndex;
    }
    return AnswerText.empty() ? std::string(NoAnswer) : AnswerText;
}

// Question 13 is whatever entry follows the listing, whatever its number;
// an entry with no answer digit there means the question was skipped.
std::string LastAnswer(const FieldTable& table, std::size_t FieldIndex) {
    if (FieldIndex >= table.size() || table[FieldIndex].Value.size() < 4) {
        return std::string(NoAnswer);
    }
    std::string AnswerText(FirstAnswerOpen);
    AnswerText += HtmlEscape(AnswerDigitOf(table[FieldIndex].Value));
    AnswerText += AnswerClose;
    return AnswerText;
}

}  // namespace

std::optional<NumericReference> NumericReferenceAt(std::string_view text) {
    if (text.size() < 4 || text[0] != '&' || text[1] != '#') {
        return std::nullopt;
    }
    const bool hex = text[2] == 'x' || text[2] == 'X';
    std::size_t at = hex ? 3 : 2;
    const std::size_t first_digit = at;
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * (hex ? 16U : 10U) + digit;
        // Past the last scalar value: no need to read on (and no overflow).
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    if (at == first_digit || at == text.size() || text[at] != ';') {
        return std::nullopt;
    }
    const bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (control || surrogate) {
        return std::nullopt;
    }
    return NumericReference{static_cast<char32_t>(value), at + 1};
}

std::string HtmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        switch (c) {
            case '&':
                if (const auto reference = NumericReferenceAt(text.substr(k))) {
                    escaped += text.substr(k, reference->Length);
                    k += reference->Length - 1;
                } else {
                    escaped += "&amp;";
                }
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void ComposeResultPage(PageTemplate& page_template, const FieldTable& table, char DecimalSeparator,
                       std::string& page) {
    // Room for the whole page at once: the template, a few bytes more per
    // line and the texts put in. Grown by doubling, a large page is copied
    // again at each step and, past malloc's mmap threshold, faulted in anew.
    page.reserve(page.size() + PageRoomFor(page_template.Bytes.size()) + 512);
    if (!page_template.IsOpen) {
        WriteOutputLine(page, TemplateMissingLine);
    } else {
        std::string names = HtmlEscape(table[FirstNameIndex].Value);
        if (!table[SecondNameIndex].Value.empty()) {
            names += NamesJoint;
            names += HtmlEscape(table[SecondNameIndex].Value);
        }
        CopyToMarker(page_template, names, page);
    }
    CopyToMarker(page_template, HtmlEscape(table[FurtherFieldIndex].Value), page);
    CopyToMarker(page_template, GradeAnswers(table, DecimalSeparator), page);

    std::size_t FieldIndex = FirstAnswerIndex;
    for (int question = 1; question < QuestionCount && !TemplateAtEnd(page_template); ++question) {
        CopyToMarker(page_template, ListAnswers(table, question, FieldIndex), page);
    }
    CopyToMarker(page_template, LastAnswer(table, FieldIndex), page);

    CopyRest(page_template, page);
}

void ComposeResultPage(const FieldTable& table, char DecimalSeparator, std::string& page) {
    platform::FileContent content = platform::ReadWholeFile(PageTemplateName);
    PageTemplate page_template{content.Opened, content.ReadFailed, std::move(content.Bytes), 0};
    ComposeResultPage(page_template, table, DecimalSeparator, page);
}
