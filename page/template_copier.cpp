#include "page/template_copier.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "page/stop_bytes.hpp"
#include "platform/run_error.hpp"

namespace {

constexpr char EndOfFile = 26;

// CopyRest works on blocks of template bytes, and grows the page for a
// chunk of blocks at a time by the most they can become: a CR alone becomes
// a whole line end.
constexpr std::size_t Block = StopBlockSize;
constexpr std::size_t Chunk = 64 * Block;
constexpr std::size_t MostBytesPerByte = OutputLineEnd.size();

// Makes page at least size bytes long; the bytes added are overwritten.
void GrowTo(std::string& page, std::size_t size) {
    if (page.size() < size) {
        page.resize(size);
    }
}

// Copies rest into page from its start, a block at a time, while two whole
// blocks are left; byte i goes to page[i + shift]. A CR becomes the four
// bytes of a line end (shift grows by three), or the first three of them
// when an LF follows: that LF is the fourth (shift grows by two). Each
// block is stored whole, then again from just past each of its CRs, so the
// line ends need no search and no byte is looked at twice. Writes reach two
// blocks past a byte's place; the page grows a chunk at a time for them.
// Returns where it stopped: at a byte 26, or at the first byte left.
std::size_t CopyBlocks(std::string_view rest, std::size_t& shift, std::string& page) {
    std::size_t i = 0;
    const std::size_t blocks_end = rest.size() < 2 * Block ? 0 : rest.size() - 2 * Block + 1;
    while (i < blocks_end) {
        const std::size_t stop = std::min(i + Chunk, blocks_end);
        GrowTo(page, i + shift + MostBytesPerByte * (stop - i + 2 * Block));
        for (; i < stop; i += Block) {
            std::uint32_t mask = StopByteMask(rest.substr(i, Block));
            std::memcpy(&page[i + shift], &rest[i], Block);
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
                mask &= mask - 1;
                if (rest[at] == EndOfFile) {
                    return at;
                }
                std::memcpy(&page[at + shift], OutputLineEnd.data(), OutputLineEnd.size());
                shift += rest[at + 1] == '\n' ? 2 : 3;
                std::memcpy(&page[at + 1 + shift], &rest[at + 1], Block);
            }
        }
    }
    return i;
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

std::size_t PageRoomFor(std::size_t template_size) {
    return template_size + template_size / 8 + MostBytesPerByte * (Chunk + 2 * Block);
}

void CopyRest(PageTemplate& page_template, std::string& page) {
    if (TemplateAtEnd(page_template)) {
        return;
    }
    // The same lines ReadTemplateLine would give, written a block at a time:
    // the tail of a long template is most of its lines, and a search, a
    // call and a length check per line cost more than the bytes themselves.
    const std::string_view rest =
        std::string_view(page_template.Bytes).substr(page_template.Position);
    std::size_t shift = page.size();
    std::size_t i = CopyBlocks(rest, shift, page);
    // The last bytes, fewer than two blocks, one at a time.
    GrowTo(page, i + shift + MostBytesPerByte * (rest.size() - i + 1));
    for (; i < rest.size() && rest[i] != EndOfFile; ++i) {
        if (rest[i] != '\r') {
            page[i + shift] = rest[i];
            continue;
        }
        std::memcpy(&page[i + shift], OutputLineEnd.data(), OutputLineEnd.size());
        shift += i + 1 < rest.size() && rest[i + 1] == '\n' ? 2 : 3;
    }
    page_template.Position += i;

    const std::string_view copied = rest.substr(0, i);
    std::size_t end = i + shift;
    if (!copied.ends_with('\r') && !copied.ends_with("\r\n")) {
        std::memcpy(&page[end], OutputLineEnd.data(), OutputLineEnd.size());
        end += OutputLineEnd.size();
    }
    page.resize(end);
}
