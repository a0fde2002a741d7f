/*
 * Groups the attempts of the log by student, class and quiz, and decides which of them count in
 * the totals. RecordAttempt takes each attempt in log order, finds its student through a hash
 * table of folded keys, and either counts it at once (rule All) or keeps it as the student's
 * chosen one. Under the other rules the totals stay empty until CountChosenAttempts runs, once,
 * after the last attempt. The remaining functions answer questions about the finished book and
 * name the rules.
 */
#include "report/model/students.hpp"

#include "i18n/catalog.hpp"
#include "report/reading/reader_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace report::model {

namespace {

// 0xA0 is the no-break space of Windows-1252, which text pasted into a form can carry.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\xA0';
}

constexpr char FoldedByteOf(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // In Windows-1252 these capitals stand 0x20 below their small letters: 0xC9 (É) becomes 0xE9
    // (é). 0xD7 is the multiplication sign and has no small letter, so it stays as it is.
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

// Every byte folded once: a student's key folds each name on every line.
using ByteTable = std::array<char, 256>;
constexpr ByteTable FoldedByteTable() {
    ByteTable folded{};
    for (std::size_t k = 0; k < folded.size(); ++k) {
        folded[k] = FoldedByteOf(static_cast<char>(k));
    }
    return folded;
}
constexpr ByteTable FoldedBytes = FoldedByteTable();

char FoldedByte(char c) {
    // The cast comes first because char may be signed: 0xC9 would otherwise be a negative index.
    return FoldedBytes[static_cast<unsigned char>(c)];
}

// An attempt without a mark carries 0 as a filler, so Graded must be looked at before Mark.
AttemptFigures FiguresOf(std::size_t number, const Assessment& assessment) {
    return AttemptFigures{number, assessment.Graded,
                          assessment.Graded ? assessment.Result.MarkValue : 0,
                          assessment.DigitsGiven, assessment.HalfPoints};
}

// Adds one attempt to its quiz and its class, so Quiz and Class must be set already. The item and
// choice tallies are fed side by side, from marked attempts only, because AnalyseOptions needs
// both to cover the very same attempts.
void Count(StudentRecord& student, const AttemptFigures& attempt) {
    CountAttempt(student.Quiz->Totals, attempt.Graded, attempt.Mark, attempt.DigitsGiven);
    CountAttempt(student.Class->Totals, attempt.Graded, attempt.Mark, attempt.DigitsGiven);
    if (attempt.Graded) {
        TallyAttempt(student.Quiz->Items, attempt.HalfPoints);
        TallyChoices(student.Quiz->Choices, attempt.HalfPoints, attempt.DigitsGiven);
    }
}

// The text without the blanks around it.
std::string_view WithoutBlanksAround(std::string_view text) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && IsBlank(text[first])) {
        ++first;
    }
    while (end > first && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(first, end - first);
}

// The smallest table of keys (it grows to stay at most half full).
constexpr std::size_t FirstSlots = 64;

// Puts the student with that number in the first free slot from its hash.
void PlaceStudent(std::vector<StudentSlot>& slots, std::size_t hash, std::size_t number) {
    // The mask replaces a modulo and works only while the size is a power of two, which starting
    // at 64 and doubling keeps. The loop ends because the table is never full.
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hash & mask;
    while (slots[slot].Number != 0) {
        slot = (slot + 1) & mask;
    }
    slots[slot] = StudentSlot{hash, number};
}

