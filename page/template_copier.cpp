#include "page/template_copier.hpp"

#include "platform/run_error.hpp"

namespace {

constexpr char EndOfFile = 26;

}  // namespace

bool TemplateAtEnd(const PageTemplate& page_template) {
    return !page_template.IsOpen || page_template.Position >= page_template.Bytes.size() ||
           page_template.Bytes[page_template.Position] == EndOfFile;
}

std::string_view ReadTemplateLine(PageTemplate& page_template) {
    const std::string_view bytes = page_template.Bytes;
    const std::size_t start = page_template.Position;
    std::size_t stop = bytes.find_first_of(std::string_view("\r\x1a", 2), start);
    if (stop == std::string_view::npos) {
        stop = bytes.size();
    }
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
            platform::RaiseInputOutputError();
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
