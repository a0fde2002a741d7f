/*
 * Removes one student's lines from quiz logs, or just lists them in a dry run. The command line is
 * turned into a list of regular files, all checked before the first is touched, and a privileged
 * process then changes to their owner. Each log is opened, scanned for the student, copied without
 * the lines found into a scratch file beside it, and replaced by that copy. Failures travel as
 * exceptions: UsageError for the command line, EraseFailure for a log. The scan must reach the end
 * of a log before anything is written from it.
 */
#include "quiz_log/erase.hpp"

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/log_rewrite.hpp"
#include "platform/report_io.hpp"
#include "quiz_log/gzip_writer.hpp"
#include "quiz_log/student_lines.hpp"
#include "quiz_version.hpp"
#include "report/reading/log_files.hpp"

namespace {

// How long the log's lock is waited for: a writer holds it for one line.
constexpr int LockWaitMilliseconds = 10000;

// The names are optional so that one not given can be told from one given as empty text; past
// ParseEraseOptions all three are set unless Help or Version is.
struct EraseOptions {
    std::optional<std::string> LastName;
    std::optional<std::string> FirstName;
    std::optional<std::string> ClassName;
    bool DryRun = false;
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Logs;
};

// Reads the first argument as the command, or as a lone request for help or version, and scans the
// rest as options and operands. An option given twice keeps its last value.
EraseOptions ParseEraseOptions(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        throw UsageError("a command is needed: erase");
    }
    EraseOptions options;
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        options.Help = true;
        return options;
    }
    if (arguments[0] == "--version") {
        options.Version = true;
        return options;
    }
    if (arguments[0] != "erase") {
        throw UsageError("unknown command: " + arguments[0]);
    }
    // Numbered from 1000 to stay clear of the character codes 'h' and ':' that share the switch
    // below.
    enum : int { LastOption = 1000, FirstOption, ClassOption, DryRunOption, VersionOption };
    constexpr std::array<platform::LongOption, 6> Long{{
        {"last", true, LastOption},
        {"first", true, FirstOption},
        {"class", true, ClassOption},
        {"dry-run", false, DryRunOption},
        {"help", false, 'h'},
        {"version", false, VersionOption},
    }};
    const platform::ScannedCommandLine scanned =
        platform::ScanCommandLine(arguments.subspan(1), ":h", Long);
    for (const platform::ScannedOption& found : scanned.Options) {
        switch (found.Id) {
            case LastOption:
                options.LastName = found.Value;
                break;
            case FirstOption:
                options.FirstName = found.Value;
                break;
            case ClassOption:
                options.ClassName = found.Value;
                break;
            case DryRunOption:
                options.DryRun = true;
                break;
            case 'h':
                options.Help = true;
                break;
            case VersionOption:
                options.Version = true;
                break;
            case ':':
                throw UsageError("a value is missing after " + found.Given);
            default:
                throw UsageError("unknown option: " + found.Given);
        }
    }
    // Help and version need neither names nor logs, so they return before those checks; an unknown
    // option beside them has already thrown.
    if (options.Help || options.Version) {
        return options;
    }
    if (!options.LastName || !options.FirstName || !options.ClassName) {
        throw UsageError("the student is --last, --first and --class, all three");
    }
    if (scanned.Operands.empty()) {
        throw UsageError("no log given");
    }
    options.Logs = scanned.Operands;
    return options;
}

// The files the logs given stand for, each checked to be a regular file,
// never through a link: a folder stands for its log and rotated copies.
std::vector<std::string> LogFilesOf(const std::vector<std::string>& logs) {
    // Two passes: the first replaces folders by their logs, the second looks at every resulting
    // file. No log is opened until both are through, so one bad path stops the run with all logs
    // unchanged.
    std::vector<std::string> files;
    for (const std::string& log : logs) {
        const platform::PathFacts facts = platform::LookAtPath(log);
        if (facts.What == platform::PathFacts::Kind::Missing) {
            throw EraseFailure(log + ": no such file or folder");
        }
        if (facts.What == platform::PathFacts::Kind::Link) {
            throw EraseFailure(log + ": a symbolic link: give the log or its folder itself");
        }
        if (facts.What == platform::PathFacts::Kind::Folder) {
            // Expanded one folder at a time; the first problem found ends the run, since skipping
            // a file could leave the student in it.
            const report::reading::ExpandedLogPaths expanded =
                report::reading::ExpandLogFolders({log});
            if (!expanded.Problems.empty()) {
                throw EraseFailure(expanded.Problems.front().first + ": " +
                                   expanded.Problems.front().second);
            }
            // Erasing from the plain copy alone would leave the student in the
            // .gz that the rotation then keeps as that year's only copy.
            if (!expanded.BeingCompressed.empty()) {
                throw EraseFailure(expanded.BeingCompressed.front() +
                                   ": being written by the log's rotation (its plain copy is "
                                   "beside it): nothing was changed; run again once the "
                                   "rotation is over");
            }
            files.insert(files.end(), expanded.Paths.begin(), expanded.Paths.end());
        } else {
            files.push_back(log);
        }
    }
    for (const std::string& file : files) {
        // Files out of a folder are looked at here for the first time, so a link among the rotated
        // copies is refused just as one given by name.
        const platform::PathFacts facts = platform::LookAtPath(file);
        switch (facts.What) {
            case platform::PathFacts::Kind::File:
                break;
            case platform::PathFacts::Kind::Link:
                throw EraseFailure(file + ": a symbolic link, not a log: nothing was changed");
            case platform::PathFacts::Kind::Folder:
                throw EraseFailure(file + ": a folder, not a log: nothing was changed");
            case platform::PathFacts::Kind::Missing:
                throw EraseFailure(file + ": no such file");
            case platform::PathFacts::Kind::Other:
                throw EraseFailure(
                    file + ": " +
                    (facts.Error.empty() ? "not a regular file (a FIFO, a device)" : facts.Error) +
                    ": nothing was changed");
        }
    }
    return files;
}

