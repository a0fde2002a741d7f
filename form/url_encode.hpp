// Writing a text into a URL's query: the inverse of UrlDecode.
#pragma once

#include <string>
#include <string_view>

// Appends the text with every byte but the unreserved ones (letters,
// digits, "-", ".", "_", "~") as "%" and two upper-case hexadecimal digits,
// so that UrlDecode gives the text back whatever it holds.
void AppendUrlEncoded(std::string& out, std::string_view text);
