#include "report/formats/student_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "form/digit_value.hpp"
#include "form/field_table.hpp"
#include "report/model/submission.hpp"

namespace report::formats {

namespace {

// The base letter of each accented letter of Windows-1252, in lower case;
// 0 for a byte that is none.
char BaseLetter(unsigned char byte) {
    // 0xE0 to 0xFF: à á â ã ä å æ ç è é ê ë ì í î ï ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    constexpr std::string_view Letters("aaaaaaaceeeeiiiidnooooo\0ouuuuy\0y", 32);
    if (byte >= 0xE0) {
        return Letters[byte - 0xE0];
    }
    switch (byte) {
        case 0x9A:  // š
            return 's';
        case 0x9E:  // ž
            return 'z';
        case 0x9C:  // œ
            return 'o';
        default:
            return '\0';
    }
}

// What a row sorts by, made once per row rather than at each comparison.
struct SortKey {
    std::string Name;  // last name, first name, class: case and accents aside
    std::string Class;
    int Mark = -1;  // no mark sorts below every mark: the one who struggled most
    std::size_t Order = 0;
    const StudentEntry* Student = nullptr;
};

SortKey SortKeyOf(const StudentEntry& student) {
    const StudentAttemptEntry& shown = student.Shown;
    SortKey key;
    key.Class = SearchFolded(student.ClassName);
    // The parts joined by a byte below any letter, so that "Li" sorts
    // before "Lin" whatever follows.
    key.Name = SearchFolded(student.LastName) + '\x01' + SearchFolded(student.FirstName) + '\x01' +
               key.Class + '\x01' + student.Quiz;
    key.Mark = shown.Graded ? shown.Mark : -1;
    key.Order = shown.Order;
    key.Student = &student;
    return key;
}

bool SortsBefore(const SortKey& a, const SortKey& b, StudentSort sort) {
    switch (sort) {
        case StudentSort::Class:
            if (a.Class != b.Class) {
                return a.Class < b.Class;
            }
            break;
        case StudentSort::Mark:
            if (a.Mark != b.Mark) {
                return a.Mark < b.Mark;
            }
            break;
        case StudentSort::Date:
            return a.Order < b.Order;
        case StudentSort::Name:
            break;
    }
    return a.Name < b.Name;
}

bool NameMatches(const StudentEntry& student, std::string_view search) {
    if (search.empty()) {
        return true;
    }
    const std::string last = SearchFolded(student.LastName);
    const std::string first = SearchFolded(student.FirstName);
    std::string both = first;
    both += ' ';
    both += last;
    std::string reversed = last;
    reversed += ' ';
    reversed += first;
    const std::array<const std::string*, 4> names{&last, &first, &both, &reversed};
    return std::any_of(names.begin(), names.end(), [search](const std::string* name) {
        return name->find(search) != std::string::npos;
    });
}

// A key is made of at least its three lengths.
constexpr std::size_t ShortestKey = 3 * sizeof(std::uint32_t);

constexpr std::array<std::pair<StudentSort, std::string_view>, 4> SortNames{{
    {StudentSort::Name, "name"},
    {StudentSort::Class, "class"},
    {StudentSort::Mark, "mark"},
    {StudentSort::Date, "date"},
}};

}  // namespace

std::string_view StudentSortName(StudentSort sort) {
    for (const auto& [named, name] : SortNames) {
        if (named == sort) {
            return name;
        }
    }
    return "name";
}

std::optional<StudentSort> StudentSortNamed(std::string_view name) {
    for (const auto& [sort, text] : SortNames) {
        if (text == name) {
            return sort;
        }
    }
    return std::nullopt;
}

QuestionOutcome OutcomeOf(int question, DigitSet given, int half_points) {
    if (given == 0) {
        return QuestionOutcome::NotAnswered;
    }
    if (model::IsFullyRight(question, given)) {
        return QuestionOutcome::Right;
    }
    return half_points > 0 ? QuestionOutcome::Partly : QuestionOutcome::Wrong;
}

void AddStudentAttempt(StudentTable& table, const StudentsChoice& choice, const CsvRow& csv,
                       std::size_t student_id) {
    const VisitRow& row = *csv.Visit;
    if (choice.Key) {
        model::MakeStudentKey(table.KeyScratch, row.Quiz, row.LastName, row.FirstName,
                              row.FurtherField);
        if (table.KeyScratch != *choice.Key) {
            ++table.Seen;
            return;
        }
    }
    if (student_id >= table.Students.size()) {
        table.Students.resize(student_id + 1);
    }
    StudentEntry& student = table.Students[student_id];
    if (student.Attempts == 0) {
        student.Id = student_id;
        student.Quiz = row.Quiz;
        student.LastName = row.LastName;
        student.FirstName = row.FirstName;
        student.ClassName = row.FurtherField;
        student.FirstDate = row.DateText;
    }
    student.Attempts = row.Attempt;
    student.LastDate = row.DateText;
    const std::size_t order = table.Seen++;
    if (!csv.Shown && !choice.Key) {
        return;
    }
    StudentAttemptEntry attempt;
    StudentAttemptEntry& made = choice.Key ? attempt : student.Shown;
    made.Number = row.Attempt;
    made.Order = order;
    made.Date = row.DateText;
    made.Graded = csv.Mark.has_value();
    made.Mark = csv.Mark.value_or(0);
    made.MarkText = row.Graded ? row.Mark : row.NoMarkReason;
    made.DigitsGiven = csv.Assessed->DigitsGiven;
    made.HalfPoints =
        csv.HalfPoints != nullptr ? *csv.HalfPoints : std::array<int, QuestionCount>{};
    if (!choice.Key) {
        return;
    }
    if (csv.Shown) {
        student.Shown = attempt;
    }
    OwnAttempt& own = table.Own.emplace_back();
    own.Attempt = std::move(attempt);
    own.Answers.resize(QuestionCount);
    for (int question = 1; question <= QuestionCount; ++question) {
        model::AppendAnswersGiven(own.Answers[static_cast<std::size_t>(question - 1)], csv.Values,
                                  *csv.Assessed, question);
    }
}

const StudentEntry* OwnStudent(const StudentTable& table) {
    const auto found =
        std::find_if(table.Students.begin(), table.Students.end(),
                     [](const StudentEntry& student) { return student.Attempts != 0; });
    return found == table.Students.end() ? nullptr : &*found;
}

bool CountsUnder(model::AttemptRule rule, std::span<const OwnAttempt> attempts, std::size_t index) {
    if (rule == model::AttemptRule::All) {
        return true;
    }
    std::size_t chosen = 0;
    const auto figures = [](const StudentAttemptEntry& a) {
        return model::AttemptFigures{a.Number, a.Graded, a.Mark, {}, {}};
    };
    for (std::size_t k = 1; k < attempts.size(); ++k) {
        if (model::ReplacesChosen(rule, figures(attempts[chosen].Attempt),
                                  figures(attempts[k].Attempt))) {
            chosen = k;
        }
    }
    return chosen == index;
}

std::vector<const StudentEntry*> StudentRows(const StudentTable& table,
                                             const StudentsChoice& choice) {
    std::vector<SortKey> keys;
    for (const StudentEntry& student : table.Students) {
        if (student.Attempts == 0 || !NameMatches(student, choice.Search)) {
            continue;
        }
        const StudentAttemptEntry& shown = student.Shown;
        // A student without a mark has none to clear the bar with.
        if (choice.BelowTenths && shown.Graded && shown.Mark * 10 >= *choice.BelowTenths) {
            continue;
        }
        keys.push_back(SortKeyOf(student));
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        return choice.Descending ? SortsBefore(b, a, choice.Sort) : SortsBefore(a, b, choice.Sort);
    });
    std::vector<const StudentEntry*> rows(keys.size());
    std::transform(keys.begin(), keys.end(), rows.begin(),
                   [](const SortKey& key) { return key.Student; });
    return rows;
}

