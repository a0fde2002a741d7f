// Who took which quiz, and which of a student's attempts the statistics
// count. A student is their last name, first name and class (fields 2, 3
// and 4) taken without case and without surrounding blanks, within a quiz
// (field 0, a hidden field of the form that names it). Only a few figures
// are kept per student and per quiz, so the listing still streams.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/distractors.hpp"
#include "report/model/item_analysis.hpp"
#include "report/model/submission.hpp"
#include "report/model/totals.hpp"

namespace report::model {

// Which attempts of each student the statistics count.
enum class AttemptRule {
    All,    // every one
    Last,   // the student's last attempt in the order the logs are read
    Best,   // the student's highest mark (the first attempt that got it)
    First,  // the student's first attempt, taken before any practice
};
// Every rule, in the order a list offers them, the default first.
inline constexpr std::array<AttemptRule, 4> AttemptRules{AttemptRule::Last, AttemptRule::Best,
                                                         AttemptRule::First, AttemptRule::All};

// The text without the blanks around it (spaces, tabs, no-break spaces)
// and with every letter in lower case: ASCII and the accented letters of
// Windows-1252 (É and é, Š and š, Ÿ and ÿ). Two names that fold to the same
// text are the same name.
std::string FoldedName(std::string_view text);

// What the statistics keep of one attempt.
struct AttemptFigures {
    std::size_t Number = 0;  // the student's attempt number, from 1
    bool Graded = false;
    int Mark = 0;
    std::array<DigitSet, QuestionCount> DigitsGiven{};
    std::array<int, QuestionCount> HalfPoints{};  // each question's points, when Graded
};

struct ClassFigures {
    std::string Name;  // as first logged
    std::size_t Students = 0;
    ReportTotals Totals;  // over the counted attempts
};

struct QuizSection {
    std::string Name;  // field 0 as logged
    std::size_t Students = 0;
    std::size_t Attempts = 0;
    std::size_t GradedAttempts = 0;
    ReportTotals Totals;                                       // over the counted attempts
    ItemTally Items;                                           // the counted attempts with a mark
    ChoiceTally Choices;                                       // over the same attempts
    std::map<std::string, ClassFigures, std::less<>> Classes;  // by folded class name
};

struct StudentRecord {
    std::size_t Id = 0;  // in the order first seen, from 0
    QuizSection* Quiz = nullptr;
    ClassFigures* Class = nullptr;
    std::size_t Attempts = 0;
    std::optional<AttemptFigures> Chosen;  // the one counted, under Last and Best
};

// Where a student's key leads: one slot of the book's table of keys.
struct StudentSlot {
    std::size_t Hash = 0;
    std::size_t Number = 0;  // the student's Id + 1; 0 for an empty slot
};

struct StudentBook {
    AttemptRule Rule = AttemptRule::Last;
    std::map<std::string, QuizSection, std::less<>> Quizzes;  // by name, as logged
    // Every student by Id, where they stay, and their keys.
    std::deque<StudentRecord> Students;
    std::vector<std::string> Keys;
    // The students by key: open addressing over the keys' hashes, a power
    // of two slots at most half full, so that finding the student of each
    // line of a log reads one slot and one key, and divides nothing.
    std::vector<StudentSlot> Slots;
    std::string KeyScratch;  // the key of the attempt being recorded, its storage kept
};

// The key that tells a student apart within a quiz (the quiz's name
// first, then each name folded, with its length), into key.
void MakeStudentKey(std::string& key, std::string_view quiz, std::string_view last_name,
                    std::string_view first_name, std::string_view class_name);

// Under Last or Best, whether the next attempt of a student takes the place
// of the one chosen so far (under Last always; under Best a mark beats none
// and a higher mark a lower one).
bool ReplacesChosen(AttemptRule rule, const AttemptFigures& chosen, const AttemptFigures& next);

// Records an attempt of the student; returns the record, whose Attempts is
// now this attempt's number. Under All the attempt is counted at once.
const StudentRecord& RecordAttempt(StudentBook& book, std::string_view quiz,
                                   std::string_view last_name, std::string_view first_name,
                                   std::string_view class_name, const Assessment& assessment);

// Whether the student's latest attempt (number Attempts) is, of those
// recorded so far, the one a row of the student shows: the one chosen under
// Last, Best and First; under All, where every attempt counts, the latest.
// A view that keeps only that attempt of each student takes it in its place.
bool IsLatestShown(const StudentRecord& student);

// Under Last and Best, counts each student's chosen attempt once all are
// recorded. Call once, at the end.
void CountChosenAttempts(StudentBook& book);

// Whether the student's attempt with that number is one the statistics
// count; known only once every attempt is recorded.
bool IsCountedAttempt(const StudentBook& book, std::size_t student_id, std::size_t number);

// How the statistics choose among a student's attempts, in words: "the last
// attempt of each student".
// The rule named as --attempts and the results page take it: last, best,
// first or all; empty for any other name.
std::optional<AttemptRule> AttemptRuleNamed(std::string_view name);
std::string_view AttemptRuleName(AttemptRule rule);
std::string_view AttemptRuleText(AttemptRule rule);
// The quiz's name as shown, a log text like the name: "(no name)" (in the
// language in force) for an empty field 0.
std::string QuizTitle(const QuizSection& quiz);

// Over every quiz: how many students (a student who took several quizzes
// counted once) and attempts.
struct BookCounts {
    std::size_t Students = 0;
    std::size_t Attempts = 0;
};
BookCounts CountsOf(const StudentBook& book);

}  // namespace report::model
