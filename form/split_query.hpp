// Cutting the query text into name/value pairs.
#pragma once

#include <cstddef>
#include <string_view>

#include "form/field_table.hpp"

// Stores the k-th pair of the query, still encoded, at index k and returns
// the pair count (0 to 201). A pair is a name up to the next "=" and a value
// up to the next "&"; text with no further "=" is ignored, and pairs after
// the 201st are dropped. Entries from the pair count on are left as they are.
std::size_t SplitQuery(FieldTable& table, std::string_view query);

// Splits the query into the table as SplitQuery does, then decodes each
// stored entry's name and value in index order (UrlDecode), and returns the
// pair count: the one way a query becomes its table, for the request and
// the results page alike. A bad escape raises run::ConversionError at
// the entry that holds it (names are decoded too, though nothing reads
// them: a bad escape in a name ends the run like one in a value).
std::size_t DecodeQuery(FieldTable& table, std::string_view query);
