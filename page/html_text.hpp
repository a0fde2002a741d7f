// A submitted text written into an HTML page as text, the same way on the
// answer page and in the report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// What becomes of a control byte (0 to 31, and 127) of the text.
enum class ControlBytes {
    Kept,   // as it is
    Shown,  // as its symbol of the Control Pictures block (U+2400 on, U+2421 for DEL)
};

// Appends the text with &, <, >, " and ' written as character references; a
// numeric reference as NumericReferenceAt reads it is kept as it is, so that
// the browser shows its character (it can only ever be text).
void AppendHtmlEscaped(std::string& out, std::string_view text, ControlBytes controls);

// The text escaped as the answer page writes it: control bytes kept.
std::string HtmlEscape(std::string_view text);
