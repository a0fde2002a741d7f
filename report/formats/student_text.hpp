// The students as a section of the text report: one line per student and
// quiz, by name, with the counted attempt's mark and its questions.
#pragma once

#include <string>

#include "report/formats/student_table.hpp"
#include "report/reading/reader_text.hpp"

namespace report::formats {

void AppendTextStudents(std::string& out, const StudentTable& table,
                        const reading::ReaderCharset& charset);

}  // namespace report::formats
