// Removing the form encoding of one text: "+" stands for a space and "%"
// with two hexadecimal digits for the byte of that code.
#pragma once

#include <string>

// Decodes in place. A decoded zero byte ends the text. Raises
// run::ConversionError for a "%" with nothing after it or with a
// character read for it that is not a hexadecimal digit; a "%" with a
// single digit before the end gives that digit's value.
void UrlDecode(std::string& text);