std::string SearchFolded(std::string_view text) {
    std::string folded = model::FoldedName(text);
    std::string out;
    out.reserve(folded.size());
    for (const char c : folded) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0xDF) {
            out += "ss";
        } else if (const char base = BaseLetter(byte); base != '\0') {
            out += base;
        } else {
            out += c;
        }
    }
    return out;
}

std::string StudentKeyText(std::string_view key) {
    constexpr std::string_view Hex = "0123456789abcdef";
    std::string text;
    text.reserve(2 * key.size());
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        text += Hex[byte >> 4];
        text += Hex[byte & 0xF];
    }
    return text;
}

std::optional<std::string> StudentKeyOfText(std::string_view text) {
    if (text.size() % 2 != 0 || text.size() < 2 * ShortestKey) {
        return std::nullopt;
    }
    std::string key;
    key.reserve(text.size() / 2);
    for (std::size_t k = 0; k < text.size(); k += 2) {
        const int high = DigitValue(text[k], 16);
        const int low = DigitValue(text[k + 1], 16);
        const auto lower = [](char c) { return c < 'A' || c > 'F'; };
        if (high < 0 || low < 0 || !lower(text[k]) || !lower(text[k + 1])) {
            return std::nullopt;
        }
        key += static_cast<char>(high * 16 + low);
    }
    return key;
}

}  // namespace report::formats