// Run as root, the rest is done as the logs' owner, with their group and
// no other: whatever a link or a file planted in their folder leads to, it
// can then reach no more than that owner can.
void BecomeLogsOwner(const std::vector<std::string>& files) {
    // Without privilege there is no identity to give up, and the files' own permissions decide.
    if (!platform::IsPrivileged()) {
        return;
    }
    // One change of identity has to serve for all the logs, so each is compared with the first
    // before it is made; a mixed list is refused whole.
    const platform::PathFacts first = platform::LookAtPath(files.front());
    for (const std::string& file : files) {
        const platform::PathFacts facts = platform::LookAtPath(file);
        if (facts.Owner != first.Owner || facts.Group != first.Group) {
            throw EraseFailure(file + ": not the owner and group of " + files.front() +
                               ": run it on each owner's logs apart: nothing was changed");
        }
    }
    const std::string error = platform::BecomeUser(first.Owner, first.Group);
    if (!error.empty()) {
        throw EraseFailure("cannot become the logs' owner (user " + std::to_string(first.Owner) +
                           "): " + error + ": nothing was changed");
    }
}

// Reads the open log from an offset on, piece by piece.
struct ReaderAt {
    // Borrowed, not owned: the handle must outlive the reader and whatever wraps it.
    const platform::FileHandle* File = nullptr;
    std::uint64_t Offset = 0;

    // Moves the offset on by the bytes really read, so a short read goes on where it stopped; a
    // failed read returns no value and leaves the offset alone.
    std::optional<std::size_t> operator()(char* buffer, std::size_t size) {
        const std::optional<std::size_t> got = platform::ReadAt(*File, Offset, buffer, size);
        if (got) {
            Offset += *got;
        }
        return got;
    }
};

// Each reader carries its own offset, so the same open log can be scanned and later copied from
// the start by separate readers.
report::reading::ReadLogBytes ReaderFrom(const platform::FileHandle& file, std::uint64_t offset) {
    return ReaderAt{&file, offset};
}

// Adds an "s" to any count but 1: "0 lines", "1 line", "2 lines".
std::string Plural(std::size_t count, std::string_view one) {
    return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
}

// Writes one output line for each line found, in a dry run and before a real erasure alike. Date
// and quiz come from the log and are put into the reader's character set.
void ListLines(const std::string& file, const StudentScan& scan, const EraseContext& context) {
    for (const StudentLine& line : scan.Lines) {
        std::string out = file + ": line " + std::to_string(line.LineNumber) + ": ";
        report::reading::AppendReaderText(out, line.DateText, context.Charset);
        out += ", quiz ";
        report::reading::AppendReaderText(out, line.Quiz, context.Charset);
        out += '\n';
        context.WriteOutput(out);
    }
}

// The new log written: the old one's bytes but the student's lines, and
// anything a writer appended meanwhile without the lock (one that waited
// longer than it waits) after them, as it stands.
void WriteNewLog(const std::string& file, const platform::LockedLog& log, const StudentScan& scan,
                 const platform::ScratchLog& scratch) {
    // Hands the kept bytes to the scratch file; an empty string means success, and any other text
    // is the error that ends the copy.
    const WriteKept to_scratch = [&scratch](std::string_view bytes) {
        const std::string error =
            platform::WriteBytes(scratch.Handle(), bytes.data(), bytes.size());
        return error.empty() ? error : "cannot write " + scratch.Name() + ": " + error;
    };
    // A compressed log is unpacked, filtered and packed again: the lines' places were found in the
    // unpacked text, so the copy must count in it too.
    if (report::reading::IsCompressedLog(file)) {
        GzipWriter compressed(to_scratch);
        const CopyResult copied =
            CopyWithout(report::reading::Decompressed(ReaderFrom(log.File, 0)), 0, scan.Lines,
                        [&compressed](std::string_view bytes) { return compressed.Write(bytes); });
        // Finish runs only after a whole copy, and its own error counts as much as one from
        // copying: without that step the compressed output is incomplete.
        std::string error = copied.Error.empty() ? compressed.Finish() : copied.Error;
        if (!error.empty()) {
            throw EraseFailure(file + ": " + error + ": the log is left as it was");
        }
        return;
    }
    // Counts bytes read from the old log, not bytes written, because it is the offset where the
    // next pass starts.
    std::uint64_t copied = 0;
    // The first pass leaves out the student's lines; later ones copy only what was appended, with
    // nothing to leave out. If 1000 bytes are consumed and the log has grown to 1060, a second
    // pass copies the last 60, and the loop ends once the size is no more than what was copied.
    for (bool first = true;; first = false) {
        const CopyResult result = CopyWithout(
            ReaderFrom(log.File, copied), copied,
            first ? std::span<const StudentLine>(scan.Lines) : std::span<const StudentLine>(),
            to_scratch);
        if (!result.Error.empty()) {
            throw EraseFailure(file + ": " + result.Error + ": the log is left as it was");
        }
        copied += result.Consumed;
        const std::optional<std::uint64_t> size = platform::SizeOf(log.File);
        if (size && *size <= copied) {
            return;
        }
    }
}

