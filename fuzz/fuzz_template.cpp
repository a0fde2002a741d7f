// The template copier on any template bytes, against a plain model of its
// rules: lines end at CR or CR LF, a byte 26 ends the template, each call
// fills the first marker of the next line that holds one, and every line
// goes out followed by LF CR CR LF. The tail is copied both line by line
// and in one go, which must agree, and the whole template in one go too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "page/template_copier.hpp"

namespace {

// As many calls as the answer page makes; the texts include an empty one and
// one that holds the marker itself, which must not be searched again.
constexpr std::array<std::string_view, 16> Texts{
    "<names>", "",  "$$$$", "13,0", " [1] , [3]", "$", "$$$", " pas de r\xe9ponse.",
    "\r\n",    "a", "b",    "c",    "d",          "e", "f",   " [4]"};

std::vector<std::string_view> ModelLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            lines.push_back(bytes.substr(start, i - start));
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < bytes.size()) {
        lines.push_back(bytes.substr(start));
    }
    return lines;
}

std::string ModelPage(std::string_view bytes, std::span<const std::string_view> texts) {
    const std::vector<std::string_view> lines = ModelLines(bytes);
    std::string page;
    std::size_t next = 0;
    for (const std::string_view text : texts) {
        while (next < lines.size()) {
            const std::string_view line = lines[next++];
            const std::size_t marker = line.find("$$$$");
            if (marker == std::string_view::npos) {
                page += line;
                page += "\n\r\r\n";
                continue;
            }
            page += line.substr(0, marker);
            page += text;
            page += line.substr(marker + 4);
            page += "\n\r\r\n";
            break;
        }
    }
    for (; next < lines.size(); ++next) {
        page += lines[next];
        page += "\n\r\r\n";
    }
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PageTemplate page_template{true, false, std::string(bytes), 0};
    std::string page;
    // An open template that reads well raises nothing: an error escaping
    // here fails the run.
    for (const std::string_view text : Texts) {
        CopyToMarker(page_template, text, page);
    }
    PageTemplate by_lines = page_template;
    std::string page_by_lines = page;
    while (!TemplateAtEnd(by_lines)) {
        WriteOutputLine(page_by_lines, ReadTemplateLine(by_lines));
    }
    CopyRest(page_template, page);
    FUZZ_REQUIRE(page == ModelPage(bytes, Texts));
    FUZZ_REQUIRE(page == page_by_lines);
    FUZZ_REQUIRE(page_template.Position == by_lines.Position);

    PageTemplate whole{true, false, std::string(bytes), 0};
    std::string whole_page;
    CopyRest(whole, whole_page);
    FUZZ_REQUIRE(whole_page == ModelPage(bytes, {}));
    return 0;
}
