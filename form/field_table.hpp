// The submitted form as the rest of the program sees it: a fixed table of
// name/value pairs, addressed by their position in the query, never by name.
#pragma once

#include <array>
#include <cstddef>
#include <string>

struct FieldPair {
    std::string Name;
    std::string Value;
};

// Indices 0 to 200. Entries beyond the pair count stay empty.
constexpr std::size_t FieldTableSize = 201;
using FieldTable = std::array<FieldPair, FieldTableSize>;

// The form's layout: what each entry holds, by its position. Entry 1 is
// free (a hidden field, say): nothing reads it.
constexpr std::size_t QuizNameIndex = 0;      // the quiz's name, for the report
constexpr std::size_t LastNameIndex = 2;      // the two names, shown on the page
constexpr std::size_t FirstNameIndex = 3;     // and in the report
constexpr std::size_t FurtherFieldIndex = 4;  // one further field: a class, say
constexpr std::size_t FirstAnswerIndex = 5;   // the answers, from here on
