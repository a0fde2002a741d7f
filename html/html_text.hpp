// Text written into HTML: one home for the escaping and the numeric
// character references of every page the programs make (the answer page,
// the HTML report and its item analysis, the results page).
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

// The report's texts, on its UTF-8 pages (the HTML report, the item
// analysis, the results page), from the log's Windows-1252 bytes.

// A log text as HTML character data: &, <, >, " and ' as references, and
// each control character as its visible picture (CR as U+240D, byte 26 as
// U+241A) so that a line break or a stray byte in a value shows. A numeric
// character reference (NumericReferenceAt) is kept: it is the character
// the student typed. The log's bytes beyond ASCII are written as UTF-8.
void AppendHtmlText(std::string& out, std::string_view text);
// A log text as an attribute value that a browser reads back as the very
// characters of the log's bytes (the report's LogBytesToUtf8), so that a form sends the
// text the log holds: &, <, >, " and ' as references, a numeric reference
// escaped too (its & written &amp;) so that it stays the text typed, CR as
// &#13; (a bare one would be read as a line feed); everything else as it
// is, control characters included, which the shown text would picture.
void AppendHtmlAttributeValue(std::string& out, std::string_view text);
// UTF-8 text (a log's name) as character data: escaped as above; bytes
// that are not UTF-8 shown as U+FFFD.
void AppendHtmlUtf8Text(std::string& out, std::string_view utf8);

// An <option> of a list: value_html already escaped for an attribute
// (AppendHtmlAttributeValue), label_html for character data.
void AppendHtmlOption(std::string& out, std::string_view value_html, bool selected,
                      std::string_view label_html);
