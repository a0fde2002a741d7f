// What the text and the HTML report show of one visit line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Entries of the form shown beside the mark.
constexpr std::size_t LastNameIndex = 2;
constexpr std::size_t FirstNameIndex = 3;
constexpr std::size_t FurtherFieldIndex = 4;

struct VisitRow {
    std::size_t LineNumber = 0;
    std::string_view DateText;
    std::string_view Address;
    std::string_view LastName;
    std::string_view FirstName;
    std::string_view FurtherField;
    bool Graded = false;
    std::string Mark;          // as the answer page wrote it, when graded
    std::string NoMarkReason;  // when not
};
