// Finding one student's lines in a visit log, and copying the log without
// them. A line is the student's when its last name, first name and class
// (the form's fields 2, 3 and 4) are the student's as the report tells
// students apart: without case and without the blanks around them. Every
// other byte of the log is copied as it is: other students' lines, lines
// that are no visit line at all, their CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/reading/log_reader.hpp"

// The student to look for, as the log holds names (Windows-1252).
struct StudentNames {
    std::string LastName;
    std::string FirstName;
    std::string ClassName;
};

// One line of the student: where it lies in the log's bytes (decompressed,
// for a compressed log), and what it says, as logged.
struct StudentLine {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;  // just after its CR LF
    std::size_t LineNumber = 0;
    std::string DateText;
    std::string Quiz;
};

struct StudentScan {
    std::vector<StudentLine> Lines;  // in the order of the log
    bool ReadFailed = false;
};

// Every line of the student in the log read from its start.
StudentScan FindStudentLines(const report::reading::ReadLogBytes& read, const StudentNames& wanted);

// Receives the bytes to keep, in order: empty when taken, else why not.
using WriteKept = std::function<std::string(std::string_view bytes)>;

struct CopyResult {
    std::string Error;           // empty when every byte was read and kept
    std::uint64_t Consumed = 0;  // the bytes read, up to the log's end
};
// Reads the log from offset `from` (where read begins) to its end and hands
// every byte on but those of the lines, which must lie at or after from,
// in order, as FindStudentLines gave them.
CopyResult CopyWithout(const report::reading::ReadLogBytes& read, std::uint64_t from,
                       std::span<const StudentLine> lines, const WriteKept& write);
