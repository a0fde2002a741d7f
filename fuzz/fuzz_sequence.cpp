// What a persistent responder adds to the request core: many requests in
// one process, and the header block sent with CR LF line ends.
//
// The input is a page template, then a zero byte and each query in turn,
// each ended by a zero byte (at most eight). Every request goes through the
// very entry both programs use (files included: a template and a visit log
// in a folder of the target's own), one after the other in this process,
// and each answer must be the answer a fresh run gives that query alone:
// the page composed from an empty field table, the same run error, and the
// visit log exactly the lines those runs write. Each page, as a responder
// sends it, must carry no line end of the page's own form in its header
// block and everything after the block unchanged.
#include <stdlib.h>  // mkdtemp, setenv
#include <unistd.h>  // chdir

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/request.hpp"
#include "driver/visit_log.hpp"
#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "fuzz/fuzz_target.hpp"
#include "grading/grading.hpp"
#include "page/header_block.hpp"
#include "page/result_page.hpp"
#include "page/template_copier.hpp"
#include "platform/platform.hpp"
#include "run/run_error.hpp"

namespace {

constexpr std::size_t MostRequests = 8;
constexpr std::string_view Address = "192.0.2.7";

// A folder of the target's own, made the current one, where the template
// is written and the visit log kept.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-sequence-XXXXXX");
        FUZZ_REQUIRE(mkdtemp(name.data()) != nullptr);
        FUZZ_REQUIRE(chdir(name.c_str()) == 0);
        FUZZ_REQUIRE(setenv("TMPDIR", name.c_str(), 1) == 0);
        return std::filesystem::path(name);
    }();
    return folder;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_REQUIRE(file.good());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Fresh {
    std::string Page;
    bool Failed = false;
};

// What a fresh run answers for the query alone: the page from an empty
// field table, and whether an error ended it.
Fresh FreshRun(std::string_view template_bytes, std::string_view query, char separator) {
    Fresh fresh;
    PageTemplate page_template{true, false, std::string(template_bytes), 0};
    try {
        FieldTable table{};
        RecordVisit(table, DecodeQuery(table, query.substr(0, MaxParameterBytes)), "", Address);
        AnswerSubmission(page_template, table, separator, fresh.Page);
    } catch (const run::RunError&) {
        fresh.Failed = true;
    }
    return fresh;
}

// The page as a responder sends it.
void CheckSentPage(std::string_view page) {
    const std::size_t head = HeaderBlockLength(page);
    const std::string sent_head = HeaderBlockWithCrLf(page.substr(0, head));
    FUZZ_REQUIRE(sent_head.find(OutputLineEnd) == std::string::npos);
    FUZZ_REQUIRE(head == 0 || sent_head.ends_with("\r\n\r\n"));
    std::size_t line_ends = 0;
    for (std::size_t at = page.find(OutputLineEnd); at < head;
         at = page.find(OutputLineEnd, at + 1)) {
        ++line_ends;
    }
    // Each line end becomes CR LF, and nothing else of the block changes.
    FUZZ_REQUIRE(sent_head.size() + 2 * line_ends == head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) {
        return 0;
    }
    const std::string_view template_bytes = input.substr(0, zero);
    std::vector<std::string_view> queries;
    for (std::size_t at = zero + 1; at < input.size() && queries.size() < MostRequests;) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        queries.push_back(input.substr(at, end - at));
        at = end + 1;
    }

    const std::filesystem::path& folder = Folder();
    WriteFile(folder / PageTemplateName, template_bytes);
    WriteFile(folder / "memo.txt", "");
    const platform::RegionalSettings settings;  // none: the built-in names
    const std::string date_before = FormatDateText(platform::ReadLocalClock(), settings);

    std::vector<Answer> answers;
    answers.reserve(queries.size());
    std::transform(queries.begin(), queries.end(), std::back_inserter(answers),
                   [&settings](std::string_view query) {
                       return ServeRequest(settings, {Address, query});
                   });
    const std::string date = FormatDateText(platform::ReadLocalClock(), settings);

    const char separator = DecimalSeparatorFrom(settings.DecimalSeparator);
    for (std::size_t k = 0; k < queries.size(); ++k) {
        const Fresh fresh = FreshRun(template_bytes, queries[k], separator);
        FUZZ_REQUIRE(answers[k].Page == fresh.Page);
        FUZZ_REQUIRE(answers[k].FailurePlace.has_value() == fresh.Failed);
        CheckSentPage(answers[k].Page);
    }
    // A visit whose minute turned during the requests cannot be compared.
    if (date == date_before) {
        // Only runs that a bad escape ended log nothing.
        std::string expected;
        for (std::size_t k = 0; k < queries.size(); ++k) {
            try {
                FieldTable table{};
                expected +=
                    RecordVisit(table, DecodeQuery(table, queries[k].substr(0, MaxParameterBytes)),
                                date, Address);
            } catch (const run::RunError&) {
            }
        }
        FUZZ_REQUIRE(ReadFile(folder / "memo.txt") == expected);
    }
    return 0;
}
