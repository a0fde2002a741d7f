/*
 * Files each assessed attempt under its quiz, class and student, and adds the attempts that count
 * to the totals of the quiz and the class. RecordAttempt takes the attempts one by one, in the
 * order they were made. Under AttemptRule::All it counts each at once; under the other rules it
 * only keeps a candidate in the student's Chosen. CountChosenAttempts must then run once, after
 * the last attempt: earlier it would miss later ones, and a second run would add the same marks
 * again.
 */
#include "report/students.hpp"

#include <algorithm>
#include <utility>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\xA0';
}

char FoldedByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // In Windows-1252 the accented capitals stand 0x20 below their small letters, as in ASCII: É
    // 0xC9 becomes é 0xE9. 0xD7 is the multiplication sign, which would turn into the division
    // sign 0xF7.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
        return static_cast<char>(byte + 0x20);
    }
    switch (byte) {
        case 0x8A:  // Š
        case 0x8C:  // Œ
        case 0x8E:  // Ž
            return static_cast<char>(byte + 0x10);
        case 0x9F:  // Ÿ
            return '\xFF';
        default:
            return c;
    }
}

AttemptFigures FiguresOf(std::size_t number, const Assessment& assessment) {
    return AttemptFigures{number, assessment.Graded,
                          assessment.Graded ? assessment.Result.MarkValue : 0,
                          assessment.DigitsGiven, assessment.HalfPoints};
}

// Needs student.Quiz and student.Class, which RecordAttempt sets when it adds the student. An
// attempt without a mark reaches the totals but not the item tally, where its zeros would pass for
// real scores.
void Count(StudentRecord& student, const AttemptFigures& attempt) {
    CountAttempt(student.Quiz->Totals, attempt.Graded, attempt.Mark, attempt.DigitsGiven);
    CountAttempt(student.Class->Totals, attempt.Graded, attempt.Mark, attempt.DigitsGiven);
    if (attempt.Graded) {
        TallyAttempt(student.Quiz->Items, attempt.HalfPoints);
    }
}

// Under Last even an attempt without a mark replaces a marked one. Under Best, marks of none, 12,
// 15, 15 leave the third attempt chosen.
bool Replaces(AttemptRule rule, const AttemptFigures& chosen, const AttemptFigures& next) {
    if (rule == AttemptRule::Last) {
        return true;
    }
    // Best: a mark beats no mark, a higher mark a lower one; a tie keeps the
    // attempt that got it first.
    return next.Graded && (!chosen.Graded || next.Mark > chosen.Mark);
}

}  // namespace

// Only the ends are trimmed, so blanks inside a name still tell two names apart. A text of blanks
// alone gives an empty name.
std::string FoldedName(std::string_view text) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && IsBlank(text[first])) {
        ++first;
    }
    while (end > first && IsBlank(text[end - 1])) {
        --end;
    }
    std::string folded(text.substr(first, end - first));
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldedByte);
    return folded;
}

const StudentRecord& RecordAttempt(StudentBook& book, std::string_view quiz,
                                   std::string_view last_name, std::string_view first_name,
                                   std::string_view class_name, const Assessment& assessment) {
    QuizSection& section = book.Quizzes[std::string(quiz)];
    if (section.Attempts == 0) {
        section.Name = quiz;
    }
    ++section.Attempts;
    if (assessment.Graded) {
        ++section.GradedAttempts;
    }

    const std::string class_key = FoldedName(class_name);
    // Each part goes with its length, so that no two students share a key
    // however their names split between the fields.
    std::string& key = book.KeyScratch;
    // The quiz name goes in unfolded, so one student has a separate record in each quiz. Dupont,
    // Anne, 3B in quiz Q gives Q, then 6:dupont, 4:anne and 2:3b, each after a zero byte.
    key.assign(quiz);
    for (const std::string& part : {FoldedName(last_name), FoldedName(first_name), class_key}) {
        key += '\0';
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    auto found = book.Students.find(key);
    const bool added = found == book.Students.end();
    if (added) {
        found = book.Students.try_emplace(key).first;
    }
    StudentRecord& student = found->second;
    if (added) {
        // The Id is the student's index in ById, so it is read before the push. ById, Quiz and
        // Class hold plain addresses: the containers they point into must not move their elements
        // as they grow.
        student.Id = book.ById.size();
        book.ById.push_back(&student);
        student.Quiz = &section;
        auto [class_found, class_added] = section.Classes.try_emplace(class_key);
        student.Class = &class_found->second;
        // The class shows its name as first written; a later "3b" joins "3B" through the folded
        // key.
        if (class_added) {
            student.Class->Name = class_name;
        }
        ++section.Students;
        ++student.Class->Students;
    }
    ++student.Attempts;

    const AttemptFigures attempt = FiguresOf(student.Attempts, assessment);
    if (book.Rule == AttemptRule::All) {
        Count(student, attempt);
    } else if (!student.Chosen || Replaces(book.Rule, *student.Chosen, attempt)) {
        student.Chosen = attempt;
    }
    return student;
}

void CountChosenAttempts(StudentBook& book) {
    for (auto& [key, student] : book.Students) {
        if (student.Chosen) {
            Count(student, *student.Chosen);
        }
    }
}

// Under Best and Last the answer can change until the last attempt is recorded. An unknown student
// id gives false.
bool IsCountedAttempt(const StudentBook& book, std::size_t student_id, std::size_t number) {
    if (book.Rule == AttemptRule::All) {
        return true;
    }
    const StudentRecord* student = student_id < book.ById.size() ? book.ById[student_id] : nullptr;
    return student != nullptr && student->Chosen && student->Chosen->Number == number;
}

std::string_view AttemptRuleText(AttemptRule rule) {
    switch (rule) {
        case AttemptRule::All:
            return "every attempt of each student";
        case AttemptRule::Best:
            return "the best attempt of each student";
        case AttemptRule::Last:
            break;
    }
    return "the last attempt of each student";
}

std::string_view QuizTitle(const QuizSection& quiz) {
    return quiz.Name.empty() ? std::string_view("(no name)") : std::string_view(quiz.Name);
}

// Somebody who took two quizzes counts as two students here, since each quiz counts its own.
BookCounts CountsOf(const StudentBook& book) {
    BookCounts counts;
    for (const auto& [name, quiz] : book.Quizzes) {
        counts.Students += quiz.Students;
        counts.Attempts += quiz.Attempts;
    }
    return counts;
}
