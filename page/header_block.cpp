/*
 * Finds where a page's header block ends and rewrites its line ends for sending. The measuring
 * comes first, since the rewriting takes exactly the stretch it measured. Neither step changes the
 * page: one returns a length, the other a new string.
 */
#include "page/header_block.hpp"

#include <algorithm>

#include "page/template_copier.hpp"

namespace {

// The characters a header's name may hold (HTTP's token characters).
bool IsNameCharacter(char c) {
    constexpr std::string_view Punctuation = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           Punctuation.find(c) != std::string_view::npos;
}

// "Name: value": a name of token characters, a colon, then a value with no
// line break of its own.
bool IsHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    const std::string_view name = line.substr(0, colon);
    // A lone LF can stay inside a template line, so the value is searched too; the name's
    // characters already exclude line breaks.
    return std::all_of(name.begin(), name.end(), IsNameCharacter) &&
           line.find_first_of("\r\n", colon) == std::string_view::npos;
}

}  // namespace

std::size_t HeaderBlockLength(std::string_view page) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = page.find(OutputLineEnd, at);
        if (end == std::string_view::npos) {
            return 0;
        }
        const std::string_view line = page.substr(at, end - at);
        at = end + OutputLineEnd.size();
        if (line.empty()) {
            // An empty line at the very front leaves at equal to one line end (4), which is no
            // block. "A: b" and an empty line give 4 + 4 + 4 = 12.
            return at > OutputLineEnd.size() ? at : 0;
        }
        if (!IsHeaderLine(line)) {
            return 0;
        }
    }
}

std::string HeaderBlockWithCrLf(std::string_view block) {
    constexpr std::string_view CrLf = "\r\n";
    std::string rewritten;
    rewritten.reserve(block.size());
    std::size_t at = 0;
    for (std::size_t end = block.find(OutputLineEnd); end != std::string_view::npos;
         end = block.find(OutputLineEnd, at)) {
        rewritten.append(block.substr(at, end - at));
        rewritten.append(CrLf);
        at = end + OutputLineEnd.size();
    }
    rewritten.append(block.substr(at));
    return rewritten;
}