// Handles one log from opening to replacement and returns how many of the student's lines were
// found, which in a real run is also how many were erased.
std::size_t EraseFromLog(const std::string& file, const StudentNames& student, bool dry_run,
                         const EraseContext& context) {
    platform::OpenedLog opened = platform::OpenLog(file, !dry_run, LockWaitMilliseconds);
    if (!opened.Log) {
        throw EraseFailure(file + ": " + opened.Error + ": nothing was changed");
    }
    // Refers into opened, which therefore has to live until the replacement is done.
    const platform::LockedLog& log = *opened.Log;
    if (!report::reading::CompressedLogProblem(file).empty()) {
        throw EraseFailure(file + ": " + std::string(report::reading::CompressedLogProblem(file)));
    }
    report::reading::ReadLogBytes raw = ReaderFrom(log.File, 0);
    const StudentScan scan = FindStudentLines(
        report::reading::IsCompressedLog(file) ? report::reading::Decompressed(raw) : raw, student);
    // A scan that stopped early may have missed lines, so its result is not used, not even for a
    // count.
    if (scan.ReadFailed) {
        throw EraseFailure(file +
                           ": cannot be read to its end (a damaged compressed log?): "
                           "it is left as it was");
    }
    ListLines(file, scan, context);
    const std::size_t count = scan.Lines.size();
    // With no line of the student there is nothing to rewrite, so the log keeps its file even in a
    // real run.
    if (dry_run || count == 0) {
        context.WriteOutput(file + ": " + Plural(count, "line") + " of the student\n");
        return count;
    }
    // Made in the log's own folder, since a rename cannot cross from one file system to another.
    platform::CreatedScratch created = platform::CreateReplacementBeside(file);
    if (!created.Scratch) {
        throw EraseFailure(file + ": " + created.Error + ": the log is left as it was");
    }
    // The copy is complete before the log's name is given to it: a failure here throws, and the
    // replacement below is not reached.
    WriteNewLog(file, log, scan, *created.Scratch);
    const std::string error = created.Scratch->PutInPlaceOf(file, log);
    if (!error.empty()) {
        // Once renamed, the scratch file has no name of its own left: the
        // new log is in place, only storing the folder's entry failed.
        const bool placed = created.Scratch->Name().empty();
        throw EraseFailure(file + ": " + error +
                           (placed ? std::string() : ": the log is left as it was"));
    }
    context.WriteOutput(file + ": " + Plural(count, "line") + " erased\n");
    return count;
}

}  // namespace

// Entry point: parses, converts the names, settles the files, then erases log by log and writes
// the total.
void RunQuizLog(std::span<const std::string> arguments, const EraseContext& context) {
    const EraseOptions options = ParseEraseOptions(arguments);
    if (options.Help) {
        context.WriteOutput(QuizLogUsage);
        return;
    }
    if (options.Version) {
        context.WriteOutput("quiz-log " + std::string(QuizVersion) + "\n");
        return;
    }
    // Typed names go through UTF-8 into the form of the log's text, so that they are compared with
    // the log's names in like form.
    const auto log_text = [&context](const std::string& typed) {
        return report::reading::Utf8ToLogText(context.ReaderTextToUtf8(typed));
    };
    // The three values are present here: parsing throws when one is missing, and help and version
    // have returned above.
    const StudentNames student{log_text(*options.LastName), log_text(*options.FirstName),
                               log_text(*options.ClassName)};
    const std::vector<std::string> files = LogFilesOf(options.Logs);
    // Must come before the first log is opened, so that opening, scratch file and replacement all
    // happen under the owner's identity.
    BecomeLogsOwner(files);
    // Logs are taken in the order of the list. A failure ends the run at that log: those before it
    // stay rewritten, those after it are untouched, and no total is written.
    const std::size_t total = std::accumulate(
        files.begin(), files.end(), std::size_t{0}, [&](std::size_t sum, const std::string& file) {
            return sum + EraseFromLog(file, student, options.DryRun, context);
        });
    if (options.DryRun) {
        context.WriteOutput("dry run: " + Plural(total, "line") +
                            " of the student in all; nothing was changed\n");
    } else {
        context.WriteOutput(Plural(total, "line") + " of the student erased in all\n");
    }
}
