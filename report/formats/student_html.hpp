// The students view as HTML: the list (one row per student and quiz, its
// column headers links that sort it) and a student's own view (every
// attempt, which one each rule counts, and the answers question by question).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/formats/html_report.hpp"
#include "report/formats/student_table.hpp"

namespace report::formats {

// The addresses the view links to, as HTML attribute text: each is a query
// without its "?", its parts joined by "&amp;".
struct StudentLinks {
    std::string Filter;  // the quiz, class and rule: "&amp;quiz=geo&amp;attempts=last"
    std::string Narrow;  // the mark and name filters: "&amp;below=10"
    // False for a page saved as a file (quiz-report --html), which has no
    // server to answer a link: the heads and names are then plain text.
    bool Linked = true;
};

// The list of rows under the choice, the page of them asked for.
void AppendHtmlStudents(std::string& out, const std::vector<const StudentEntry*>& rows,
                        const model::StudentBook& book, const StudentsChoice& choice,
                        const StudentLinks& links, const RowPage& page);

// The student's own view; student is null when the key matches nobody.
// attempts are the student's every one, in order (StudentTable::Own).
void AppendHtmlStudent(std::string& out, const StudentEntry* student,
                       std::span<const OwnAttempt> attempts, const model::StudentBook& book,
                       const StudentLinks& links);

}  // namespace report::formats
