// The visit log's line, as the quiz program writes it and the report reads
// it back: one home for its layout, so that the writer and the reader cannot
// drift apart.
//
// The lead fields come first, the date text then the caller's address, and
// then the value of each field of the form in index order. Every field
// stands between double quotes, separated by commas; a double quote inside
// a field is doubled, so no value can close its field and forge others. CR
// and LF stay as they are, inside the quotes. The line ends with CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The fields before the form's values.
constexpr std::size_t VisitDateIndex = 0;     // "* dd mmm yyyy (ddd) hh:nn"
constexpr std::size_t VisitAddressIndex = 1;  // REMOTE_ADDR
constexpr std::size_t VisitLeadFields = 2;

inline constexpr std::string_view LogLineEnd = "\r\n";

// Appends one quoted field, preceded by a comma unless it is the first.
inline void AppendLogField(std::string& line, std::string_view text) {
    if (!line.empty()) {
        line += ',';
    }
    line += '"';
    for (const char c : text) {
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    line += '"';
}
