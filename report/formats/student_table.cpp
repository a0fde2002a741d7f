#include "report/formats/student_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// A text of the sort's bytes (SortTexts): where it begins, its length, and
// its first sixteen bytes as two numbers, high byte first and padded with
// zeros. Two heads that differ order their texts as the bytes do (a shorter
// text, padded with zeros, sorts before any longer one it begins), so most
// comparisons of a large list are two of numbers; equal heads fall back to
// the bytes.
struct SortText {
    std::array<std::uint64_t, 2> Head{};
    std::size_t At = 0;
    std::size_t Size = 0;
};

// What a row sorts by, made once per row rather than at each comparison;
// its texts are in one string for every row (SortTexts), not one each.
struct SortKey {
    SortText Name;   // last name, first name, class, quiz: case and accents aside
    SortText Class;  // within Name
    int Mark = -1;   // no mark sorts below every mark: the one who struggled most
    std::size_t Order = 0;
    const StudentEntry* Student = nullptr;
};

constexpr std::size_t WordBytes = sizeof(std::uint64_t);

// The eight bytes of text from at as a number, high byte first, padded
// with zeros past its end.
std::uint64_t WordAt(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    if (at + WordBytes <= text.size()) {
        std::memcpy(&word, text.data() + at, WordBytes);
        return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    }
    for (std::size_t k = at; k < at + WordBytes; ++k) {
        word = word << 8U | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0U);
    }
    return word;
}

SortText SortTextAt(const std::string& texts, std::size_t at) {
    const std::string_view text = std::string_view(texts).substr(at);
    return SortText{{WordAt(text, 0), WordAt(text, WordBytes)}, at, text.size()};
}

std::string_view TextOf(const std::string& texts, const SortText& text) {
    return std::string_view(texts).substr(text.At, text.Size);
}

// a's text against b's, as their bytes compare (std::string's order):
// below, equal or above 0. Eight bytes at a time past the heads, in line:
// the rows of one student in several quizzes share their heads, and a call
// to compare the rest costs more than the rest does.
int CompareTexts(const std::string& texts, const SortText& a, const SortText& b) {
    if (a.Head != b.Head) {
        return a.Head < b.Head ? -1 : 1;
    }
    const std::string_view a_text = TextOf(texts, a);
    const std::string_view b_text = TextOf(texts, b);
    const std::size_t longer = std::max(a.Size, b.Size);
    for (std::size_t at = a.Head.size() * WordBytes; at < longer; at += WordBytes) {
        const std::uint64_t a_word = WordAt(a_text, at);
        const std::uint64_t b_word = WordAt(b_text, at);
        if (a_word != b_word) {
            return a_word < b_word ? -1 : 1;
        }
    }
    // Equal but for the zeros that pad the shorter: it is the smaller.
    return a.Size == b.Size ? 0 : (a.Size < b.Size ? -1 : 1);
}

// The row's key, its texts appended to texts; last_size is the length of
// the folded last name, which the key begins with.
SortKey SortKeyOf(const StudentEntry& student, std::string& texts, std::size_t& last_size) {
    const StudentAttemptEntry& shown = student.Shown;
    SortKey key;
    const std::size_t name_at = texts.size();
    // The parts joined by a byte below any letter, so that "Li" sorts
    // before "Lin" whatever follows.
    AppendSearchFolded(texts, student.LastName);
    last_size = texts.size() - name_at;
    texts += '\x01';
    AppendSearchFolded(texts, student.FirstName);
    texts += '\x01';
    const std::size_t class_at = texts.size();
    AppendSearchFolded(texts, student.ClassName);
    key.Class = SortTextAt(texts, class_at);
    texts += '\x01';
    texts += student.Quiz;
    key.Name = SortTextAt(texts, name_at);
    key.Mark = shown.Graded ? shown.Mark : -1;
    key.Order = shown.Order;
    key.Student = &student;
    return key;
}

