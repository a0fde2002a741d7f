// The CGI header block at the head of a page: the lines a web server takes
// as the response's header, copied from the head of the template.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the header block that begins the page, its empty line and
// its line ends included: one or more lines "Name: value", then an empty
// line, each ended by the page's line end. 0 when the page does not begin
// with such a block (no header line, a line of another form, or no empty
// line after them).
std::size_t HeaderBlockLength(std::string_view page);

// The page's header block with each line end written CR LF, as a FastCGI
// responder must send it (a web server may refuse the page's own line end
// there); block is what HeaderBlockLength measured.
std::string HeaderBlockWithCrLf(std::string_view block);
