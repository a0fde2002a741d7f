// One record of the visit log, read as comma-separated values the way the
// quiz program writes them: every field between double quotes (holding
// commas, CR, LF and doubled double quotes), fields separated by commas,
// the record ended by CR LF. Anything else is not a record: the reader must
// never guess at what a line meant. Bytes are never converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace report::reading {

// Why a line of the log cannot be read as a record.
enum class CsvProblem {
    None,
    UndoubledQuote,  // a double quote inside a field that is not doubled
    UnquotedField,   // a field that does not begin with a double quote
    BadLineEnd,      // a field followed by a CR without LF, or a lone LF
    UnclosedQuote,   // the log ends inside a quoted field
    NoLineEnd,       // the log ends before the line's CR LF
    TooLong,         // far longer than any visit line can be
    NoDate,          // a line that does not begin with the quoted date text
    EmptyLine,       // nothing but line ends
};

// For the reader of the report: "a double quote inside a field is not
// doubled", and so on.
std::string_view DescribeCsvProblem(CsvProblem problem);

enum class CsvStatus {
    Complete,  // a whole record, line end included
    NeedMore,  // the bytes end before the record does
    Invalid,   // not a record: Problem says why
};

struct CsvParse {
    CsvStatus Status = CsvStatus::NeedMore;
    std::size_t Length = 0;  // bytes of a complete record, its line end included
    CsvProblem Problem = CsvProblem::None;
};

// A record's fields as read: views into the bytes parsed, or, for a field
// holding doubled quotes, into Unquoted, where it is written with each pair
// made one. Valid as long as those bytes and this object are left as they
// are; kept from one record to the next, so that reading one allocates
// nothing.
struct CsvFields {
    std::vector<std::string_view> Values;
    std::string Unquoted;
};

// Reads the record at the front of bytes into fields. at_end tells that no
// byte follows these: a record cut short is then Invalid rather than
// NeedMore.
CsvParse ParseCsvRecord(std::string_view bytes, bool at_end, CsvFields& fields);

}  // namespace report::reading
