// A whole request in process: the query and the page template in, the visit
// line and the page out, with the errors that end a run caught as the
// program's entry catches them.
//
// The input is the query, then a zero byte and the template. The query ends
// at the first zero byte, as an environment value does, and is cut to the
// 999 bytes the program takes; an input without a zero byte stands for a
// missing template.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/request.hpp"
#include "driver/visit_log.hpp"
#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "fuzz/fuzz_target.hpp"
#include "page/result_page.hpp"
#include "page/template_copier.hpp"
#include "run/run_error.hpp"

namespace {

constexpr std::size_t MaxQuery = 999;
constexpr std::string_view DateText = "* 15 D\xe9\x63 2025 (Lun) 09:41";
constexpr std::string_view Address = "192.0.2.7";

// The visit line must read back, field by field, as the date text, the
// address and every stored value, whatever quotes and line ends the values
// hold: no value may end its field early or forge another.
void CheckVisitLine(std::string_view line, const FieldTable& table, std::size_t count) {
    FUZZ_REQUIRE(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n");
    line.remove_suffix(2);
    std::size_t field = 0;
    std::size_t at = 0;
    for (;;) {
        FUZZ_REQUIRE(at < line.size() && line[at] == '"');
        ++at;
        std::string text;
        for (;;) {
            FUZZ_REQUIRE(at < line.size());
            if (line[at] == '"') {
                if (at + 1 < line.size() && line[at + 1] == '"') {
                    text += '"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            text += line[at++];
        }
        if (field == 0) {
            FUZZ_REQUIRE(text == DateText);
        } else if (field == 1) {
            FUZZ_REQUIRE(text == Address);
        } else {
            FUZZ_REQUIRE(field - 2 < count && text == table[field - 2].Value);
        }
        ++field;
        if (at == line.size()) {
            break;
        }
        FUZZ_REQUIRE(line[at] == ',');
        ++at;
    }
    FUZZ_REQUIRE(field == count + 2);
}

// What the request brings is escaped before it reaches the page, and the
// program's own texts hold none of these characters: the page can hold no
// more of them than the template, and exactly as many once it is complete.
void CheckPage(const std::string& page, std::string_view template_bytes, bool complete) {
    FUZZ_REQUIRE(page.empty() || page.size() >= OutputLineEnd.size());
    FUZZ_REQUIRE(page.empty() || page.substr(page.size() - OutputLineEnd.size()) == OutputLineEnd);
    const std::string_view copied = template_bytes.substr(0, template_bytes.find('\x1a'));
    constexpr std::array<char, 4> Markup{'<', '>', '"', '\''};
    for (const char c : Markup) {
        const auto in_template = std::count(copied.begin(), copied.end(), c);
        const auto in_page = std::count(page.begin(), page.end(), c);
        FUZZ_REQUIRE(in_page <= in_template);
        FUZZ_REQUIRE(!complete || in_page == in_template);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view query = input.substr(0, zero).substr(0, MaxQuery);

    PageTemplate page_template;
    std::string_view template_bytes;
    if (zero != std::string_view::npos) {
        template_bytes = input.substr(zero + 1);
        page_template.IsOpen = true;
        page_template.Bytes.assign(template_bytes);
    }

    FieldTable split{};
    const std::size_t count = SplitQuery(split, query);

    std::string page;
    bool complete = false;
    try {
        FieldTable table{};
        const std::string line = RecordVisit(table, DecodeQuery(table, query), DateText, Address);
        CheckVisitLine(line, table, count);
        AnswerSubmission(page_template, table, ',', page);
        complete = true;
    } catch (const run::RunError&) {
        // The run ends here; the page keeps what was written before.
    }
    // A missing template always ends the run, after its one line.
    FUZZ_REQUIRE(page_template.IsOpen || !complete);
    CheckPage(page, template_bytes, complete && page_template.IsOpen);
    return 0;
}