bool SortsBefore(const std::string& texts, const SortKey& a, const SortKey& b, StudentSort sort) {
    switch (sort) {
        case StudentSort::Class:
            if (const int order = CompareTexts(texts, a.Class, b.Class); order != 0) {
                return order < 0;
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
    return CompareTexts(texts, a.Name, b.Name) < 0;
}

// Whether the search is in the last name, the first name, or both in
// either order; last and first folded as SearchFolded folds them.
bool NameMatches(std::string_view last, std::string_view first, std::string_view search) {
    if (search.empty()) {
        return true;
    }
    std::string both(first);
    both += ' ';
    both += last;
    std::string reversed(last);
    reversed += ' ';
    reversed += first;
    const std::array<std::string_view, 4> names{last, first, both, reversed};
    return std::any_of(names.begin(), names.end(), [search](std::string_view name) {
        return name.find(search) != std::string_view::npos;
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

// The attempt the row is of, in attempt's place (its strings' storage kept).
void FillAttempt(StudentAttemptEntry& attempt, const CsvRow& csv, std::size_t order) {
    const VisitRow& row = *csv.Visit;
    attempt.Number = row.Attempt;
    attempt.Order = order;
    attempt.Date = row.DateText;
    attempt.Graded = csv.Mark.has_value();
    attempt.Mark = csv.Mark.value_or(0);
    attempt.MarkText = row.Graded ? row.Mark : row.NoMarkReason;
    attempt.DigitsGiven = csv.Assessed->DigitsGiven;
    attempt.HalfPoints =
        csv.HalfPoints != nullptr ? *csv.HalfPoints : std::array<int, QuestionCount>{};
}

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
    }
    student.Attempts = row.Attempt;
    const std::size_t order = table.Seen++;
    if (csv.Shown) {
        // The first attempt's date stays, as the first date, when a later
        // attempt takes its place.
        if (student.Shown.Number == 1 && row.Attempt > 1) {
            student.FirstDate = std::move(student.Shown.Date);
        }
        FillAttempt(student.Shown, csv, order);
    } else {
        student.LastDate = row.DateText;
    }
    if (choice.Key) {
        OwnAttempt& own = table.Own.emplace_back();
        FillAttempt(own.Attempt, csv, order);
        own.Answers.resize(QuestionCount);
        for (int question = 1; question <= QuestionCount; ++question) {
            model::AppendAnswersGiven(own.Answers[static_cast<std::size_t>(question - 1)],
                                      csv.Values, *csv.Assessed, question);
        }
    }
}

std::string_view FirstDateOf(const StudentEntry& student) {
    return student.Shown.Number == 1 ? student.Shown.Date : student.FirstDate;
}

std::string_view LastDateOf(const StudentEntry& student) {
    return student.Shown.Number == student.Attempts ? student.Shown.Date : student.LastDate;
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
    keys.reserve(table.Students.size());
    std::string texts;
    for (const StudentEntry& student : table.Students) {
        if (student.Attempts == 0) {
            continue;
        }
        const StudentAttemptEntry& shown = student.Shown;
        // A student without a mark has none to clear the bar with.
        if (choice.BelowTenths && shown.Graded && shown.Mark * 10 >= *choice.BelowTenths) {
            continue;
        }
        const std::size_t at = texts.size();
        std::size_t last_size = 0;
        const SortKey key = SortKeyOf(student, texts, last_size);
        // The key's text: the last name, a joining byte, the first name, a
        // joining byte, then the class.
        const std::size_t first_at = at + last_size + 1;
        const std::string_view last = std::string_view(texts).substr(at, last_size);
        const std::string_view first =
            std::string_view(texts).substr(first_at, key.Class.At - 1 - first_at);
        if (!NameMatches(last, first, choice.Search)) {
            texts.resize(at);
            continue;
        }
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        return choice.Descending ? SortsBefore(texts, b, a, choice.Sort)
                                 : SortsBefore(texts, a, b, choice.Sort);
    });
    std::vector<const StudentEntry*> rows(keys.size());
    std::transform(keys.begin(), keys.end(), rows.begin(),
                   [](const SortKey& key) { return key.Student; });
    return rows;
}

void AppendSearchFolded(std::string& out, std::string_view text) {
    for (const char c : model::FoldedName(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0xDF) {
            out += "ss";
        } else if (const char base = BaseLetter(byte); base != '\0') {
            out += base;
        } else {
            out += c;
        }
    }
}

std::string SearchFolded(std::string_view text) {
    std::string out;
    AppendSearchFolded(out, text);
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
