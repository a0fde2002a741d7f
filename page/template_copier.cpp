#include "page/template_copier.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "page/stop_bytes.hpp"
#include "platform/run_error.hpp"

namespace {

constexpr char EndOfFile = 26;

// CopyRest works on blocks of template bytes. A CR alone becomes a whole
// line end, so a block's copy writes at most this far past its own place:
// four bytes for each of its bytes, and the block stored once more.
constexpr std::size_t Block = StopBlockSize;
constexpr std::size_t MostBytesPerByte = OutputLineEnd.size();
constexpr std::size_t BlockReach = MostBytesPerByte * Block + Block;
// The last bytes, copied one at a time, are fewer than two blocks.
constexpr std::size_t TailReach = MostBytesPerByte * 2 * Block;

// What a page most likely grows by for this many template bytes: lines of
// sixteen bytes or more, each line end of two bytes becoming four.
constexpr std::size_t LikelyGrowth(std::size_t bytes) {
    return bytes + bytes / 8;
}

// Makes page at least size bytes long, and as long as likely while that
// takes no reallocation: the bytes added are overwritten, and growing costs
// a call and a zero fill each time.
void GrowTo(std::string& page, std::size_t size, std::size_t likely) {
    if (page.size() < size) {
        page.resize(std::max(size, std::min(likely, page.capacity())));
    }
}

// Writes a line end at page[place], where the CR of a template line end
// goes. The bytes after that CR go three bytes further on, or two when an
// LF follows: that LF is the line end's last byte.
void PutLineEnd(std::string& page, std::size_t place) {
    std::memcpy(&page[place], OutputLineEnd.data(), OutputLineEnd.size());
}

// Copies rest into page from its start, a block at a time, while two whole
// blocks are left; byte i goes to page[i + shift]. A CR becomes the four
// bytes of a line end (shift grows by three), or the first three of them
// when an LF follows: that LF is the fourth (shift grows by two). Each
// block is stored whole, then again from just past each of its CRs, so the
// line ends need no search and no byte is looked at twice.
// Returns where it stopped: at a byte 26, or at the first byte left.
std::size_t CopyBlocks(std::string_view rest, std::size_t& shift_out, std::string& page) {
    // A local: stores into the page's bytes could alias a reference, and
    // force a reload after each.
    std::size_t shift = shift_out;
    std::size_t i = 0;
    const std::size_t blocks_end = rest.size() < 2 * Block ? 0 : rest.size() - 2 * Block + 1;
    for (; i < blocks_end; i += Block) {
        const std::size_t place = i + shift;
        GrowTo(page, place + BlockReach, place + BlockReach + LikelyGrowth(rest.size() - i));
        std::uint32_t mask = StopByteMask(rest.substr(i, Block));
        std::memcpy(&page[place], &rest[i], Block);
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            mask &= mask - 1;
            if (rest[at] == EndOfFile) {
                shift_out = shift;
                return at;
            }
            PutLineEnd(page, at + shift);
            shift += rest[at + 1] == '\n' ? 2 : 3;
            std::memcpy(&page[at + 1 + shift], &rest[at + 1], Block);
        }
    }
    shift_out = shift;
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
    return LikelyGrowth(template_size) + BlockReach + TailReach + MostBytesPerByte;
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
    GrowTo(page, i + shift + TailReach + MostBytesPerByte, 0);
    for (; i < rest.size() && rest[i] != EndOfFile; ++i) {
        if (rest[i] != '\r') {
            page[i + shift] = rest[i];
            continue;
        }
        PutLineEnd(page, i + shift);
        shift += i + 1 < rest.size() && rest[i + 1] == '\n' ? 2 : 3;
    }
    page_template.Position += i;

    const std::string_view copied = rest.substr(0, i);
    std::size_t end = i + shift;
    if (!copied.ends_with('\r') && !copied.ends_with("\r\n")) {
        // A last line with no line end of its own gets a whole one.
        PutLineEnd(page, end);
        end += OutputLineEnd.size();
    }
    page.resize(end);
}
