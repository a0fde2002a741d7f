/*
 * Builds the CSV output: heads, escaped cells, and the attempts table, whose "counted" column is
 * known only after the last log. Each visit therefore goes first to a scratch stream, as a record
 * that AppendCsvScratchRecord splits around that column. At the end CopyCsvScratch reads the
 * records back through ReadScratchRecords, asks the student book about each attempt, and puts
 * "yes" or "no" in the gap. Both halves are escaped before they are stored, so they are copied
 * back as they stand.
 */
#include "report/formats/csv_export.hpp"

#include <algorithm>

#include <array>
#include <iterator>
#include <vector>
#include "i18n/catalog.hpp"

#include "report/model/item_analysis.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

void AppendLogTextAsCsv(std::string& out, std::string_view text) {
    // Converted first, so that the formula check and the quoting see the text that is really
    // written.
    AppendCsvField(out, reading::LogTextToUtf8(text));
}

namespace {

constexpr std::size_t PieceBytes = std::size_t{64} * 1024;

// A scratch record: "id number before after\n", then the row's bytes up to
// the counted column and from it on.
struct ScratchHeader {
    std::size_t StudentId = 0;
    std::size_t Attempt = 0;
    std::size_t Before = 0;
    std::size_t After = 0;
};

// Takes exactly four decimal numbers with single spaces between them, such as "12 2 80 41". A
// missing or fifth number, a doubled or trailing space, or any other character gives nullopt.
std::optional<ScratchHeader> ParseHeader(std::string_view line) {
    std::array<std::size_t, 4> values{};
    std::size_t field = 0;
    bool digits = false;
    for (const char c : line) {
        if (c == ' ' && digits && field + 1 < values.size()) {
            ++field;
            digits = false;
        } else if (c >= '0' && c <= '9') {
            values[field] = values[field] * 10 + static_cast<std::size_t>(c - '0');
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    if (field + 1 != values.size() || !digits) {
        return std::nullopt;
    }
    return ScratchHeader{values[0], values[1], values[2], values[3]};
}

}  // namespace

std::vector<std::string> AttemptsColumnHeads() {
    // The order here must match AttemptCells: eleven fixed columns, then the answers of every
    // question, then the points of every question.
    const std::initializer_list<std::string_view> fixed = {
        i18n::TrIn("column", "log"),        i18n::TrIn("column", "line"),
        i18n::TrIn("column", "date"),       i18n::TrIn("column", "address"),
        i18n::TrIn("column", "quiz"),       i18n::TrIn("column", "last name"),
        i18n::TrIn("column", "first name"), i18n::TrIn("column", "class"),
        i18n::TrIn("column", "attempt"),    i18n::TrIn("column", "counted"),
        i18n::TrIn("column", "mark")};
    std::vector<std::string> heads(fixed.begin(), fixed.end());
    AppendQuestionHeads(heads, i18n::TrIn("column", "question {}"));
    AppendQuestionHeads(heads, i18n::TrIn("column", "points {}"));
    return heads;
}

void AppendQuestionHeads(std::vector<std::string>& heads, std::string_view pattern) {
    for (int question = 1; question <= QuestionCount; ++question) {
        heads.push_back(i18n::Fill(pattern, {std::to_string(question)}));
    }
}

std::string CsvHeadOf(std::span<const std::string> heads) {
    // The byte order mark goes in once, ahead of the first cell; it lets spreadsheets recognise
    // the file as UTF-8.
    std::string head(CsvByteOrderMark);
    AppendCsvCells(head, heads);
    return head;
}

std::string CsvHead() {
    return CsvHeadOf(AttemptsColumnHeads());
}

bool ReadsAsFormula(std::string_view cell) {
    if (cell.empty() || std::string_view("=+-@\t\r").find(cell.front()) == std::string_view::npos) {
        return false;
    }
    // A signed number ("-3", "+2.5", "-0,5") is read as that number by every
    // spreadsheet, never as a formula: it stays as it is.
    std::string_view rest = cell.substr(1);
    const bool signed_number = (cell.front() == '-' || cell.front() == '+') && !rest.empty();
    // digits means that the current run has a digit, and starts over after the point. "-0,5" ends
    // with digits set and is a number; "-3." ends without, "-1.2.3" fails at its second point, and
    // both count as formulas. "=5" has digits but no sign, so it is a formula too.
    bool digits = false;
    bool point = false;
    for (const char c : rest) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if ((c == '.' || c == ',') && digits && !point) {
            point = true;
            digits = false;
        } else {
            return true;
        }
    }
    return !(signed_number && digits);
}

void AppendCsvField(std::string& out, std::string_view utf8) {
    // The guard goes inside the quotes, where it is part of the cell's text. Quoting is decided
    // separately: "-3,5" needs no guard but is quoted for its comma, and a quote within a quoted
    // cell is doubled.
    const std::string_view guard = ReadsAsFormula(utf8) ? FormulaGuard : std::string_view();
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += guard;
        out += utf8;
        return;
    }
    out += '"';
    out += guard;
    for (const char c : utf8) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void AppendCsvCells(std::string& out, std::span<const std::string> cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k != 0) {
            out += ',';
        }
        AppendCsvField(out, cells[k]);
    }
    out += CsvRowEnd;
}

