/*
 * Copies unreserved bytes and escapes the rest, among them "+" and "%", which UrlDecode would
 * otherwise take for a space and an escape.
 */
#include "form/url_encode.hpp"

namespace {

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void AppendUrlEncoded(std::string& out, std::string_view text) {
    constexpr std::string_view Hex = "0123456789ABCDEF";
    for (const char c : text) {
        if (IsUnreserved(c)) {
            out += c;
            continue;
        }
        // Unsigned, so that byte 0xE9 gives index 14, never a negative one.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += Hex[byte >> 4U];
        out += Hex[byte & 0x0FU];
    }
}