// The student of that key, added (with the next Id) when there is none yet.
StudentRecord& FindOrAddStudent(StudentBook& book, std::string_view key, bool& added) {
    // Grows before the search, so a free slot is there to end it. With 32 students in 64 slots, 2
    // * 33 = 66 exceeds 64 and the table goes to 128; an empty table gets its first 64 here too.
    // Slots keep their hash, so no key is hashed again.
    if (2 * (book.Students.size() + 1) > book.Slots.size()) {
        std::vector<StudentSlot> slots(std::max(FirstSlots, 2 * book.Slots.size()));
        for (const StudentSlot& slot : book.Slots) {
            if (slot.Number != 0) {
                PlaceStudent(slots, slot.Hash, slot.Number);
            }
        }
        book.Slots = std::move(slots);
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = book.Slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const StudentSlot& found = book.Slots[slot];
        // Number counts from 1, so 0 marks a free slot. Reaching one proves the key absent, as
        // students are only ever added; clearing a slot would break this.
        if (found.Number == 0) {
            break;
        }
        // The hash is compared first, which spares most comparisons of whole keys; the key still
        // decides, since two keys can share a hash.
        if (found.Hash == hash && book.Keys[found.Number - 1] == key) {
            added = false;
            return book.Students[found.Number - 1];
        }
    }
    added = true;
    book.Keys.emplace_back(key);
    StudentRecord& student = book.Students.emplace_back();
    // Keys and Students grow together, so Id is the index into both, and the slot's number is Id +
    // 1.
    student.Id = book.Students.size() - 1;
    PlaceStudent(book.Slots, hash, book.Students.size());
    return student;
}

}  // namespace

// Only blanks at the ends go, and letter case is folded: " 3B" and "3b " both give "3b", while "3
// b" stays apart.
std::string FoldedName(std::string_view text) {
    std::string folded(WithoutBlanksAround(text));
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldedByte);
    return folded;
}

void MakeStudentKey(std::string& key, std::string_view quiz, std::string_view last_name,
                    std::string_view first_name, std::string_view class_name) {
    // Each part goes with its length, so that no two students share a key
    // however their names split between the fields; made in one piece.
    const std::array<std::string_view, 3> parts{WithoutBlanksAround(last_name),
                                                WithoutBlanksAround(first_name),
                                                WithoutBlanksAround(class_name)};
    // The exact size is set first, since the writes below do not extend the key. A quiz name of 5
    // bytes and parts of 5, 4 and 2 need 5 + 12 + 11 = 28. The quiz's name goes in unfolded and
    // first, which CountsOf relies on.
    key.resize(quiz.size() + parts.size() * sizeof(std::uint32_t) + parts[0].size() +
               parts[1].size() + parts[2].size());
    auto at = std::copy(quiz.begin(), quiz.end(), key.begin());
    for (const std::string_view part : parts) {
        // A value is shorter than a log record, far below 4 GiB.
        const auto length = static_cast<std::uint32_t>(part.size());
        std::memcpy(&*at, &length, sizeof length);
        at = std::transform(part.begin(), part.end(), at + sizeof length, FoldedByte);
    }
}

// Expects next to be the later attempt. Under Last it wins even without a mark; under Best, marks
// of 7, 9 and 9 keep the second attempt.
bool ReplacesChosen(AttemptRule rule, const AttemptFigures& chosen, const AttemptFigures& next) {
    if (rule == AttemptRule::Last) {
        return true;
    }
    if (rule == AttemptRule::First) {
        return false;
    }
    // Best: a mark beats no mark, a higher mark a lower one; a tie keeps the
    // attempt that got it first.
    return next.Graded && (!chosen.Graded || next.Mark > chosen.Mark);
}

const StudentRecord& RecordAttempt(StudentBook& book, std::string_view quiz,
                                   std::string_view last_name, std::string_view first_name,
                                   std::string_view class_name, const Assessment& assessment) {
    auto quiz_found = book.Quizzes.find(quiz);
    if (quiz_found == book.Quizzes.end()) {
        quiz_found = book.Quizzes.try_emplace(std::string(quiz)).first;
        quiz_found->second.Name = quiz;
    }
    QuizSection& section = quiz_found->second;
    // These counts take in every attempt under any rule, unlike Totals, which gets the counted
    // ones only.
    ++section.Attempts;
    if (assessment.Graded) {
        ++section.GradedAttempts;
    }

    // In storage kept from one attempt to the next: every line of a log
    // makes one.
    std::string& key = book.KeyScratch;
    MakeStudentKey(key, quiz, last_name, first_name, class_name);
    bool added = false;
    StudentRecord& student = FindOrAddStudent(book, key, added);
    // Needed only for a new student: the key holds the quiz and the class, so a known student
    // already points to the right ones. The class shows the name as first written, though it is
    // found by its folded form.
    if (added) {
        student.Quiz = &section;
        auto [class_found, class_added] = section.Classes.try_emplace(FoldedName(class_name));
        student.Class = &class_found->second;
        if (class_added) {
            student.Class->Name = class_name;
        }
        ++section.Students;
        ++student.Class->Students;
    }
    // Raised before the figures are taken, so that attempts are numbered from 1.
    ++student.Attempts;

    const AttemptFigures attempt = FiguresOf(student.Attempts, assessment);
    if (book.Rule == AttemptRule::All) {
        Count(student, attempt);
    } else if (!student.Chosen || ReplacesChosen(book.Rule, *student.Chosen, attempt)) {
        student.Chosen = attempt;
    }
    return student;
}

