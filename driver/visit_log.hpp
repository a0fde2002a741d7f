// The visit log's line: when, from where, and every submitted value.
//
// Fields stand between double quotes, separated by commas; a double quote
// inside a field is doubled, so no value can close its field and forge
// others. CR and LF stay as they are, inside the quotes. The line ends with
// CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "platform/platform.hpp"

// "* dd mmm yyyy (ddd) hh:nn" with the names and the time separator of the
// regional settings, or the built-in French ones where they give none.
std::string FormatDateText(const platform::LocalTime& time,
                           const platform::RegionalSettings& settings);

// Appends one quoted field, preceded by a comma unless it is the first.
void AppendLogField(std::string& line, std::string_view text);

inline constexpr std::string_view LogLineEnd = "\r\n";

// Splits the query into the (empty) table, decodes every stored entry in
// index order and returns the visit line: the date text, the address and
// each decoded value, ended by CR LF. A bad escape raises
// platform::ConversionError before the line is complete.
std::string RecordVisit(FieldTable& table, std::string_view date_text, std::string_view address,
                        std::string_view query);
