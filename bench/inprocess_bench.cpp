// The work of one request inside the process, without its start and its
// I/O: split and decode the query into the visit line, grade, and compose
// the page into memory; with the heap it takes. A typical submission on the sample page, and the
// worst case the program accepts: a query of 999 characters holding 201
// pairs, and a template of 100 KB. The parts of the typical request are
// timed one by one as well, to show where the time goes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/request.hpp"
#include "driver/visit_log.hpp"
#include "form/field_table.hpp"
#include "form/split_query.hpp"
#include "grading/grading.hpp"
#include "page/result_page.hpp"
#include "page/template_copier.hpp"

namespace {

// The heap as the request uses it: every allocation goes through the
// replaced operator new below, which keeps the count and the peak of the
// bytes live at once.
struct HeapUse {
    std::size_t Allocations = 0;
    std::size_t LiveBytes = 0;
    std::size_t PeakBytes = 0;
};
// Global: the replaced operator new has no other way to it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
HeapUse Heap;

}  // namespace

// Sizes as malloc gives them (malloc_usable_size): what the request really
// holds, rounding included.
void* operator new(std::size_t size) {
    // The allocator itself: it has no container to stand on.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++Heap.Allocations;
    Heap.LiveBytes += malloc_usable_size(block);
    Heap.PeakBytes = Heap.LiveBytes > Heap.PeakBytes ? Heap.LiveBytes : Heap.PeakBytes;
    return block;
}

// GCC takes every block that reaches operator delete for one from operator
// new; this pair allocates with malloc on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        Heap.LiveBytes -= malloc_usable_size(block);
    }
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}
#pragma GCC diagnostic pop

void operator delete(void* block, std::size_t /*size*/) noexcept {
    operator delete(block);
}

namespace {

constexpr std::string_view DateText = "* 15 D\xe9\x63 2025 (Lun) 09:41";
constexpr std::string_view Address = "192.0.2.7";
constexpr char DecimalSeparator = ',';

// Names, a class, and the 13 questions answered, some answers wrong.
constexpr std::string_view TypicalQuery =
    "questionnaire=geographie-france&version=1&nom=Dupont&prenom=Marie-No%EBlle"
    "&classe=3e+B&q1=a014&q2=a021&q2=a023&q3=a031&q3=a036&q4=a042&q4=a045"
    "&q5=a053&q6=a063&q7=a072&q8=a081&q9=a092&q9=a094&q10=a103&q10=a105&q11=a112"
    "&q12=a123&q13=a134";

constexpr std::size_t MaxQuery = 999;
constexpr std::size_t LargeTemplateBytes = std::size_t{100} * 1024;

// 999 characters, 201 pairs: escapes and markup in the shown fields, as many
// answers to question 1 as leave room for the remaining (empty) pairs, and
// the last value padded with "+" to the full length.
std::string WorstCaseQuery() {
    std::string query =
        "questionnaire=g%E9ographie&version=1&nom=%3Cb%3E%22O%27Neil%22+%26+Co"
        "&prenom=Anne-Marie+%26+Jos%E9&classe=3e+%3E+B";
    std::size_t pairs = 5;
    constexpr std::string_view Answer = "&=a014";
    constexpr std::string_view EmptyPair = "&=";
    while (pairs < FieldTableSize &&
           query.size() + Answer.size() + EmptyPair.size() * (FieldTableSize - pairs - 1) <=
               MaxQuery) {
        query += Answer;
        ++pairs;
    }
    for (; pairs < FieldTableSize; ++pairs) {
        query += EmptyPair;
    }
    query.append(MaxQuery - query.size(), '+');
    FieldTable table{};
    if (query.size() != MaxQuery || SplitQuery(table, query) != FieldTableSize) {
        throw std::logic_error("the worst-case query is not 999 characters of 201 pairs");
    }
    return query;
}

std::string ReadExample(const char* name) {
    std::ifstream file(std::string(QUIZ_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
        throw std::runtime_error(std::string("cannot read examples/") + name);
    }
    return bytes;
}

// The sample page, repeated up to 100 KB: its 16 markers are filled, the
// later copies' markers are copied as they stand.
std::string LargeTemplate() {
    const std::string page = ReadExample("c002.htm");
    std::string bytes;
    while (bytes.size() < LargeTemplateBytes) {
        bytes += page;
    }
    return bytes;
}

// One request's work; the template is the program's one read of the file,
// made once here and read again from its start each time.
std::size_t RunRequest(PageTemplate& page_template, std::string_view query) {
    FieldTable table{};
    const std::string line = RecordVisit(table, DecodeQuery(table, query), DateText, Address);
    page_template.Position = 0;
    std::string page;
    AnswerSubmission(page_template, table, DecimalSeparator, page);
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(page.data());
    return page.size();
}

void Request(benchmark::State& state, std::string_view query, const std::string& bytes) {
    PageTemplate page_template{true, false, bytes, 0};
    // One untimed request, counted: the allocations and the heap at its peak.
    const HeapUse before = Heap;
    Heap.PeakBytes = Heap.LiveBytes;
    const std::size_t page_size = RunRequest(page_template, query);
    state.counters["allocations"] = static_cast<double>(Heap.Allocations - before.Allocations);
    state.counters["heap_peak_bytes"] = static_cast<double>(Heap.PeakBytes - before.LiveBytes);
    state.counters["page_bytes"] = static_cast<double>(page_size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunRequest(page_template, query));
    }
}

void TypicalRequest(benchmark::State& state) {
    Request(state, TypicalQuery, ReadExample("c002.htm"));
}

void WorstCaseRequest(benchmark::State& state) {
    Request(state, WorstCaseQuery(), LargeTemplate());
}

// cppcheck-suppress constParameterCallback ; the signature Google Benchmark calls
void TypicalSplit(benchmark::State& state) {
    for (auto _ : state) {
        FieldTable table{};
        benchmark::DoNotOptimize(SplitQuery(table, TypicalQuery));
        benchmark::DoNotOptimize(table.data());
    }
}

// Split, decode and the visit line: the request up to the page.
// cppcheck-suppress constParameterCallback ; the signature Google Benchmark calls
void TypicalVisitLine(benchmark::State& state) {
    for (auto _ : state) {
        FieldTable table{};
        benchmark::DoNotOptimize(
            RecordVisit(table, DecodeQuery(table, TypicalQuery), DateText, Address));
    }
}

// cppcheck-suppress constParameterCallback ; the signature Google Benchmark calls
void TypicalGrade(benchmark::State& state) {
    FieldTable table{};
    RecordVisit(table, DecodeQuery(table, TypicalQuery), DateText, Address);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GradeAnswers(WalkAnswers(table), DecimalSeparator));
    }
}

// cppcheck-suppress constParameterCallback ; the signature Google Benchmark calls
void TypicalCompose(benchmark::State& state) {
    FieldTable table{};
    RecordVisit(table, DecodeQuery(table, TypicalQuery), DateText, Address);
    PageTemplate page_template{true, false, ReadExample("c002.htm"), 0};
    for (auto _ : state) {
        page_template.Position = 0;
        std::string page;
        AnswerSubmission(page_template, table, DecimalSeparator, page);
        benchmark::DoNotOptimize(page.data());
    }
}

}  // namespace

BENCHMARK(TypicalRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorstCaseRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypicalSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypicalVisitLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypicalGrade)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypicalCompose)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