std::vector<std::string> AttemptCells(const CsvRow& row) {
    const VisitRow& visit = *row.Visit;
    std::vector<std::string> cells{std::string(row.LogName), std::to_string(visit.LineNumber)};
    const std::array<std::string_view, 6> texts{visit.DateText,  visit.Address,
                                                visit.Quiz,      visit.LastName,
                                                visit.FirstName, visit.FurtherField};
    std::transform(texts.begin(), texts.end(), std::back_inserter(cells), reading::LogTextToUtf8);
    cells.push_back(std::to_string(visit.Attempt));
    cells.emplace_back();  // counted: known at the end
    // The mark has '.' here whatever separator the reader uses, unlike VisitRow's own mark text;
    // an ungraded visit leaves the cell empty.
    cells.push_back(row.Mark ? MarkText(*row.Mark, '.') : std::string());
    std::string answers;
    for (int question = 1; question <= QuestionCount; ++question) {
        answers.clear();
        if (row.Assessed != nullptr) {
            model::AppendAnswersGiven(answers, row.Values, *row.Assessed, question);
        }
        cells.push_back(reading::LogTextToUtf8(answers));
    }
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        // HalfPoints is indexed from 0, while the answers above are asked for by question number
        // from 1.
        cells.push_back(row.HalfPoints != nullptr ? model::HalfPointsText((*row.HalfPoints)[q])
                                                  : std::string());
    }
    return cells;
}

void AppendCsvScratchRecord(std::string& out, std::size_t student_id, const CsvRow& row) {
    const std::vector<std::string> cells = AttemptCells(row);
    const std::span<const std::string> all(cells);
    std::string before;
    // AppendCsvCells closes each half with a row end. The first half has its row end cut off and a
    // comma added, the second starts with a comma and keeps its own, so only the bare word is
    // missing between them.
    AppendCsvCells(before, all.first(CountedColumn));
    before.resize(before.size() - CsvRowEnd.size());
    before += ',';
    std::string after(1, ',');
    AppendCsvCells(after, all.subspan(CountedColumn + 1));

    AppendScratchRecord(out, student_id, row.Visit->Attempt, before, after);
}

void AppendScratchRecord(std::string& out, std::size_t student_id, std::size_t attempt,
                         std::string_view before, std::string_view after) {
    // The header gives lengths because a quoted cell may itself hold a line break, so a newline
    // cannot mark the end of the record. ParseHeader reads this exact form.
    out += std::to_string(student_id) + ' ' + std::to_string(attempt) + ' ' +
           std::to_string(before.size()) + ' ' + std::to_string(after.size()) + '\n';
    out += before;
    out += after;
}

bool ReadScratchRecords(const reading::ReadLogBytes& scratch,
                        const std::function<bool(const ScratchRecord&)>& take) {
    std::string pending;
    std::vector<char> piece(PieceBytes);
    for (;;) {
        const std::optional<std::size_t> got = scratch(piece.data(), piece.size());
        if (!got) {
            return false;
        }
        if (*got == 0) {
            // Bytes left over at the end mean a record that was cut short, and count as a failure.
            return pending.empty();
        }
        pending.append(piece.data(), *got);
        std::size_t at = 0;
        for (;;) {
            const std::size_t line_end = pending.find('\n', at);
            if (line_end == std::string::npos) {
                break;
            }
            const auto header = ParseHeader(std::string_view(pending).substr(at, line_end - at));
            if (!header) {
                return false;
            }
            const std::size_t body = line_end + 1;
            // A piece may end within a header or a body. The unfinished record then stays in
            // pending, and its header is parsed again once more bytes have come.
            if (pending.size() - body < header->Before + header->After) {
                break;
            }
            const std::string_view bytes(pending);
            // The two views point into pending, which is changed after this loop, so take must use
            // or copy them before it returns.
            if (!take({header->StudentId, header->Attempt, bytes.substr(body, header->Before),
                       bytes.substr(body + header->Before, header->After)})) {
                return false;
            }
            at = body + header->Before + header->After;
        }
        // Drops the finished records in one go per piece rather than one by one, which would move
        // the remaining bytes each time.
        pending.erase(0, at);
    }
}

bool CopyCsvScratch(const reading::ReadLogBytes& scratch, const model::StudentBook& book,
                    const std::function<bool(std::string_view)>& csv) {
    std::string out = CsvHead();
    const bool read = ReadScratchRecords(scratch, [&](const ScratchRecord& record) {
        out += record.Before;
        out += model::IsCountedAttempt(book, record.StudentId, record.Attempt) ? "yes" : "no";
        out += record.After;
        // Passes the output on in pieces of about 64 KiB, so the table is never held whole. A
        // failed write returns false, which also ends the reading.
        if (out.size() >= PieceBytes) {
            const bool written = csv(out);
            out.clear();
            return written;
        }
        return true;
    });
    // Writes what is left, which for an empty scratch is just the head. After a failure nothing
    // more is written, but earlier pieces may already have gone out, so the caller must heed the
    // result.
    return read && csv(out);
}

}  // namespace report::formats
