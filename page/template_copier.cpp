#include "page/template_copier.hpp"

#include "run/run_error.hpp"

namespace {

constexpr char EndOfFile = 26;

// What a page most likely grows by for this many template bytes: lines of
// sixteen bytes or more, each line end of two bytes becoming four.
constexpr std::size_t LikelyGrowth(std::size_t bytes) {
    return bytes + bytes / 8;
}

}  // namespace

bool TemplateAtEnd(const PageTemplate& page_template) {
    return !page_template.IsOpen || page_template.Position >= page_template.Bytes.size() ||
           page_template.Bytes[page_template.Position] == EndOfFile;
}

std::string_view ReadTemplateLine(PageTemplate& page_template) {
    const std::string_view bytes = page_template.Bytes;
    const std::size_t start = page_template.Position;
    // memchr for the CR, then for a byte 26 within the line only: find_first_of
    // would make a memchr call per byte, the largest cost of a request.
    std::string_view text = bytes.substr(start);
    text = text.substr(0, text.find('\r'));
    text = text.substr(0, text.find(EndOfFile));
    const std::size_t stop = start + text.size();
    page_template.Position = stop;
    if (stop < bytes.size() && bytes[stop] == '\r') {
        ++page_template.Position;
        if (page_template.Position < bytes.size() && bytes[page_template.Position] == '\n') {
            ++page_template.Position;
        }
    }
    return bytes.substr(start, stop - start);
}

void WriteOutputLine(std::string& page, std::string_view text) {
    page.append(text);
    page.append(OutputLineEnd);
}

void CopyToMarker(PageTemplate& page_template, std::string_view text, std::string& page) {
    for (;;) {
        if (!page_template.IsOpen || page_template.ReadFailed) {
            run::RaiseInputOutputError();
        }
        if (TemplateAtEnd(page_template)) {
            return;
        }
        const std::string_view line = ReadTemplateLine(page_template);
        const std::size_t marker = line.find(SubstitutionMarker);
        if (marker == std::string_view::npos) {
            WriteOutputLine(page, line);
            continue;
        }
        page.append(line.substr(0, marker));
        page.append(text);
        WriteOutputLine(page, line.substr(marker + SubstitutionMarker.size()));
        return;
    }
}

std::size_t PageRoomFor(std::size_t template_size) {
    return LikelyGrowth(template_size);
}

void CopyRest(PageTemplate& page_template, std::string& page) {
    while (!TemplateAtEnd(page_template)) {
        WriteOutputLine(page, ReadTemplateLine(page_template));
    }
}
