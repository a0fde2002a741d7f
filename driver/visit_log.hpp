// The visit log's line of one request (its layout: form/visit_line.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "form/visit_line.hpp"
#include "platform/platform.hpp"

// "* dd mmm yyyy (ddd) hh:nn" with the names and the time separator of the
// regional settings, or the built-in French ones where they give none.
std::string FormatDateText(const platform::LocalTime& time,
                           const platform::RegionalSettings& settings);

// The visit line of a query decoded into the table (DecodeQuery, its pair
// count): the date text, the address and the first count values.
std::string RecordVisit(const FieldTable& table, std::size_t count, std::string_view date_text,
                        std::string_view address);
