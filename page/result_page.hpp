// The answer page: the template with its 16 markers filled in order with the
// names (entries 2 and 3), the further field (entry 4), the mark, the
// answers listed for questions 1 to 12, and the answer to question 13.
#pragma once

#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "page/template_copier.hpp"

inline constexpr const char* PageTemplateName = "c002.htm";

// The text with &, <, >, " and ' written as character references.
std::string HtmlEscape(std::string_view text);

// Composes the page from an already opened (or failed) template into page.
// Raises platform::ConversionError from grading and
// platform::InputOutputError from the copier; what page holds by then is
// the part already written.
void ComposeResultPage(PageTemplate& page_template, const FieldTable& table, char DecimalSeparator,
                       std::string& page);

// Opens "c002.htm" in the current directory and composes the page from it.
void ComposeResultPage(const FieldTable& table, char DecimalSeparator, std::string& page);
