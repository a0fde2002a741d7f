// The engine of both front ends: the logs read in turn, each record taken
// as a visit or a skipped stretch, and every writer fed the same steps in
// the same order (the head, each visit and skipped stretch, the summary).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/formats/report_writers.hpp"
#include "report/model/students.hpp"
#include "report/reading/log_reader.hpp"

namespace report::engine {

// What the reports are made of, besides the logs.
struct ReportOptions {
    model::AttemptRule Rule = model::AttemptRule::Last;
    std::optional<std::string> Quiz;   // only this quiz (field 0 as logged)
    std::optional<std::string> Class;  // only this class, folded (FoldedName)
    char DecimalSeparator = '.';
    // Gather every quiz and class met, filtered out or not, for the
    // summary (ReportSummary::Seen).
    bool GatherNames = false;
    const reading::QuizForms* Forms = nullptr;  // ReportSummary::Forms
};

struct LogInput {
    formats::LogName Name;
    reading::ReadLogBytes Read;
};

// What reading the logs came to.
struct ReportOutcome {
    bool ReadFailed = false;              // a log could not be read to its end
    std::vector<std::string> UnreadLogs;  // which ones, as given
};

// Reads the logs in turn and feeds every writer the head, each visit and
// skipped stretch, then the summary; the writers are finished by the
// caller. book gathers the students; under Last and Best their chosen
// attempts are counted by the time this returns.
ReportOutcome WriteReports(std::span<const LogInput> logs, const ReportOptions& options,
                           std::span<const std::unique_ptr<formats::ReportWriter>> writers,
                           model::StudentBook& book);

}  // namespace report::engine
