// One run serves one request: log the visit, then answer with the page.
#pragma once

#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "platform/platform.hpp"

// Splits the query into the (empty) table, decodes every stored entry in
// index order and returns the visit line: the date text, the address and
// each decoded value, ended by CR LF. A bad escape raises
// platform::ConversionError before the line is complete.
std::string RecordVisit(FieldTable& table, std::string_view date_text, std::string_view address,
                        std::string_view query);

// The whole request: appends the visit line to the visit log and composes
// the answer page into page, which the caller hands to standard output,
// also when an error ends the run.
void HandleRequest(const platform::RegionalSettings& settings, std::string& page);
