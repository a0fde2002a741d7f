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

// Where the answers begin: entries 2 to 4 are the names and the further
// field shown on the page.
constexpr std::size_t FirstAnswerIndex = 5;
