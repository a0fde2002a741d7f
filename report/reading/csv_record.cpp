#include "report/reading/csv_record.hpp"

#include "i18n/catalog.hpp"

#include <bit>
#include <cstdint>
#include <optional>

#include "report/reading/byte_scan.hpp"

namespace report::reading {

namespace {

CsvParse Invalid(CsvProblem problem) {
    return CsvParse{CsvStatus::Invalid, 0, problem};
}

// The bytes ran out: either more are coming or the record was cut short.
CsvParse EndOfBytes(bool at_end, CsvProblem problem) {
    return at_end ? Invalid(problem) : CsvParse{};
}

// Reads a quoted field from the quote at `at` on, leaving `at` after its
// closing quote. Empty when the field is complete.
std::optional<CsvParse> ReadQuotedField(std::string_view bytes, bool at_end, std::size_t& at,
                                        std::string_view& field, std::string& unquoted) {
    const std::size_t begin = ++at;
    // Where the field's bytes went into unquoted, once a doubled quote made
    // them differ from the log's.
    std::size_t unquoted_begin = std::string::npos;
    for (;;) {
        const std::size_t quote = byte_scan::Find(bytes, at, '"');
        if (quote == bytes.size()) {
            return EndOfBytes(at_end, CsvProblem::UnclosedQuote);
        }
        if (unquoted_begin != std::string::npos) {
            unquoted.append(bytes.substr(at, quote - at));
        }
        at = quote + 1;
        if (at == bytes.size() && !at_end) {
            return CsvParse{};  // a doubled quote or the field's end: the next byte tells
        }
        if (at == bytes.size() || bytes[at] != '"') {
            field = unquoted_begin == std::string::npos
                        ? bytes.substr(begin, quote - begin)
                        : std::string_view(unquoted).substr(unquoted_begin);
            return std::nullopt;
        }
        if (unquoted_begin == std::string::npos) {
            unquoted_begin = unquoted.size();
            unquoted.append(bytes.substr(begin, quote - begin));
        }
        unquoted += '"';
        ++at;
    }
}

// What follows a field at `at`: a comma (Complete with Length 0: read on),
// the line end (Complete with the record's length), or a problem.
CsvParse AfterField(std::string_view bytes, bool at_end, std::size_t at) {
    if (at == bytes.size()) {
        return EndOfBytes(at_end, CsvProblem::NoLineEnd);
    }
    switch (bytes[at]) {
        case ',':
            return CsvParse{CsvStatus::Complete, 0, CsvProblem::None};
        case '\n':
            return Invalid(CsvProblem::BadLineEnd);
        case '\r':
            if (at + 1 == bytes.size()) {
                return EndOfBytes(at_end, CsvProblem::NoLineEnd);
            }
            if (bytes[at + 1] != '\n') {
                return Invalid(CsvProblem::BadLineEnd);
            }
            return CsvParse{CsvStatus::Complete, at + 2, CsvProblem::None};
        default:
            // Text right after a closing quote: what older logs wrote for a
            // value holding a double quote.
            return Invalid(CsvProblem::UndoubledQuote);
    }
}

// Where TakeUsualFields stopped: the fields taken so far, and the bytes.
struct FieldsTaken {
    std::size_t Count = 0;
    std::size_t At = 0;
};

// The fields from the start of bytes on that hold no quote and are followed
// by a comma, nearly every field of a log: taken at once into values, the
// report reading millions of them. Stops at the first other field (a
// doubled quote, the last field, the bytes ending, a fault), which the
// general steps read.
FieldsTaken TakeUsualFields(std::string_view bytes, std::vector<std::string_view>& values) {
    std::size_t count = 0;
    std::size_t at = 0;
    const auto take = [&values, &count, &at, bytes](std::size_t close) {
        if (count == values.size()) {
            values.emplace_back();
        }
        values[count++] = std::string_view(&bytes[at + 1], close - at - 1);
        at = close + 2;
    };
    // Whether the quote at close ends a field followed by a comma.
    const auto comma_after = [bytes](std::size_t close) {
        return close + 1 < bytes.size() && bytes[close + 1] == ',';
    };
    while (at < bytes.size() && bytes[at] == '"') {
        if (at + byte_scan::MaskBytes <= bytes.size()) {
            // The quotes of the next 64 bytes found together, each field
            // then read from the next two of them: no step waits for the
            // search that found the field before.
            const std::size_t base = at;
            const std::size_t taken = count;
            std::uint64_t quotes = byte_scan::Mask64(bytes, base, '"') & ~std::uint64_t{1};
            while (quotes != 0) {
                const std::size_t close = base + static_cast<std::size_t>(std::countr_zero(quotes));
                if (!comma_after(close)) {
                    break;
                }
                take(close);
                quotes &= quotes - 1;
                // The next field's opening quote, when it is in these bytes.
                if (quotes == 0 ||
                    base + static_cast<std::size_t>(std::countr_zero(quotes)) != at) {
                    break;
                }
                quotes &= quotes - 1;
            }
            if (count != taken) {
                continue;
            }
        }
        // A field alone: near the end of the bytes, longer than the quotes
        // found together, or the last one.
        const std::size_t close = byte_scan::Find(bytes, at + 1, '"');
        if (!comma_after(close)) {
            break;
        }
        take(close);
    }
    return {count, at};
}

}  // namespace

std::string_view DescribeCsvProblem(CsvProblem problem) {
    switch (problem) {
        case CsvProblem::None:
            break;
        case CsvProblem::UndoubledQuote:
            return i18n::Tr("not valid CSV: a double quote inside a field is not doubled");
        case CsvProblem::UnquotedField:
            return i18n::Tr("not valid CSV: a field is not between double quotes");
        case CsvProblem::BadLineEnd:
            return i18n::Tr("not valid CSV: a line end other than CR LF after a field");
        case CsvProblem::UnclosedQuote:
            return i18n::Tr("not valid CSV: the log ends inside a quoted field");
        case CsvProblem::NoLineEnd:
            return i18n::Tr("incomplete: the log ends before the end of this line");
        case CsvProblem::TooLong:
            return i18n::Tr("not a visit line: far too long");
        case CsvProblem::NoDate:
            return i18n::Tr("not a visit line: it does not begin with the quoted date");
        case CsvProblem::EmptyLine:
            return i18n::Tr("an empty line");
    }
    return "";
}

CsvParse ParseCsvRecord(std::string_view bytes, bool at_end, CsvFields& fields) {
    // The unquoted fields are shorter than the record: room for them all,
    // made before the first, keeps the views into it valid.
    fields.Unquoted.clear();
    if (fields.Unquoted.capacity() < bytes.size()) {
        fields.Unquoted.reserve(bytes.size());
    }
    std::vector<std::string_view>& values = fields.Values;
    auto [count, at] = TakeUsualFields(bytes, values);
    for (;;) {
        if (count == values.size()) {
            values.emplace_back();
        }
        std::string_view& field = values[count++];
        field = {};
        if (at == bytes.size()) {
            return EndOfBytes(at_end, CsvProblem::NoLineEnd);
        }
        if (bytes[at] != '"') {
            return Invalid(CsvProblem::UnquotedField);
        }
        if (const std::optional<CsvParse> stop =
                ReadQuotedField(bytes, at_end, at, field, fields.Unquoted)) {
            return *stop;
        }
        const CsvParse after = AfterField(bytes, at_end, at);
        if (after.Status != CsvStatus::Complete) {
            return after;
        }
        if (after.Length != 0) {
            values.resize(count);
            return after;
        }
        ++at;  // the comma
    }
}

}  // namespace report::reading
