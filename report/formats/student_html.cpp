/*
 * Renders students as HTML appended to a caller's string, in two views. AppendHtmlStudents takes
 * rows already filtered and sorted, writes those of one page and links each name to the student's
 * own view; AppendHtmlStudent writes that view, with a table of attempts and a table of answers.
 * Both share AppendMark and AppendOutcome, so a mark or a sign reads the same in either. Text from
 * the log goes through AppendHtmlText, while translations, signs and the parts of StudentLinks are
 * appended as they are and must already be HTML.
 */
#include "report/formats/student_html.hpp"

#include <array>

#include "html/html_text.hpp"
#include "i18n/catalog.hpp"
#include "report/model/submission.hpp"

namespace report::formats {

namespace {

// Each outcome by a sign and its word, so that it never rests on colour.
struct OutcomeLook {
    std::string_view Class;
    // A character reference, which AppendOutcome appends unescaped; passed through AppendHtmlText
    // it could show as its source text.
    std::string_view Sign;
    std::string_view Word;
};
OutcomeLook LookOf(QuestionOutcome outcome) {
    switch (outcome) {
        case QuestionOutcome::Right:
            return {"q-right", "&#x2713;", i18n::Tr("right")};
        case QuestionOutcome::Partly:
            return {"q-partly", "&#x25D0;", i18n::Tr("partly right")};
        case QuestionOutcome::Wrong:
            return {"q-wrong", "&#x2717;", i18n::Tr("wrong")};
        case QuestionOutcome::NotAnswered:
            // Leaves the switch for the return below it, which thus also serves a value outside
            // the enumeration.
            break;
    }
    return {"q-none", "&ndash;", i18n::Tr("not answered")};
}

// Expects a question from 1 to QuestionCount, as it indexes the attempt's arrays with question -
// 1; a 0 would wrap round to a huge index. Both callers ask for a graded attempt first, since the
// half points of one without a mark may be mere zeros and would turn a given answer into "wrong".
void AppendOutcome(std::string& out, int question, const StudentAttemptEntry& attempt) {
    const auto q = static_cast<std::size_t>(question - 1);
    const OutcomeLook look =
        LookOf(OutcomeOf(question, attempt.DigitsGiven[q], attempt.HalfPoints[q]));
    out += "<span class=\"";
    out += look.Class;
    out += "\">";
    out += look.Sign;
    // The sign names neither the question nor the outcome in words, so the inner span adds both,
    // for example "question 3 right".
    out += "<span class=\"hidden\"> ";
    out += i18n::Fill(i18n::Tr("question {}"), {std::to_string(question)});
    out += ' ';
    out += look.Word;
    out += "</span></span>";
}

void AppendMark(std::string& out, const StudentAttemptEntry& attempt) {
    // MarkText alone can't tell the cases apart: FillAttempt may have put the reason for a missing
    // mark there.
    if (attempt.Graded) {
        AppendHtmlText(out, attempt.MarkText);
    } else {
        out += i18n::Tr("no mark");
    }
}

// Explains the four signs that LookOf hands out; a sign changed there has to change here too, and
// in the translations of this text.
std::string_view Legend() {
    return i18n::Tr(
        "<p class=\"legend\">Each question of the counted attempt: &#x2713; right, "
        "&#x25D0; partly right, &#x2717; wrong, &ndash; not answered.</p>\n");
}

// Writes one column head, with a link that sorts by it when the page is linked. With the list
// sorted by mark, ascending, the Mark head gets an up arrow and a link with order=desc, while the
// Name head gets no arrow and a link with order=asc. The label is appended unescaped.
void AppendSortHeader(std::string& out, std::string_view label, StudentSort sort,
                      const StudentsChoice& choice, const StudentLinks& links,
                      std::string_view cell_class = {}) {
    const bool sorted = choice.Sort == sort;
    // The sorted column's link turns its order round; another column's
    // sorts by it in its first order.
    const bool descending = sorted && !choice.Descending;
    out += "<th scope=\"col\"";
    if (!cell_class.empty()) {
        out += " class=\"" + std::string(cell_class) + "\"";
    }
    if (sorted) {
        // This and the arrow tell the order the rows are in now, choice.Descending; the local
        // descending is the order the link would bring.
        out += choice.Descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
    }
    out += '>';
    if (links.Linked) {
        out += "<a href=\"?sort=";
        out += StudentSortName(sort);
        out += descending ? "&amp;order=desc" : "&amp;order=asc";
        // Both filter parts go along, so that sorting anew keeps the same selection of students.
        // No page number is added here.
        out += links.Filter + links.Narrow + "\">";
    }
    out += label;
    if (sorted) {
        out += choice.Descending ? " &#x25BC;" : " &#x25B2;";
    }
    // The link is closed under the same condition that opened it.
    out += links.Linked ? "</a></th>" : "</th>";
}

}  // namespace

// The rows are the whole selection, not just one page: the pagers and the last page's number are
// worked out from its full size. The head and each row have eight cells in the same order, which
// the colspan of the empty row repeats.
void AppendHtmlStudents(std::string& out, const std::vector<const StudentEntry*>& rows,
                        const model::StudentBook& book, const StudentsChoice& choice,
                        const StudentLinks& links, const RowPage& page) {
    out += i18n::Tr("<h2 id=\"students\">Students</h2>\n");
    out += Legend();
    AppendHtmlPager(out, page, rows.size(), i18n::Tr("Pages of the students"));
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Students\">\n"
        "<table class=\"students\">\n<caption>One row per student and quiz, with the "
        "counted attempt</caption>\n<thead><tr>");
    AppendSortHeader(out, i18n::TrIn("column", "Name"), StudentSort::Name, choice, links);
    AppendSortHeader(out, i18n::Tr("Mark"), StudentSort::Mark, choice, links, "num");
    out += i18n::Tr("<th scope=\"col\" class=\"wide\">Questions</th>");
    AppendSortHeader(out, i18n::Tr("Class"), StudentSort::Class, choice, links, "second");
    out += i18n::Tr(
        "<th scope=\"col\" class=\"second\">Quiz</th>"
        "<th scope=\"col\" class=\"num second\">Attempts</th>");
    AppendSortHeader(out, i18n::TrIn("column", "Counted attempt"), StudentSort::Date, choice, links,
                     "second");
    out += i18n::Tr(
        "<th scope=\"col\" class=\"second\">First and last date</th></tr></thead>\n<tbody>\n");
    // Counts the rows written, as a page past the end leaves the table empty even though rows is
    // not.
    std::size_t listed = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!IsOnPage(page, k)) {
            continue;
        }
        ++listed;
        const StudentEntry& student = *rows[k];
        const StudentAttemptEntry& shown = student.Shown;
        out += shown.Graded ? "<tr>" : "<tr class=\"nomark\">";
        out += "<th scope=\"row\">";
        if (links.Linked) {
            // Id must be the student's index in book.Keys. The key is written as two hex digits
            // per byte, so it needs no escaping in the query. Only Filter goes along: the mark and
            // name filters choose among students and have no use in the view of one.
            out += "<a href=\"?student=" + StudentKeyText(book.Keys[student.Id]) + links.Filter +
                   "\">";
        }
        AppendHtmlText(out, student.LastName);
        out += ", ";
        AppendHtmlText(out, student.FirstName);
        out += links.Linked ? "</a></th><td class=\"num mark\">" : "</th><td class=\"num mark\">";
        AppendMark(out, shown);
        out += "</td><td class=\"outcomes wide\">";
        // Without a mark the cell stays empty, as signs drawn from zero points would call given
        // answers wrong.
        if (shown.Graded) {
            for (int question = 1; question <= QuestionCount; ++question) {
                AppendOutcome(out, question, shown);
            }
        }
        out += "</td><td class=\"second\">";
        AppendHtmlText(out, student.ClassName);
        out += "</td><td class=\"second\">";
        AppendHtmlText(out, student.Quiz);
        out += "</td><td class=\"num second\">" + std::to_string(student.Attempts) +
               "</td><td class=\"second when\">" +
               i18n::Fill(i18n::Tr("try {}, "), {std::to_string(shown.Number)});
        AppendHtmlText(out, shown.Date);
        out += "</td><td class=\"second when\">";
        AppendHtmlText(out, FirstDateOf(student));
        // With a single attempt the first and last dates are the same, so it is written once.
        if (student.Attempts > 1) {
            out += " &ndash; ";
            AppendHtmlText(out, LastDateOf(student));
        }
        out += "</td></tr>\n";
    }
    if (listed == 0) {
        out += "<tr><td colspan=\"8\">";
        // Tells an empty selection from a page number that is too high, such as page 9 of 3, where
        // the reader needs to know how far the pages go.
        out += rows.empty() ? std::string(i18n::Tr("No student matches."))
                            : i18n::Fill(i18n::Tr("No row on this page: the last page is {}."),
                                         {std::to_string(PageCount(page, rows.size()))});
        out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
    AppendHtmlPager(out, page, rows.size(), i18n::Tr("Pages of the students, below them"));
}