// Asked right after RecordAttempt, tells whether the attempt just recorded is the one that stands.
// Under Best, marks of 8 then 6 leave Chosen at number 1 with Attempts at 2, so the answer is
// false.
bool IsLatestShown(const StudentRecord& student) {
    // Under All no attempt is chosen: each is counted as it comes.
    return !student.Chosen || student.Chosen->Number == student.Attempts;
}

// The tallies can only be added to, so a replaced attempt could not be taken out again; counting
// waits until the choice is final. A second call would count each chosen attempt twice.
void CountChosenAttempts(StudentBook& book) {
    for (StudentRecord& student : book.Students) {
        if (student.Chosen) {
            Count(student, *student.Chosen);
        }
    }
}

// Under Best and Last the answer can change until the whole log is recorded. An unknown student_id
// gives false, except under All, where it is not looked at.
bool IsCountedAttempt(const StudentBook& book, std::size_t student_id, std::size_t number) {
    if (book.Rule == AttemptRule::All) {
        return true;
    }
    const StudentRecord* student =
        student_id < book.Students.size() ? &book.Students[student_id] : nullptr;
    return student != nullptr && student->Chosen && student->Chosen->Number == number;
}

std::string_view AttemptRuleText(AttemptRule rule) {
    switch (rule) {
        case AttemptRule::All:
            return i18n::Tr("every attempt of each student");
        case AttemptRule::Best:
            return i18n::Tr("the best attempt of each student");
        case AttemptRule::First:
            return i18n::Tr("the first attempt of each student");
        case AttemptRule::Last:
            break;
    }
    return i18n::Tr("the last attempt of each student");
}

std::string QuizTitle(const QuizSection& quiz) {
    return quiz.Name.empty() ? reading::Utf8ToLogText(i18n::Tr("(no name)")) : quiz.Name;
}

BookCounts CountsOf(const StudentBook& book) {
    BookCounts counts;
    for (const auto& [name, quiz] : book.Quizzes) {
        counts.Attempts += quiz.Attempts;
    }
    // A student who took two quizzes is one student: their key without the
    // quiz's name, which leads it, is the same in both.
    std::unordered_set<std::string_view> people;
    people.reserve(book.Students.size());
    for (const StudentRecord& student : book.Students) {
        // Names and class remain in the key, so the same name in two classes makes two people. The
        // set holds views into Keys, which must not change while it is in use.
        people.insert(std::string_view(book.Keys[student.Id]).substr(student.Quiz->Name.size()));
    }
    counts.Students = people.size();
    return counts;
}

// Goes through AttemptRuleName, so the names accepted and the names given cannot drift apart. The
// match is exact, letter case included, and anything else gives an empty result.
std::optional<AttemptRule> AttemptRuleNamed(std::string_view name) {
    const auto* found =
        std::find_if(AttemptRules.begin(), AttemptRules.end(),
                     [name](AttemptRule rule) { return AttemptRuleName(rule) == name; });
    if (found == AttemptRules.end()) {
        return std::nullopt;
    }
    return *found;
}

std::string_view AttemptRuleName(AttemptRule rule) {
    switch (rule) {
        case AttemptRule::Best:
            return i18n::LaterIn("attempt rule", "best");
        case AttemptRule::First:
            return i18n::LaterIn("attempt rule", "first");
        case AttemptRule::All:
            return i18n::LaterIn("attempt rule", "all");
        case AttemptRule::Last:
            break;
    }
    return i18n::LaterIn("attempt rule", "last");
}

}  // namespace report::model
