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

void CopyRest(PageTemplate& page_template, std::string& page) {
    if (TemplateAtEnd(page_template)) {
        return;
    }
    // The same lines ReadTemplateLine would give, written in one pass: the
    // tail of a long template is most of its lines, and a call per line for
    // reading, end tests and appending cost more than the bytes themselves.
    std::string_view rest = std::string_view(page_template.Bytes).substr(page_template.Position);
    rest = rest.substr(0, rest.find(EndOfFile));
    page_template.Position += rest.size();

    while (!rest.empty()) {
        const std::size_t cr = rest.find('\r');
        const std::string_view text = rest.substr(0, cr);
        page.append(text);
        page.append(OutputLineEnd);
        std::size_t consumed = text.size();
        if (cr != std::string_view::npos) {
            ++consumed;
            if (consumed < rest.size() && rest[consumed] == '\n') {
                ++consumed;
            }
        }
        rest.remove_prefix(consumed);
    }
}
