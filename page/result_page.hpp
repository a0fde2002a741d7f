// The answer page: the template with its 16 markers filled in order with the
// names (entries 2 and 3), the further field (entry 4), the mark, the
// answers listed for questions 1 to 12, and the answer to question 13.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "form/field_table.hpp"
#include "page/template_copier.hpp"

inline constexpr const char* PageTemplateName = "c002.htm";

// A browser sends a character that the form's charset (Windows-1252) lacks
// as a numeric character reference: Łukasz arrives as "&#321;ukasz". Such
// a reference is the character, so it is shown as one.
struct NumericReference {
    char32_t Character = 0;
    std::size_t Length = 0;  // bytes, from the & to the ; included
};

// The reference at the front of text: "&#" decimal digits ";" or "&#x" (or
// "&#X") hex digits ";", naming a Unicode scalar value (no surrogate, at
// most U+10FFFF) that is neither U+0000 nor a control character (C0, DEL,
// C1). Empty for anything else, which stays text.
std::optional<NumericReference> NumericReferenceAt(std::string_view text);

// The text with &, <, >, " and ' written as character references; a
// numeric reference as NumericReferenceAt reads it is kept as it is, so that
// the browser shows its character (it can only ever be text).
std::string HtmlEscape(std::string_view text);

// Composes the page from an already opened (or failed) template into page.
// Raises platform::ConversionError from grading and
// platform::InputOutputError from the copier; what page holds by then is
// the part already written.
void ComposeResultPage(PageTemplate& page_template, const FieldTable& table, char DecimalSeparator,
                       std::string& page);

// Opens "c002.htm" in the current directory and composes the page from it.
void ComposeResultPage(const FieldTable& table, char DecimalSeparator, std::string& page);