namespace {

// The question's right answers, joined by spaces: "1 3".
void AppendRightAnswers(std::string& out, int question) {
    // Bit 0 stands for answer 1, bit 1 for answer 2 and so on: a set with bits 0 and 2 gives "1
    // 3".
    const DigitSet right = model::RightDigits(question);
    bool first = true;
    for (std::size_t column = 0; column < DigitColumns; ++column) {
        if (((right >> column) & 1u) != 0) {
            out += first ? "" : " ";
            // Makes a single character, which is a digit only while DigitColumns is at most 9.
            out += static_cast<char>('1' + column);
            first = false;
        }
    }
}

// Every attempt of the student, and the rules that count it.
void AppendStudentAttempts(std::string& out, const StudentEntry& student,
                           std::span<const OwnAttempt> attempts, const model::StudentBook& book) {
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Attempts of the "
        "student\">\n<table class=\"student-attempts\">\n<caption>Every attempt, and which one "
        "each rule counts</caption>\n<thead><tr><th scope=\"col\" class=\"num\">Try</th>"
        "<th scope=\"col\">Date</th><th scope=\"col\" class=\"num\">Mark</th>"
        "<th scope=\"col\">Counted under</th></tr></thead>\n<tbody>\n");
    for (std::size_t k = 0; k < attempts.size(); ++k) {
        const StudentAttemptEntry& attempt = attempts[k].Attempt;
        // Asks the book which attempt it counts, by the attempt's own number; the loop over the
        // rules below works out each rule's choice from the attempts instead.
        const bool counted = model::IsCountedAttempt(book, student.Id, attempt.Number);
        out += counted ? "<tr class=\"counted\">" : "<tr>";
        out += "<th scope=\"row\" class=\"num\">" + std::to_string(attempt.Number) + "</th><td>";
        AppendHtmlText(out, attempt.Date);
        out += "</td><td class=\"num\">";
        AppendMark(out, attempt);
        out += "</td><td>";
        bool any = false;
        for (const model::AttemptRule rule : model::AttemptRules) {
            // CountsUnder goes through all the attempts again and compares its choice with k, so k
            // has to be the position in the full span and not the try number.
            if (CountsUnder(rule, attempts, k)) {
                out += any ? ", " : "";
                out += i18n::TrIn("attempt rule", model::AttemptRuleName(rule));
                any = true;
            }
        }
        if (counted) {
            out += i18n::Tr(" (counted here)");
        }
        out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

// Each question: the right answers, then each attempt's answers.
void AppendStudentAnswers(std::string& out, std::span<const OwnAttempt> attempts) {
    out += i18n::Tr(
        "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Answers of the "
        "student\">\n<table class=\"student-answers\">\n<caption>The answers given, question by "
        "question, against the right ones</caption>\n<thead><tr>"
        "<th scope=\"col\" class=\"num\">Question</th><th scope=\"col\">Right answers</th>");
    // One column per attempt; the body goes through the same span in the same order, which keeps
    // each answer under its try.
    for (const OwnAttempt& own : attempts) {
        out += "<th scope=\"col\">" +
               i18n::Fill(i18n::Tr("Try {}"), {std::to_string(own.Attempt.Number)}) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (int question = 1; question <= QuestionCount; ++question) {
        const auto q = static_cast<std::size_t>(question - 1);
        out += "<tr><th scope=\"row\" class=\"num\">" + std::to_string(question) + "</th><td>";
        AppendRightAnswers(out, question);
        out += "</td>";
        for (const OwnAttempt& own : attempts) {
            out += "<td>";
            // Only the sign depends on a mark: the answers given are listed for an ungraded
            // attempt as well.
            if (own.Attempt.Graded) {
                AppendOutcome(out, question, own.Attempt);
                out += ' ';
            }
            // Leaves the cell empty if an attempt holds fewer answers than there are questions,
            // instead of reading past the end.
            if (q < own.Answers.size()) {
                AppendHtmlText(out, own.Answers[q]);
            }
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace

void AppendHtmlStudent(std::string& out, const StudentEntry* student,
                       std::span<const OwnAttempt> attempts, const model::StudentBook& book,
                       const StudentLinks& links) {
    // The list of every student: the same filter, no student.
    std::string every("?");
    // Filter begins with an escaped ampersand, five characters long, which must not follow the
    // question mark: skipping it turns the filter for quiz=geo into "?quiz=geo". An empty filter
    // has to start at 0, because append throws when the position lies beyond the string's end.
    every.append(links.Filter, links.Filter.empty() ? 0 : 5);
    out += i18n::Fill(i18n::Tr("<h2 id=\"student\">A student's attempts</h2>\n<p><a "
                               "href=\"{}\">Every student</a></p>\n"),
                      {every});
    // The heading and the link back are already written, so a key that matches nobody still leaves
    // a way to the list. The return keeps the code below from dereferencing null.
    if (student == nullptr) {
        out += i18n::Tr(
            "<p>No student matches: the link may be of another filter or another log.</p>\n");
        return;
    }
    out += "<p class=\"who\">";
    AppendHtmlText(out, student->LastName);
    out += ", ";
    AppendHtmlText(out, student->FirstName);
    out += i18n::Tr(" &middot; class ");
    AppendHtmlText(out, student->ClassName);
    out += i18n::Tr(" &middot; quiz ");
    AppendHtmlText(out, student->Quiz);
    out += "</p>\n";
    // Both tables take the same attempts, so a try's row in the first and its column in the second
    // bear the same number.
    AppendStudentAttempts(out, *student, attempts, book);
    AppendStudentAnswers(out, attempts);
}

}  // namespace report::formats
