// Copying the page template to the page, one marker at a time.
//
// Template lines end at CR or CR LF (an LF alone stays in the line), and a
// byte 26 ends the template. Every line goes to the page as an output line:
// its text, then LF CR CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct PageTemplate {
    bool IsOpen = false;
    bool ReadFailed = false;
    std::string Bytes;
    std::size_t Position = 0;
};

inline constexpr std::string_view SubstitutionMarker = "$$$$";
inline constexpr std::string_view OutputLineEnd = "\n\r\r\n";

// No byte left, or the next one is 26. A template that is not open counts as
// ended.
bool TemplateAtEnd(const PageTemplate& page_template);

// The next line's text; consumes its line end.
std::string_view ReadTemplateLine(PageTemplate& page_template);

void WriteOutputLine(std::string& page, std::string_view text);

// Copies lines up to and including the next one holding the marker, with
// the text in place of the marker's first occurrence. Raises
// run::InputOutputError when the template is not open or could not be
// read.
void CopyToMarker(PageTemplate& page_template, std::string_view text, std::string& page);

// Room to reserve for a page made from a template of this size, the texts
// put in aside: enough for a template whose lines average 16 bytes or more
// (a line end of one or two bytes becomes four). More only costs a
// reallocation.
std::size_t PageRoomFor(std::size_t template_size);

// Copies every line left, unchanged, as output lines: what the page writes
// after its last substitution. A template that is not open has none left.
void CopyRest(PageTemplate& page_template, std::string& page);
